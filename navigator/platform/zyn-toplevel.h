// The single toplevel: full screen and active, sized by start-up.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define ZYN_TYPE_TOPLEVEL (zyn_toplevel_get_type())
G_DECLARE_FINAL_TYPE(ZynToplevel, zyn_toplevel, ZYN, TOPLEVEL, WPEToplevel)
G_END_DECLS
