/*
 * Checks when the 1.5 enlargement is accepted and which line then goes to the host. Inputs and
 * result live in global structures, so each table row sets them all before the call.
 */
#include "process/drawing-mode.h"

#include <string>

#include <gtest/gtest.h>

#include "options.h"
#include "run-state.h"

namespace {

TEST(CopyUpscale, Conditions)
{
    // The bounds are strict: 1.4995 passes, 1.499 and 1.501 do not. 1281x720 and 1280x721 have one
    // odd side each.
    struct {
        bool hbbtv, cpu;
        double scale;
        int width, height;
        bool accepted;
    } cases[] = {
        { false, true, 1.5, 1280, 720, true },    { true, false, 1.5, 1280, 720, true },
        { false, false, 1.5, 1280, 720, false },  { false, true, 1.5, 1281, 720, false },
        { false, true, 1.5, 1280, 721, false },   { false, true, 1.4995, 1280, 720, true },
        { false, true, 1.499, 1280, 720, false }, { false, true, 1.501, 1280, 720, false },
        { false, true, 1.0, 1280, 720, false },
    };
    for (auto c : cases) {
        release_options();
        // The function only ever sets this flag, so an accepted row would otherwise leak into the
        // next.
        run.copy_upscale = false;
        options.marire_la_copiere = TRUE;
        options.hbbtv = c.hbbtv;
        run.cpu_drawing = c.cpu;
        options.scara = c.scale;
        options.latime = c.width;
        options.inaltime = c.height;
        testing::internal::CaptureStdout();
        decide_copy_upscale();
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(run.copy_upscale, c.accepted) << c.scale << " " << c.width << "x" << c.height;
        EXPECT_EQ(said, c.accepted ? "ZYN-NAV MARIRE-LA-COPIERE 1.5\n"
                                   : "ZYN-NAV AVERTISMENT marire-la-copiere-nefolosita\n");
    }
    // Without the option nothing is decided or said.
    release_options();
    run.copy_upscale = false;
    run.cpu_drawing = TRUE;
    options.scara = 1.5;
    testing::internal::CaptureStdout();
    decide_copy_upscale();
    // Both outcomes of the check print a line, so silence shows that it was not reached.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(run.copy_upscale);
    release_options();
}

} // namespace
