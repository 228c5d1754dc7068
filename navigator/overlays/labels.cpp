#include "overlays/labels.h"

#include "host/host-messages.h"
#include "overlays/overlay-font.h"
#include "overlays/overlay-pixels.h"
#include "run-state.h"
#include "screen/screen.h"

#include <algorithm>
#include <cstring>

namespace {

nav_labels_state records = { {
    { "scrie" },
    { "scrie-indicator" },
    { "fara-camp" },
    { "indicator" },
} };

nav_overlay_label *find_label(const char *key)
{
    nav_overlay_label *label = nullptr;
    for (auto &candidate : records.labels)
        if (strcmp(candidate.key, key) == 0)
            label = &candidate;
    return label;
}

// The Base64 part of the first "key=" entry: a key that is the start of
// another is not taken for it.
const char *label_entry(const char *key)
{
    if (!options.text)
        return nullptr;
    size_t length = strlen(key);
    for (char **entry = options.text; *entry; entry++)
        if (strncmp(*entry, key, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    return nullptr;
}

nav_overlay_image *build_label_image(const char *text)
{
    nav_font_metrics metrics;
    if (!*text || !g_utf8_validate(text, -1, nullptr) || !set_overlay_font_size(&metrics))
        return nullptr;
    const int64_t px = metrics.px, b = metrics.frame;
    int64_t advance = measure_text(text);
    if (advance < 1 || metrics.ascender < 1)
        return nullptr;
    // A long text gives a label wider than the screen; nothing beyond the
    // screen would show, so the image stops there.
    int64_t width = advance + 2 * (2 * px / 3);
    int64_t height = int64_t{ metrics.ascender } + metrics.descender + 2 * (px / 3);
    width = std::min<int64_t>(width, std::max(screen.width, 1));
    height = std::min<int64_t>(height, std::max(screen.height, 1));
    nav_overlay_image *image = new_framed_box(width, height, b);
    if (!image)
        return nullptr;
    draw_text(image, text, 2 * px / 3, metrics.ascender + px / 3);
    return image;
}

} // namespace

const nav_overlay_image *render_label(const char *key)
{
    nav_overlay_label *label = find_label(key);
    if (!label)
        return nullptr;
    if (label->tried)
        return label->image;
    // Whatever follows, this label is not rendered again in this run.
    label->tried = true;
    const char *entry = label_entry(key);
    if (!entry)
        return nullptr;
    gchar *text = decode_base64_arg(entry);
    label->image = build_label_image(text);
    wipe_free(text);
    return label->image;
}

void labels_reset()
{
    for (auto &label : records.labels) {
        g_clear_pointer(&label.image, free_overlay_image);
        label.tried = false;
    }
}

const nav_labels_state &labels_state()
{
    return records;
}

void labels_use_image_for_tests(const char *key, nav_overlay_image *image)
{
    nav_overlay_label *label = find_label(key);
    if (!label) {
        free_overlay_image(image);
        return;
    }
    g_clear_pointer(&label->image, free_overlay_image);
    label->image = image;
    label->tried = true;
}
