/*
 * Makes and frees images whose struct and zeroed pixels are two separate GLib allocations, so an
 * image has to be released through free_overlay_image rather than a bare g_free.
 */
#include "screen/overlay-image.h"

#include <climits>

nav_overlay_image *new_overlay_image(int64_t width, int64_t height)
{
    if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX)
        return nullptr;
    // Both sides fit in 31 bits, so the product cannot wrap in 64.
    uint64_t words = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Where size_t has 32 bits, words * 4 could still wrap.
    if (words > SIZE_MAX / 4)
        return nullptr;
    auto pixels = static_cast<uint32_t *>(g_try_malloc0(words * 4));
    if (!pixels)
        return nullptr;
    auto image = g_new0(nav_overlay_image, 1);
    image->pixels = pixels;
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    return image;
}

void free_overlay_image(nav_overlay_image *image)
{
    if (!image)
        return;
    g_free(image->pixels);
    g_free(image);
}
