// Times the browser's frame copy path on memory of its own and plain
// memcpy calls over the same rows, turn about, and prints the ratio of
// their speeds (bytes of page pixels per second; above 1 means faster than
// memcpy). With --count it runs every case once instead, between callgrind
// client requests, so that callgrind counts each case's instructions.
#include "run-state.h"
#include "screen/screen.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <glib.h>
#include <valgrind/callgrind.h>
#include <vector>

namespace {

constexpr int page_width = 1280, page_height = 720;

// Seconds per run of one short batch.
double batch(const std::function<void()> &work)
{
    using clock = std::chrono::steady_clock;
    int runs = 0;
    auto start = clock::now();
    double elapsed = 0;
    while (elapsed < 0.03) {
        work();
        runs++;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    }
    return elapsed / runs;
}

uint64_t rect_bytes(const std::vector<nav_rect> &rects)
{
    uint64_t bytes = 0;
    for (const nav_rect &r : rects)
        bytes += uint64_t(r.width) * r.height * 4;
    return bytes;
}

struct result_line {
    const char *name;
    double ours, peer;
};

void print(const result_line &r, uint64_t bytes)
{
    printf("%-62s %9.0f %9.0f %7.2f\n", r.name, bytes / r.ours / 1e6, bytes / r.peer / 1e6,
           r.peer / r.ours);
}

// The peer copies the same rows of the same rectangles as our code, a memcpy
// per row, from a page-sized source into memory laid out as our destination
// (`to_stride` bytes a row): both touch the same amount of memory in the
// same places, so the ratio measures the copy code and not the cache.
result_line against_memcpy(const char *name, const std::vector<nav_rect> &rects, uint64_t to_stride,
                           const std::function<void()> &work)
{
    constexpr uint64_t from_stride = uint64_t(page_width) * 4;
    static std::vector<uint8_t> from(from_stride * page_height, 1);
    static std::vector<uint8_t> to(uint64_t(1920) * 4 * 1080, 2);
    auto rows = [&] {
        for (const nav_rect &r : rects)
            for (int y = r.y; y < r.y + r.height; y++)
                memcpy(&to[y * to_stride + uint64_t(r.x) * 4],
                       &from[y * from_stride + uint64_t(r.x) * 4], uint64_t(r.width) * 4);
    };
    // Batches of both in turn, the best of each: the least disturbed by
    // other programs, and both under the same conditions.
    double ours = 1e9, peer = 1e9;
    for (int round = 0; round < 9; round++) {
        peer = std::min(peer, batch(rows));
        ours = std::min(ours, batch(work));
    }
    return { name, ours, peer };
}

uint32_t premultiplied(uint32_t colour, unsigned alpha)
{
    uint32_t out = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((colour >> shift & 0xff) * alpha + 127) / 255 << shift;
    return out;
}

uint32_t noise(uint64_t i)
{
    return static_cast<uint32_t>(i * 2654435761u) & 0xffffff;
}

// An HbbTV page as such applications draw it: transparent video area,
// opaque panels with rounded corners and a round logo, their edges
// anti-aliased (one or two partly transparent pixels where an edge crosses
// a row), premultiplied.
std::vector<uint8_t> realistic_hbbtv_frame()
{
    struct shape {
        double x0, y0, x1, y1, radius;
    } shapes[] = {
        { 60.5, 80.25, 440.5, 600.75, 18 },   // menu
        { 880.25, 560.5, 1220.75, 660.5, 40 }, // red-button banner
        { 1090, 60, 1210, 180, 60 },           // round logo
        { 480.5, 620.5, 860.5, 690.5, 8 },     // subtitle box
    };
    std::vector<uint8_t> frame(uint64_t(page_width) * page_height * 4);
    for (int y = 0; y < page_height; y++)
        for (int x = 0; x < page_width; x++) {
            double cover = 0;
            for (const shape &s : shapes) {
                // Coverage of the pixel square by the rounded rectangle,
                // from the distance of its centre to the edge.
                double cx = std::clamp(x + 0.5, s.x0 + s.radius, s.x1 - s.radius);
                double cy = std::clamp(y + 0.5, s.y0 + s.radius, s.y1 - s.radius);
                double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - s.radius;
                cover = std::max(cover, std::clamp(0.5 - d, 0.0, 1.0));
            }
            uint32_t p = premultiplied(noise(uint64_t(y) * page_width + x),
                                       unsigned(std::lround(cover * 255)));
            memcpy(&frame[(uint64_t(y) * page_width + x) * 4], &p, 4);
        }
    return frame;
}

// The worst case for the table: every pixel half transparent.
std::vector<uint8_t> half_transparent_frame()
{
    std::vector<uint8_t> frame(uint64_t(page_width) * page_height * 4);
    for (uint64_t i = 0; i < frame.size() / 4; i++) {
        uint32_t p = premultiplied(noise(i), 128);
        memcpy(&frame[i * 4], &p, 4);
    }
    return frame;
}

std::vector<uint8_t> opaque_frame()
{
    std::vector<uint8_t> frame(uint64_t(page_width) * page_height * 4);
    for (uint64_t i = 0; i < frame.size() / 4; i++) {
        uint32_t p = 0xff000000 | noise(i);
        memcpy(&frame[i * 4], &p, 4);
    }
    return frame;
}

void print_share(const char *what, const std::vector<uint8_t> &frame)
{
    uint64_t clear = 0, opaque = 0, n = frame.size() / 4;
    for (uint64_t i = 0; i < n; i++) {
        clear += frame[i * 4 + 3] == 0;
        opaque += frame[i * 4 + 3] == 255;
    }
    printf("%s: %.1f%% transparent, %.1f%% opaque, %.1f%% partly transparent\n", what,
           100.0 * clear / n, 100.0 * opaque / n, 100.0 * (n - clear - opaque) / n);
}

} // namespace

int main(int argc, char **argv)
{
    const bool count = argc > 1 && strcmp(argv[1], "--count") == 0;
    const uint64_t frame_size = uint64_t(page_width) * page_height * 4;
    std::vector<uint8_t> opaque = opaque_frame(), hbbtv = realistic_hbbtv_frame(),
                         half = half_transparent_frame();
    auto as_frame = [&](const std::vector<uint8_t> &bytes) {
        return nav_frame{ bytes.data(), frame_size, page_width, page_height,
                          uint64_t(page_width) * 4 };
    };
    const nav_frame frame = as_frame(opaque), hbbtv_frame = as_frame(hbbtv),
                    half_frame = as_frame(half);

    std::vector<nav_rect> whole = { { 0, 0, page_width, page_height } };
    std::vector<nav_rect> scattered;
    for (int i = 0; i < 12; i++)
        scattered.push_back({ 40 + (i % 4) * 300, 30 + (i / 4) * 220, 160, 120 });

    // A 1920 x 1080 framebuffer in plain memory (no device: the pan query
    // fails as fast as a driver answers it).
    std::vector<uint8_t> fb(uint64_t(1920) * 4 * 1080);
    screen.fb_in_use = true;
    screen.fb_fd.reset();
    screen.pixels = fb.data();
    screen.size = fb.size();
    screen.stride = 1920 * 4;
    build_unpremultiply_table();

    bool full;
    if (!count) {
        printf("frame copy path, %dx%d page: MB/s of page pixels, ours against a memcpy per row\n",
               page_width, page_height);
        print_share("realistic HbbTV frame", hbbtv);
        printf("%-62s %9s %9s %7s\n", "case", "ours", "memcpy", "ratio");
    }
    struct {
        const char *name;
        const nav_frame &frame;
        bool hbbtv, enlarge;
    } variants[] = {
        { "plain", frame, false, false },
        { "enlarged 1.5x", frame, false, true },
        { "HbbTV, un-premultiplied", hbbtv_frame, true, false },
        { "HbbTV, un-premultiplied, worst case", half_frame, true, false },
        { "HbbTV, enlarged 1.5x", hbbtv_frame, true, true },
        { "HbbTV, enlarged 1.5x, worst case", half_frame, true, true },
    };
    for (auto *rects : { &whole, &scattered }) {
        const char *what = rects == &whole ? "whole frame" : "12 rectangles";
        uint64_t bytes = rect_bytes(*rects);
        char name[128];
        snprintf(name, sizeof name, "into the page buffer, %s", what);
        update_page_buffer(frame, whole.data(), 1, &full);
        auto into_page_buffer = [&] {
            update_page_buffer(frame, rects->data(), int(rects->size()), &full);
        };
        if (!count)
            print(against_memcpy(name, *rects, uint64_t(page_width) * 4, into_page_buffer), bytes);
        for (const auto &v : variants) {
            update_page_buffer(v.frame, whole.data(), 1, &full);
            options.hbbtv = v.hbbtv;
            run.copy_upscale = v.enlarge;
            screen.width = v.enlarge ? 1920 : page_width;
            screen.height = v.enlarge ? 1080 : page_height;
            snprintf(name, sizeof name, "onto the screen, %s, %s", v.name, what);
            auto work = [&] { copy_page_to_screen(rects->data(), int(rects->size())); };
            if (count) {
                // Page pixels in the name, for the instructions per pixel.
                work(); // table built, lazy symbols bound
                CALLGRIND_ZERO_STATS;
                work();
                snprintf(name, sizeof name, "%llu %s, %s", (unsigned long long)bytes / 4, v.name,
                         what);
                CALLGRIND_DUMP_STATS_AT(name);
            } else {
                print(against_memcpy(name, *rects, screen.stride, work), bytes);
            }
        }
    }
    screen = nav_screen{};
    g_clear_pointer(&page_buffer.pixels, g_free);
    return 0;
}
