#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(ZynDisplay, zyn_display, ZYN, DISPLAY, WPEDisplay)
G_END_DECLS
