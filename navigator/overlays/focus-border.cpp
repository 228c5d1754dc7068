/*
 * Remembers where the focused element is and draws a highlight for it over the page.
 * border_rect_from_message turns a posted text into screen pixels, take_border_target stores the
 * result, and draw_focus_border passes it to the drawing for the chosen shape. The settings come
 * from `run`, while the target, the pulse tick and the light or dark verdict live in one shared
 * border_state. A full draw samples the page before it reads any colour, because the sampling can
 * change what "auto" means. A pulse-only draw reuses that verdict and the recorded damage, so it
 * relies on an earlier full draw of the same target.
 */
#include "overlays/focus-border.h"

#include "host/host-numbers.h"
#include "overlays/overlay-pixels.h"
#include "run-state.h"

#include <algorithm>
#include <cmath>

namespace {

nav_border_state border_state;

// Positions in the setting lists of the options.
constexpr uint32_t colour_values[] = { 0xffffbe28, 0xffffffff, 0xff3cdc50,
                                       0xff50beff, 0xffff8c00, 0xffeb2828 };
// One past the end of colour_values, so this position has to be handled before indexing.
constexpr int auto_colour = 6;
constexpr uint32_t dark_blue = 0xff1e3c9b; // "auto" over a light background
// Passed through device_px before use, so the drawn width follows the screen scale.
constexpr double line_widths[] = { 1.5, 2.5, 4.0 };
// The tint has no line, so the thickness setting picks its opacity out of 256 steps instead.
constexpr unsigned tint_alphas[] = { 64, 96, 128 };
// Length of a whole cycle from bright to dim and back: 20 ticks last two seconds. Zero means no
// pulse and must not be used as a divisor.
constexpr int pulse_periods[] = { 0, 20, 10, 5 }; // ticks of 100 ms
enum { SHAPE_RECTANGLE, SHAPE_ROUNDED, SHAPE_UNDERLINE, SHAPE_TINT };

int thickness_position()
{
    // Held to the table bounds, so a value out of range in `run` cannot index outside line_widths
    // or tint_alphas.
    return std::clamp(run.border_thickness, 0, 2);
}

} // namespace

int border_pulse_period()
{
    return pulse_periods[std::clamp(run.border_pulse, 0, 3)];
}

namespace {

// Reads the stored verdict for "auto", so within a full draw it gives the right answer only after
// decide_auto_colour. Positions above 6 act as "auto" and negative ones as the first colour.
uint32_t border_colour_value()
{
    int position = std::clamp(run.border_colour, 0, auto_colour);
    if (position == auto_colour)
        return border_state.light_background ? dark_blue : colour_values[0];
    return colour_values[position];
}

// Luminance of sample points of the page under the border.
struct luminance_samples {
    // Kept as a sum and a count so that several bands can be added up and averaged together.
    uint64_t sum, count;
};

// About 16 x 8 points a rectangle, not every pixel.
void sample_page(luminance_samples &samples, int64_t x, int64_t y, int64_t w, int64_t h)
{
    // Bands can come out empty for small boxes, and an empty one adds nothing.
    if (w <= 0 || h <= 0)
        return;
    // The step is at least 1, and starting half a step in centres the points. A width of 160 gives
    // step 10 and columns at 5, 15 and so on to 155, which is 16 of them.
    int64_t step_x = w < 16 ? 1 : w / 16, step_y = h < 8 ? 1 : h / 8;
    for (int64_t row = y + step_y / 2; row < y + h; row += step_y)
        for (int64_t column = x + step_x / 2; column < x + w; column += step_x) {
            uint32_t pixel;
            // Points without a page pixel are left out of the count, so they do not pull the
            // average down.
            if (page_pixel_at(static_cast<int>(column), static_cast<int>(row), &pixel)) {
                samples.sum += luminance(pixel);
                samples.count++;
            }
        }
}

// A new element gets one threshold; afterwards a band keeps the colour
// from flickering while the page under a still element changes a little.
void decide_auto_colour(const luminance_samples &samples)
{
    // With no samples the verdict stays open: auto_fresh is kept, and the next full draw that
    // finds page pixels decides.
    if (run.border_colour != auto_colour || samples.count == 0)
        return;
    uint64_t average = samples.sum / samples.count;
    // An average of 140 makes a new element light. After that it must fall below 110 to turn dark,
    // and a dark one must rise above 150 to turn light.
    if (border_state.auto_fresh)
        border_state.light_background = average >= 130;
    else if (average > 150)
        border_state.light_background = true;
    else if (average < 110)
        border_state.light_background = false;
    border_state.auto_fresh = false;
}

struct border_lengths {
    int64_t t, one, band; // colour width T, device_px(1), band B = T + 2
};

// Places a band under the element and clips it to the screen. With a gap of 2 and a band of 6 on a
// screen 1080 high, an element ending at 1079 gets its band at 1074 instead of 1081.
void draw_underline(uint8_t *page, bool full, const border_lengths &n)
{
    const int64_t width = screen.width, height = screen.height;
    const nav_border_rect &r = border_state.target;
    int64_t x0 = std::max<int64_t>(r.x, 0), x1 = std::min<int64_t>(int64_t{ r.x } + r.width, width);
    int64_t length = x1 - x0;
    // The line is inset by one pixel at each end, so under 3 pixels nothing of it would remain.
    if (length < 3 || height < n.band)
        return;
    // Pushed up to stay on the screen, over the element if need be.
    int64_t y0 = std::max<int64_t>(0, std::min(int64_t{ r.y } + r.height + n.one, height - n.band));
    if (full) {
        luminance_samples samples = {};
        sample_page(samples, x0, y0, length, n.band);
        decide_auto_colour(samples);
        // Fills the whole band with the outline colour; the line drawn over its middle then leaves
        // a one-pixel edge on all sides.
        fill_rect(page, x0, y0, length, n.band, border_outline_colour());
        add_damage(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(length),
                   static_cast<int>(n.band));
    }
    // The only part a pulse-only draw repaints; the outline from the last full draw stays around
    // it.
    fill_rect(page, x0 + 1, y0 + 1, length - 2, n.t, pulsed_border_colour());
}

// One anti-aliased corner of the rounded frame: an R x R box whose circle
// centre is the box corner facing the inside.
void draw_corner(uint8_t *page, int64_t box_x, int64_t box_y, double centre_x, double centre_y,
                 int64_t radius, const border_lengths &n, uint32_t colour, uint32_t outline)
{
    // Squared radii from the outside in: outer edge, end of the outer outline, end of the colour,
    // end of the inner outline. Comparing squares avoids a square root for each sample.
    const double r0 = radius * radius, r1 = (radius - 1.0) * (radius - 1),
                 r2 = double(radius - 1 - n.t) * double(radius - 1 - n.t),
                 r3 = double(radius - n.band) * double(radius - n.band);
    // Four points inside each pixel, so coverage is measured in quarters and the curve looks
    // smooth.
    static constexpr double offsets[4][2] = {
        { 0.25, 0.25 }, { 0.75, 0.25 }, { 0.25, 0.75 }, { 0.75, 0.75 }
    };
    const int64_t top = std::max<int64_t>(box_y, 0), left = std::max<int64_t>(box_x, 0);
    const int64_t bottom = std::min<int64_t>(box_y + radius, screen.height);
    const int64_t right = std::min<int64_t>(box_x + radius, screen.width);
    for (int64_t py = top; py < bottom; py++)
        for (int64_t px = left; px < right; px++) {
            const int x = static_cast<int>(px), y = static_cast<int>(py);
            uint32_t under;
            // The background is taken from the page where possible, so a redraw blends with the
            // page and not with the border already drawn.
            bool has_page = page_pixel_at(x, y, &under);
            if (!has_page)
                under = screen_pixel_at(page, x, y);
            unsigned sums[3] = {};
            bool all_outside = true;
            for (const auto &offset : offsets) {
                double dx = px + offset[0] - centre_x, dy = py + offset[1] - centre_y;
                double d2 = dx * dx + dy * dy;
                uint32_t sample = under;
                // Beyond the outer edge and inside the hole the sample keeps the background; only
                // the ring between them is painted.
                if (!(d2 > r0 || d2 <= r3)) {
                    all_outside = false;
                    sample = d2 > r1 || d2 <= r2 ? outline : colour;
                }
                for (int c = 0; c < 3; c++)
                    sums[c] += (sample >> (8 * c)) & 0xff;
            }
            // With no page pixel and no sample on the ring there is nothing to write, so the
            // screen is left as it is.
            if (all_outside && !has_page)
                continue;
            uint32_t pixel = 0xff000000;
            // Adding 2 before dividing by 4 rounds to nearest: two samples of 255 and two of 0
            // give 512 / 4 = 128.
            for (int c = 0; c < 3; c++)
                pixel |= ((sums[c] + 2) / 4) << (8 * c);
            put_screen_pixel(page, x, y, pixel);
        }
}

// Draws the rectangle and the rounded frame, which share one outer box: the element grown by the
// gap and the band, then clipped to the screen. An element at x 100, 200 wide, with gap 1 and band
// 5, gives 94 to 306. Clipping the box and not the lines keeps all four sides visible for an
// element at the screen edge.
void draw_frame_shapes(uint8_t *page, bool full, bool rounded, const border_lengths &n)
{
    const int64_t width = screen.width, height = screen.height;
    const nav_border_rect &r = border_state.target;
    const int64_t t = n.t, b = n.band;
    int64_t X0 = std::max<int64_t>(0, r.x - n.one - b);
    int64_t X1 = std::min<int64_t>(width, int64_t{ r.x } + r.width + n.one + b);
    int64_t Y0 = std::max<int64_t>(0, r.y - n.one - b);
    int64_t Y1 = std::min<int64_t>(height, int64_t{ r.y } + r.height + n.one + b);
    int64_t OW = X1 - X0, OH = Y1 - Y0;
    // Two bands take 2t + 4 pixels, so this leaves a hole of at least 2 between them.
    if (OW < 2 * t + 6 || OH < 2 * t + 6)
        return;
    if (full) {
        luminance_samples samples = {};
        sample_page(samples, X0, Y0, OW, b);
        sample_page(samples, X0, Y1 - b, OW, b);
        // The side bands leave out the corners, which the top and bottom bands have already
        // sampled.
        sample_page(samples, X0, Y0 + b, b, OH - 2 * b);
        sample_page(samples, X1 - b, Y0 + b, b, OH - 2 * b);
        decide_auto_colour(samples);
    }
    // Read after the sampling above, which may just have switched the "auto" colour.
    const uint32_t K = pulsed_border_colour(), L = border_outline_colour();
    int64_t depth = b;
    if (!rounded) {
        // The coloured ring lies one pixel inside the box, leaving room for the outer outline; the
        // inner outline starts at t + 1.
        draw_frame(page, X0 + 1, Y0 + 1, OW - 2, OH - 2, t, K);
        if (full) {
            draw_frame(page, X0, Y0, OW, OH, 1, L);
            draw_frame(page, X0 + t + 1, Y0 + t + 1, OW - 2 * t - 2, OH - 2 * t - 2, 1, L);
        }
    } else {
        // The radius is limited to half the shorter side so that opposite corners do not overlap.
        // The size check above makes that half at least t + 3, one more than the band, so the
        // limit still leaves a hole inside the ring.
        int64_t R = std::min<int64_t>(device_px(4) + b, std::min(OW, OH) / 2);
        fill_rect(page, X0 + R, Y0 + 1, OW - 2 * R, t, K);
        fill_rect(page, X0 + R, Y1 - 1 - t, OW - 2 * R, t, K);
        fill_rect(page, X0 + 1, Y0 + R, t, OH - 2 * R, K);
        fill_rect(page, X1 - 1 - t, Y0 + R, t, OH - 2 * R, K);
        if (full) {
            // The offsets of the two outline lines from the box edge: 0 for the outer one, t + 1
            // for the inner one.
            for (int64_t k : { int64_t{ 0 }, t + 1 }) {
                fill_rect(page, X0 + R, Y0 + k, OW - 2 * R, 1, L);
                fill_rect(page, X0 + R, Y1 - k - 1, OW - 2 * R, 1, L);
                fill_rect(page, X0 + k, Y0 + R, 1, OH - 2 * R, L);
                fill_rect(page, X1 - k - 1, Y0 + R, 1, OH - 2 * R, L);
            }
        }
        // Corners are drawn in pulse-only draws too, outline included, because their blended
        // pixels mix colour, outline and background and cannot be updated separately.
        draw_corner(page, X0, Y0, X0 + R, Y0 + R, R, n, K, L);
        draw_corner(page, X1 - R, Y0, X1 - R, Y0 + R, R, n, K, L);
        draw_corner(page, X0, Y1 - R, X0 + R, Y1 - R, R, n, K, L);
        draw_corner(page, X1 - R, Y1 - R, X1 - R, Y1 - R, R, n, K, L);
        // A corner box reaches further in than the straight sides, so the damage strips must be as
        // deep as the radius.
        depth = std::max(b, R);
    }
    if (full) {
        const int d = static_cast<int>(depth);
        // Four strips without overlap: top and bottom at full width, then the sides between them.
        // The inside of the frame is left out because nothing is drawn there.
        add_damage(static_cast<int>(X0), static_cast<int>(Y0), static_cast<int>(OW), d);
        add_damage(static_cast<int>(X0), static_cast<int>(Y1 - depth), static_cast<int>(OW), d);
        add_damage(static_cast<int>(X0), static_cast<int>(Y0 + depth), d,
                   static_cast<int>(OH - 2 * depth));
        add_damage(static_cast<int>(X1 - depth), static_cast<int>(Y0 + depth), d,
                   static_cast<int>(OH - 2 * depth));
    }
}

// Always computed from the page, so redrawing never darkens it further.
void draw_tint(uint8_t *page, bool full, const border_lengths &n)
{
    // The tint is mixed from page pixels, so without a page there is nothing to mix.
    if (!page_buffer.pixels)
        return;
    const nav_border_rect &r = border_state.target;
    int64_t X0 = std::max<int64_t>(0, r.x - n.one);
    int64_t X1 = std::min<int64_t>(screen.width, int64_t{ r.x } + r.width + n.one);
    int64_t Y0 = std::max<int64_t>(0, r.y - n.one);
    int64_t Y1 = std::min<int64_t>(screen.height, int64_t{ r.y } + r.height + n.one);
    if (X0 >= X1 || Y0 >= Y1)
        return;
    if (full) {
        luminance_samples samples = {};
        sample_page(samples, X0, Y0, X1 - X0, Y1 - Y0);
        decide_auto_colour(samples);
        // The whole area is recorded, since the tint covers the element itself and not only its
        // edge.
        add_damage(static_cast<int>(X0), static_cast<int>(Y0), static_cast<int>(X1 - X0),
                   static_cast<int>(Y1 - Y0));
    }
    // The pulse acts on the opacity while the colour stays unpulsed. The middle strength 96 at
    // factor 0.5 gives 48.
    auto a = static_cast<unsigned>(tint_alphas[thickness_position()] * pulse_factor() + 0.5);
    const uint32_t colour = border_colour_value();
    for (int64_t y = Y0; y < Y1; y++)
        for (int64_t x = X0; x < X1; x++) {
            uint32_t under;
            if (page_pixel_at(static_cast<int>(x), static_cast<int>(y), &under))
                put_screen_pixel(page, static_cast<int>(x), static_cast<int>(y),
                                 blend_argb(under, colour, a));
        }
}

} // namespace

uint32_t border_outline_colour()
{
    // Dark colours get a light outline and bright ones a dark one, so the border shows on either
    // background. The colour before pulsing is used, so the outline does not flip as the border
    // dims.
    return luminance(border_colour_value()) < 100 ? 0xfff0f0f0 : 0xff101010;
}

double pulse_factor()
{
    int period = border_pulse_period();
    if (period == 0)
        return 1.0;
    double half = period / 2.0;
    // A triangle wave from 1.0 down towards 0.5. With period 20, tick 0 gives 1.0, tick 5 gives
    // 0.75 and tick 10 gives 0.5; with period 5 the lowest value is 0.6, at ticks 2 and 3. The
    // remainder keeps a tick left from a longer period in range.
    return 0.5 + 0.5 * std::fabs(border_state.pulse_tick % period - half) / half;
}

uint32_t pulsed_border_colour()
{
    uint32_t colour = border_colour_value(), out = 0xff000000;
    double factor = pulse_factor();
    // Scales the three colour channels separately and rounds each; the alpha byte is already set
    // to opaque and stays so.
    for (int shift = 0; shift <= 16; shift += 8)
        out |= static_cast<uint32_t>(((colour >> shift) & 0xff) * factor + 0.5) << shift;
    return out;
}

void draw_focus_border(uint8_t *page, bool pulse_only)
{
    if (!page || !border_state.target.present)
        return;
    border_lengths lengths;
    lengths.t = device_px(line_widths[thickness_position()]);
    lengths.one = device_px(1);
    // The colour width plus one outline pixel on each side; the drawing functions rely on this
    // exact sum.
    lengths.band = lengths.t + 2;
    bool full = !pulse_only;
    switch (run.border_shape) {
    case SHAPE_ROUNDED:
        draw_frame_shapes(page, full, true, lengths);
        break;
    case SHAPE_UNDERLINE:
        draw_underline(page, full, lengths);
        break;
    case SHAPE_TINT:
        draw_tint(page, full, lengths);
        break;
    // Covers SHAPE_RECTANGLE and any value outside the known shapes.
    default:
        draw_frame_shapes(page, full, false, lengths);
        break;
    }
}

const nav_border_rect &border_target()
{
    return border_state.target;
}

// Returns whether anything changed, so the caller can tell a repeated report from a move. Two
// absent targets count as equal whatever their coordinates hold.
bool take_border_target(const nav_border_rect &rect)
{
    const nav_border_rect &old = border_state.target;
    bool same = rect.present == old.present
                && (!rect.present
                    || (rect.x == old.x && rect.y == old.y && rect.width == old.width
                        && rect.height == old.height));
    if (same)
        return false;
    border_state.target = rect;
    // The old verdict belonged to another place on the page, so "auto" decides afresh at the next
    // full draw.
    border_state.auto_fresh = true;
    return true;
}

// Returns true only if there was a target to drop. The pulse tick is left as it is.
bool drop_border_target()
{
    if (!border_state.target.present)
        return false;
    border_state.target = {};
    return true;
}

void restart_border_look()
{
    border_state.auto_fresh = true;
    // Tick 0 is the brightest point of the cycle, so a changed look starts at full strength.
    border_state.pulse_tick = 0;
}

void advance_border_pulse()
{
    // With the pulse off the tick stands still, and the remainder by zero is avoided.
    if (int period = border_pulse_period())
        border_state.pulse_tick = (border_state.pulse_tick + 1) % period;
}

void focus_border_reset()
{
    border_state = {};
}

const nav_border_state &focus_border_state()
{
    return border_state;
}

// Returns false only for a value that is not finite. Text of another form, such as the "-" posted
// when nothing has focus, returns true with an absent rectangle, so the two outcomes can be told
// apart.
bool border_rect_from_message(const char *text, nav_border_rect *rect)
{
    *rect = {};
    // Six pieces at most: enough to notice surplus fields without splitting a long text to its
    // end.
    g_auto(GStrv) pieces = g_strsplit(text, " ", 6);
    if (g_strv_length(pieces) != 5)
        return true;
    double v[5];
    for (int i = 0; i < 5; i++) {
        v[i] = host_decimal(pieces[i]);
        // Any page can post here: a value that is not a number has no
        // rectangle, and converting it would be undefined.
        if (!std::isfinite(v[i]))
            return false;
        // Bounding the numbers keeps the later products far from overflow.
        v[i] = std::clamp(v[i], -100000.0, 100000.0);
    }
    const double x = v[0], y = v[1], w = v[2], h = v[3], vw = v[4];
    // The window width is a divisor below, so anything under 1 is refused together with empty
    // boxes.
    if (!(vw >= 1 && w > 0 && h > 0))
        return true;
    // Screen pixels for each CSS pixel of the top window. A page 1280 wide at scale 1.5 gives 1.5
    // when the window reports 1280, and 3 when it reports 640.
    const double k = options.latime * options.scara / vw;
    // Edges are held within a screen's size around the screen before they
    // become integers: as far out, every drawing is already clipped away.
    const double extent = std::max(options.latime, options.inaltime) * options.scara;
    auto edge = [extent](double value) { return std::clamp(value, -extent, 2 * extent); };
    // Near edges round down and far edges up, so the box covers every partly touched pixel. At
    // factor 1.5, x 10.3 and width 20.1 give edges 15 and 46, a width of 31. Sizes are taken after
    // the clamping and can be 0 when both edges meet the same limit.
    double left = edge(std::floor(x * k)), top = edge(std::floor(y * k));
    double right = edge(std::ceil((x + w) * k)), bottom = edge(std::ceil((y + h) * k));
    *rect = { true, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top) };
    return true;
}
