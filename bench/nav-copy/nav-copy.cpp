// Times the browser's frame copy path on memory of its own and a plain
// memcpy of the same number of bytes, turn about, and prints the ratio of
// their speeds (bytes of page pixels per second; above 1 means faster than
// memcpy).
#include "run-state.h"
#include "screen/screen.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <glib.h>
#include <vector>

namespace {

constexpr int page_width = 1280, page_height = 720;

double seconds_per_run(const std::function<void()> &work)
{
    // Best of several short batches: the least disturbed by other programs.
    using clock = std::chrono::steady_clock;
    double best = 1e9;
    for (int batch = 0; batch < 7; batch++) {
        int runs = 0;
        auto start = clock::now();
        double elapsed = 0;
        while (elapsed < 0.04) {
            work();
            runs++;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        }
        best = std::min(best, elapsed / runs);
    }
    return best;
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
    printf("%-52s %9.0f %9.0f %7.2f\n", r.name, bytes / r.ours / 1e6, bytes / r.peer / 1e6,
           r.peer / r.ours);
}

result_line against_memcpy(const char *name, uint64_t bytes, const std::function<void()> &work)
{
    static std::vector<uint8_t> from(uint64_t(page_width) * page_height * 4 * 3, 1);
    static std::vector<uint8_t> to(from.size(), 2);
    double peer = seconds_per_run([&] { memcpy(to.data(), from.data(), bytes); });
    double ours = seconds_per_run(work);
    return { name, ours, peer };
}

} // namespace

int main()
{
    // Frames as the engine hands them: an ordinary opaque page, and an
    // HbbTV page (transparent but for a band of opaque pixels and some
    // half-transparent ones, premultiplied).
    const uint64_t frame_size = uint64_t(page_width) * page_height * 4;
    std::vector<uint8_t> opaque(frame_size), hbbtv(frame_size);
    for (uint64_t i = 0; i < frame_size / 4; i++) {
        uint32_t colour = static_cast<uint32_t>(i * 2654435761u) & 0x7f7f7f;
        uint32_t o = 0xff000000 | colour;
        uint64_t y = i / page_width;
        uint32_t h = y < 500 ? 0 : y < 620 ? o : (i % 3 ? 0x80000000 | colour : 0);
        memcpy(&opaque[i * 4], &o, 4);
        memcpy(&hbbtv[i * 4], &h, 4);
    }
    nav_frame frame = { opaque.data(), frame_size, page_width, page_height,
                        uint64_t(page_width) * 4 };
    nav_frame hbbtv_frame = { hbbtv.data(), frame_size, page_width, page_height,
                              uint64_t(page_width) * 4 };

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
    printf("frame copy path, 1280x720 page: MB/s of page pixels, ours against memcpy\n");
    printf("%-52s %9s %9s %7s\n", "case", "ours", "memcpy", "ratio");
    struct {
        const char *name;
        const nav_frame &frame;
        bool hbbtv, enlarge;
    } variants[] = {
        { "plain", frame, false, false },
        { "enlarged 1.5x", frame, false, true },
        { "HbbTV, un-premultiplied", hbbtv_frame, true, false },
        { "HbbTV, enlarged 1.5x", hbbtv_frame, true, true },
    };
    for (auto *rects : { &whole, &scattered }) {
        const char *what = rects == &whole ? "whole frame" : "12 rectangles";
        uint64_t bytes = rect_bytes(*rects);
        char name[128];
        snprintf(name, sizeof name, "into the page buffer, %s", what);
        update_page_buffer(frame, whole.data(), 1, &full);
        print(against_memcpy(name, bytes, [&] {
            update_page_buffer(frame, rects->data(), int(rects->size()), &full);
        }), bytes);
        for (const auto &v : variants) {
            update_page_buffer(v.frame, whole.data(), 1, &full);
            options.hbbtv = v.hbbtv;
            run.copy_upscale = v.enlarge;
            screen.width = v.enlarge ? 1920 : page_width;
            screen.height = v.enlarge ? 1080 : page_height;
            snprintf(name, sizeof name, "onto the screen, %s, %s", v.name, what);
            print(against_memcpy(name, bytes, [&] {
                copy_page_to_screen(rects->data(), int(rects->size()));
            }), bytes);
        }
    }
    screen = nav_screen{};
    g_clear_pointer(&page_buffer.pixels, g_free);
    return 0;
}
