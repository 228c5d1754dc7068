// Unit tests of the overlays: a screen and a page buffer in plain memory,
// and the browser state they read, reset for every test.
#pragma once

#include "compositor/overlays.h"
#include "input/pointer-mode.h"
#include "overlays/focus-border.h"
#include "overlays/labels.h"
#include "run-state.h"
#include "screen/screen.h"
#include "screen/test-page-buffer.h"

#include <cstring>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>

// The screen is a framebuffer in memory (fb_in_use with no descriptor, so
// the visible page is the first one), its own size, which may differ from
// the page's. The page buffer holds what the page function gives.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override { reset_state(); }
    void TearDown() override
    {
        reset_state();
        g_clear_pointer(&page_buffer.pixels, g_free);
        framebuffer.reset();
        screen = nav_screen{};
    }

    static void reset_state()
    {
        compositor_reset();
        labels_reset();
        focus_border_reset();
        damage_reset();
        g_clear_pointer(&options.text, g_strfreev);
        options.scara = 1.0;
        options.latime = 1280;
        options.inaltime = 720;
        options.hbbtv = false;
        run.border_on = false;
        run.hidden = false;
        run.copy_upscale = false;
        run.border_colour = 0;
        run.border_shape = 0;
        run.border_thickness = 1;
        run.border_pulse = 0;
        pointer_mode_reset();
        overlay_inputs = {};
    }

    void make_screen(int width, int height, uint32_t fill = 0x11223344)
    {
        framebuffer.emplace(width, height, width * 4, static_cast<size_t>(width) * height * 4,
                            fill);
    }

    // Screen and page of one size, the page shown on it.
    void make_shown_page(int width, int height, const std::function<uint32_t(int, int)> &pixel)
    {
        make_screen(width, height);
        set_page(width, height, pixel);
        copy_page_to_screen(nullptr, 0);
    }

    uint32_t at(int x, int y) const { return framebuffer->at(x, y); }

    // True when every screen pixel shows the page under it again (through
    // the enlargement when copying enlarges).
    ::testing::AssertionResult shows_page_only() const
    {
        g_autofree uint8_t *copy = static_cast<uint8_t *>(g_memdup2(screen.pixels, screen.size));
        uint8_t *drawn = screen.pixels;
        screen.pixels = copy;
        copy_page_to_screen(nullptr, 0);
        screen.pixels = drawn;
        for (int y = 0; y < screen.height; y++)
            for (int x = 0; x < screen.width; x++) {
                size_t offset = static_cast<size_t>(y) * screen.stride + x * 4;
                if (memcmp(copy + offset, drawn + offset, 4) != 0)
                    return ::testing::AssertionFailure()
                           << "overlay pixel left at " << x << "," << y;
            }
        return ::testing::AssertionSuccess();
    }

    std::optional<fake_framebuffer> framebuffer;
};
