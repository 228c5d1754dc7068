// The WPE view the engine hands its frames to: they are copied to the
// screen, and the engine is paced by when each frame is reported done.
#pragma once

#include <wpe/wpe-platform.h>

G_BEGIN_DECLS
#define ZYN_TYPE_VIEW (zyn_view_get_type())
G_DECLARE_FINAL_TYPE(ZynView, zyn_view, ZYN, VIEW, WPEView)
G_END_DECLS
