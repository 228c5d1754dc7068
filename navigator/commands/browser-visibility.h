// Shown and hidden: whether the browser draws on the screen and holds the
// remote control's input devices.
#pragma once

// Host command "arata": shows the current page at once, grabs the input
// devices and answers "ARATAT", also when already shown.
void show_browser();
// Host command "ascunde": clears the screen in HbbTV mode (otherwise the last
// picture stays), lets go of the pointer's button, releases the input
// devices and answers "ASCUNS".
void hide_browser();
