// The volume display the host shows at the top right for a while.
#pragma once

#include "screen/overlay-image.h"

// The display's image: speaker (waves, or a red cross when muted), a bar
// filled to the level and, when a font is there, the level as a number.
nav_overlay_image *build_volume_image(int level, bool muted);
