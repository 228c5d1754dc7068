// The web engine objects of the run: web context, network session, settings,
// user content, website policies and the web view on our own display.
#pragma once

#include <wpe/webkit.h>

// Builds them in their fixed order and stores the network session and the
// web view in the run state. Returns false when the web view has no WPE view
// or toplevel (after the error line on standard error): start-up then ends
// with status 1.
bool set_up_web_engine(WPEDisplay *display);

// Teardown: the web context (after the web view and the network session).
void release_web_context();
