// The drawing mode of the run: accelerated, processor painting with
// accelerated compositing, or processor drawing.
#pragma once

// Start-up: the EGL probe unless `cpu` is given (a failed probe falls back
// to processor drawing), one "DESEN ..." line, the environment that tells the
// engine the mode, and the lower priority of processor drawing.
void decide_drawing_mode();

// Once the web view and its toplevel exist, with `marire-la-copiere` given:
// sets `copy_upscale` when the page can be drawn at scale 1 and enlarged 1.5
// times on the way to the screen, else warns that the option is not used.
void decide_copy_upscale();
