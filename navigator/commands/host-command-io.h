// What the host commands (and showing or hiding the browser) call outside
// the host folder and the run state: the screen and the overlays, the input
// devices and keys, the page's focused field and the HbbTV bridge. Gathered
// in one table so that a test can record the calls while the commands run
// with the real parsing, numbers and Base64.
#pragma once

#include <cstdint>

struct nav_rect;
enum class hbbtv_part_taken;

struct host_command_io {
    // Screen and overlays.
    void (*copy_page_to_screen)(const nav_rect *rects, int count);
    void (*clear_screen)();
    void (*empty_damage_list)();
    void (*draw_overlays_if_allowed)(bool restore);
    // Input devices and keys.
    void (*grab_input_devices)(bool grab);
    void (*translate_key)(uint32_t code, int32_t value);
    void (*send_key_event)(uint32_t keysym, uint32_t code, bool pressed);
    // The page's focused field.
    void (*insert_text_into_focus)(const char *text);
    void (*replace_value_in_focus)(const char *text);
    void (*query_focused_field)(bool auto_focus, bool report_no_field);
    // HbbTV bridge.
    hbbtv_part_taken (*take_hbbtv_part)(const char *key, const char *base64);
    void (*deliver_hbbtv_value)(const char *key, const char *value);
};

// The calls in use: the real functions unless a test set others.
const host_command_io &command_io();
// nullptr restores the real functions.
void host_commands_set_io(const host_command_io *io);
