// The browser's own WPE display, with no windowing system behind it. Start-up
// creates it with g_object_new(ZYN_TYPE_DISPLAY, nullptr), connects it and
// gives it to the web view; the engine asks it for views, toplevels and keymap.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define ZYN_TYPE_DISPLAY (zyn_display_get_type())
G_DECLARE_FINAL_TYPE(ZynDisplay, zyn_display, ZYN, DISPLAY, WPEDisplay)
G_END_DECLS
