// Pixel arithmetic and drawing primitives shared by every overlay. Screen
// drawing works in screen pixels on the page of screen memory it is given
// (the visible page of the pass), clipped to the screen.
#pragma once

#include "screen/overlay-image.h"
#include "screen/screen.h"

#include <cstdint>

// (77 R + 150 G + 29 B) >> 8: 0..255.
unsigned luminance(uint32_t pixel);
// Per channel (colour x a + under x (255 - a) + 127) / 255; alpha 0xff.
uint32_t blend_argb(uint32_t under, uint32_t colour, unsigned a);

// The page buffer pixel under a screen position (through the enlargement
// while copying); false when there is none.
bool page_pixel_at(int x, int y, uint32_t *pixel);

uint32_t screen_pixel_at(const uint8_t *page, int x, int y);
void put_screen_pixel(uint8_t *page, int x, int y, uint32_t colour);

void fill_rect(uint8_t *page, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour);
// Four fill_rect: top, bottom, left and right bands t wide.
void draw_frame(uint8_t *page, int64_t x, int64_t y, int64_t w, int64_t h, int64_t t,
                uint32_t colour);
void fill_image_rect(nav_overlay_image *image, int64_t x, int64_t y, int64_t w, int64_t h,
                     uint32_t colour);
// An image of the overlays' box: frame colour all over, the inside colour
// within a frame the given width; nullptr as new_overlay_image.
nav_overlay_image *new_framed_box(int64_t width, int64_t height, int64_t frame);

// A length in CSS pixels as device pixels: trunc(length x scale + 0.5), at
// least 1. Every overlay size and the pointer's step use it.
int device_px(double length);

// Records a screen rectangle an overlay covered, clipped to the screen; the
// list holds at most 16 and drops what does not fit.
void add_damage(int x, int y, int width, int height);

// What the last pass drew, in the order drawn; every rectangle lies inside
// the screen and is at least 1 x 1.
enum { NAV_MAX_DAMAGE = 16 };
struct nav_damage_list {
    nav_rect rects[NAV_MAX_DAMAGE];
    int count;
};
const nav_damage_list &damage_list();

// Forgets every rectangle the overlays covered: the screen under them was
// repainted whole.
void empty_damage_list();
// Tests: an empty list, as at the start.
void damage_reset();
