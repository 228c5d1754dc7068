// The host commands that act through other parts of the browser, one
// handler each. argument is nullptr when the line had none; otherwise it is
// not empty and may be changed in place (the line is wiped afterwards).
#pragma once

// Script dialogs, option menus and authentication: answers to a pending
// request; nothing without one.
void command_autentificare(char *argument);
void command_autentificare_anulata(char *argument);
void command_dialog(char *argument);
void command_alegere(char *argument);

// Focus border, volume display and pointer.
void command_chenar(char *argument);
void command_volum(char *argument);
void command_indicator(char *argument);
void command_indicator_la(char *argument);
bool pointer_mode_on();

// HbbTV bridge.
void command_hbbtv_parte(char *argument);
void command_hbbtv_ev(char *argument);
bool hbbtv_bridge_loaded();
