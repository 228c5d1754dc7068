// A keymap that translates nothing; key events are built by the browser.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define ZYN_TYPE_KEYMAP (zyn_keymap_get_type())
G_DECLARE_FINAL_TYPE(ZynKeymap, zyn_keymap, ZYN, KEYMAP, WPEKeymap)
G_END_DECLS
