// Remote-control keys: the translation of evdev key events into what the
// page, the host or the browser does with them.
#pragma once

#include <cstdint>

// One evdev key event (value 0 release, 1 press, 2 repeat), from an input
// device or from the host's "tasta".
void translate_key(uint32_t code, int32_t value);
// A keyboard event with an X keysym and an evdev code for the web view.
void send_key_event(uint32_t keysym, uint32_t code, bool pressed);
