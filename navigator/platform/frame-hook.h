// Called with no arguments after each frame has been reported rendered to
// the engine; set by start-up once the display has connected.
#pragma once

extern void (*frame_hook)();
