#include "overlays/overlay-font.h"

#include "host/host-messages.h"
#include "overlays/overlay-pixels.h"
#include "run-state.h"

#include <algorithm>

namespace {

enum class font_state { not_tried, failed, ready };
font_state state = font_state::not_tried;
FT_Library library;
FT_Face face;

// After the path of option font, in this order.
const char *const font_paths[] = {
    "/usr/share/fonts/truetype/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/ZynBold.ttf",
};

bool open_face(const char *path)
{
    return FT_New_Face(library, path, 0, &face) == 0;
}

bool open_first_face()
{
    if (options.font && *options.font && open_face(options.font))
        return true;
    for (const char *path : font_paths)
        if (open_face(path))
            return true;
    return false;
}

// The start of row r counted from the top. A negative pitch means the rows
// are stored bottom-up and the buffer begins with the last row.
const uint8_t *bitmap_row(const FT_Bitmap &bitmap, unsigned r)
{
    int64_t pitch = bitmap.pitch;
    const uint8_t *first = bitmap.buffer;
    if (pitch < 0)
        first -= pitch * (int64_t{ bitmap.rows } - 1);
    return first + pitch * int64_t{ r };
}

// True when a face is ready. The first call decides for the whole run (and
// sends its one warning); later calls give the same answer.
bool init_freetype()
{
    if (state != font_state::not_tried)
        return state == font_state::ready;
    state = font_state::failed;
    if (FT_Init_FreeType(&library) != 0) {
        send_to_host("AVERTISMENT fara-freetype");
        return false;
    }
    if (!open_first_face()) {
        send_to_host("AVERTISMENT fara-font");
        return false;
    }
    state = font_state::ready;
    return true;
}

} // namespace

bool set_overlay_font_size(nav_font_metrics *metrics)
{
    int px = static_cast<int>(20 * options.scara + 0.5);
    metrics->px = px;
    metrics->frame = px < 24 ? 2 : px / 12;
    if (!init_freetype() || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(px, 1))) != 0)
        return false;
    metrics->ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    metrics->descender = static_cast<int>((-face->size->metrics.descender) >> 6);
    return true;
}

int64_t measure_text(const char *text)
{
    int64_t sum = 0;
    if (state != font_state::ready)
        return 0;
    for (const char *p = text; *p; p = g_utf8_next_char(p))
        if (FT_Load_Char(face, g_utf8_get_char(p), FT_LOAD_DEFAULT) == 0)
            sum += face->glyph->advance.x >> 6;
    return sum;
}

void draw_glyph_bitmap(nav_overlay_image *image, const FT_Bitmap &bitmap, int64_t left, int64_t top)
{
    // Only 8-bit coverage is drawn; a row of another mode holds a different
    // number of bytes than columns.
    if (!image || !bitmap.buffer || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;
    int64_t first_row = std::max<int64_t>(0, -top);
    int64_t last_row = std::min<int64_t>(bitmap.rows, image->height - top);
    int64_t first_column = std::max<int64_t>(0, -left);
    int64_t last_column = std::min<int64_t>(bitmap.width, image->width - left);
    for (int64_t r = first_row; r < last_row; r++) {
        const uint8_t *coverage = bitmap_row(bitmap, static_cast<unsigned>(r));
        uint32_t *line = image->pixels + (top + r) * image->width;
        for (int64_t k = first_column; k < last_column; k++)
            if (coverage[k])
                line[left + k] = blend_argb(line[left + k], 0xffffffff, coverage[k]);
    }
}

void draw_text(nav_overlay_image *image, const char *text, int64_t pen, int64_t baseline)
{
    if (state != font_state::ready)
        return;
    for (const char *p = text; *p; p = g_utf8_next_char(p)) {
        if (FT_Load_Char(face, g_utf8_get_char(p), FT_LOAD_RENDER) != 0)
            continue;
        FT_GlyphSlot glyph = face->glyph;
        draw_glyph_bitmap(image, glyph->bitmap, pen + glyph->bitmap_left,
                          baseline - glyph->bitmap_top);
        pen += glyph->advance.x >> 6;
    }
}
