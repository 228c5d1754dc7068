// Screen output: the page buffer (the browser's copy of the last rendered
// page), the framebuffer or in-memory canvas it is shown on, and the pixel
// operations on that screen. Pixels are 32-bit words, bytes B, G, R, A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/overlay-image.h"
#include "unique-fd.h"

struct nav_rect {
    int x, y, width, height;
};

struct nav_page_buffer {
    uint8_t *pixels; // width x height x 4, rows packed; nullptr before the first frame
    int width, height;
};

struct nav_screen {
    unique_fd fb_fd; // the framebuffer device, once opened and mapped
    bool fb_in_use;
    void *fb_mapping;
    size_t fb_mapping_length;
    uint8_t *pixels;  // drawable area: mapping plus margin offset, or the canvas
    size_t size;      // bytes from pixels to the end of the mapping or canvas
    int width, height;
    int stride;
    bool size_warned;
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
// Places an image unblended with its top-left corner at (x, y), cut at the
// screen's right and bottom edges.
void blit_to_screen(uint8_t *target, const nav_overlay_image &image, int x, int y);
// Teardown: unmaps the framebuffer (or frees the canvas), frees the page
// buffer and closes the device.
void release_screen();

// What of a framebuffer can be drawn on safely: the visible resolution cut
// to whole pixels of one line and to the rows that lie wholly inside the
// device memory. A driver may report a line length or a memory size that
// does not hold its resolution; nothing may then be written past the mapping.
struct nav_fb_geometry {
    int width, height, stride;
};
nav_fb_geometry clip_framebuffer_geometry(uint32_t xres, uint32_t yres, uint32_t line_length,
                                          uint64_t memory_size);

// Byte offset from screen.pixels to the visible page for the given pan
// offsets; 0 (the first page) when that page would reach past the mapping.
uint64_t pan_offset(uint32_t xoffset, uint32_t yoffset);

// A frame from the engine: width x height pixels, rows stride bytes apart.
struct nav_frame {
    const uint8_t *data;
    uint64_t size;
    int width, height;
    uint64_t stride;
};
// A frame holds its pixels only when it has bytes, a size, rows of at least
// width x 4 bytes and at least height x stride bytes.
bool frame_is_usable(const nav_frame &frame);
// Copies a usable frame's damaged rectangles into the page buffer, clipped
// to the frame. The whole frame is copied, and *full set so that the caller
// shows the whole page, when the page buffer is missing or of another size
// or when the frame comes without damage rectangles. Returns false when no
// page buffer could be allocated.
bool update_page_buffer(const nav_frame &frame, const nav_rect *rects, int count, bool *full);
