// The focus border drawn over the page around the focused element.
#pragma once

// The border settings of the run state changed (host command "chenar"): the
// automatic colour is chosen afresh, the pulse restarts and the overlays are
// drawn again.
void border_settings_changed();
