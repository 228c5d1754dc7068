#include "focus-border.h"

void border_settings_changed()
{
    // The border is not drawn yet; its colour choice, pulse and drawing come
    // with the focus border itself.
}
