#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(ZynView, zyn_view, ZYN, VIEW, WPEView)
G_END_DECLS
