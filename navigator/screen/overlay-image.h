// Images the browser draws itself and places on the screen (labels, volume
// display): each owns its pixels, 32-bit ARGB words, rows packed.
#pragma once

#include <cstdint>
#include <glib.h>

struct nav_overlay_image {
    uint32_t *pixels; // width x height words, row after row
    int width, height;
};

// A zeroed image; nullptr when a side is below 1 or above INT_MAX, or when
// the memory cannot be had.
nav_overlay_image *new_overlay_image(int64_t width, int64_t height);
void free_overlay_image(nav_overlay_image *image);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(nav_overlay_image, free_overlay_image)
