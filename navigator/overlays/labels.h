// The hint labels at the bottom of the screen: texts the host gives already
// translated (option text, "CHEIE=BASE64"), rendered once and then copied.
#pragma once

#include "screen/overlay-image.h"

struct nav_overlay_label {
    const char *key;
    nav_overlay_image *image; // kept for the whole run; nullptr when not shown
    bool tried;               // rendered (or found unusable) once already
};
// "scrie", "scrie-indicator", "fara-camp", "indicator".
enum { NAV_LABEL_COUNT = 4 };
struct nav_labels_state {
    nav_overlay_label labels[NAV_LABEL_COUNT];
};

// The label's image, rendered on its first use; nullptr when the label has
// no text, the text is empty or no glyph of it can be drawn, or there is no
// font.
const nav_overlay_image *render_label(const char *key);

// Frees every rendered label; each is rendered again on its next use.
void labels_reset();
// For tests: the label records.
const nav_labels_state &labels_state();
// For tests: the label shows the given image (owned from now on) as if
// rendered from its text.
void labels_use_image_for_tests(const char *key, nav_overlay_image *image);
