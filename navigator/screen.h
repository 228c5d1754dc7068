// Screen output: the page buffer (the browser's copy of the last rendered
// page), the framebuffer or in-memory canvas it is shown on, and the pixel
// operations on that screen. Pixels are 32-bit words, bytes B, G, R, A.
#pragma once

#include <cstddef>
#include <cstdint>

struct nav_rect {
    int x, y, width, height;
};

struct nav_page_buffer {
    uint8_t *pixels; // width x height x 4, rows packed; nullptr before the first frame
    int width, height;
};

struct nav_screen {
    int fb_fd = -1;
    bool fb_in_use;
    void *fb_mapping;
    size_t fb_mapping_length;
    uint8_t *pixels;  // drawable area: mapping plus margin offset, or the canvas
    size_t size;      // bytes from pixels to the end of the mapping or canvas
    int width, height;
    int stride;
    bool size_warned;
};

// An image placed on the screen unblended (labels, volume display).
struct nav_image {
    const uint8_t *pixels; // rows width x 4 bytes apart
    int width, height;
};

extern nav_page_buffer page_buffer;
extern nav_screen screen;
// [alpha][value] -> un-premultiplied value; nullptr until built.
extern uint8_t (*unpremultiply_table)[256];

void build_unpremultiply_table();
// Opens and maps options.fb when given. On failure writes its line to
// standard error and returns false: start-up then ends with status 1.
bool open_framebuffer();
uint8_t *visible_page();
// count 0 copies the whole page.
void copy_page_to_screen(const nav_rect *rects, int count);
void restore_screen_rect(nav_rect rect);
void clear_screen();
void blit_to_screen(uint8_t *target, const nav_image &image, int x, int y);
void write_unpremultiplied_pixel(uint8_t *dest, unsigned blue, unsigned green, unsigned red,
                                 unsigned alpha);
// Teardown: unmaps the framebuffer (or frees the canvas), frees the page
// buffer and closes the device.
void release_screen();
