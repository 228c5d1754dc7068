#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(ZynKeymap, zyn_keymap, ZYN, KEYMAP, WPEKeymap)
G_END_DECLS
