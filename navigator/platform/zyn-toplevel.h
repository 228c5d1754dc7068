#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(ZynToplevel, zyn_toplevel, ZYN, TOPLEVEL, WPEToplevel)
G_END_DECLS
