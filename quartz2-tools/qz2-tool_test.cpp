/*
 * Checks number parsing, MHz rounding and the cable channel table against literal values, so that
 * a changed result is reported with the input or index it belongs to.
 */
#include "cable-plan.h"
#include "qz2-tool.h"

#include <gtest/gtest.h>

TEST(Qz2Tool, ParseIntMatchesAtoiAndClampsTheRest)
{
    struct {
        const char *text;
        int value;
    } cases[] = {
        { "42", 42 },
        { "-7", -7 },
        { "  15x", 15 },
        { "abc", 0 },
        { "", 0 },
        { "2147483647", 2147483647 },
        { "2147483648", 2147483647 },
        { "-2147483649", -2147483647 - 1 },
        { "99999999999999999999999", 2147483647 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(qz2_parse_int(c.text), c.value) << c.text;
}

TEST(Qz2Tool, RoundsOnWholeKilohertzOnly)
{
    // 346499999 and 346500000 sit on either side of the half: 346499 kHz rounds down, 346500 kHz
    // rounds up.
    struct {
        int32_t hz, mhz;
    } cases[] = {
        { 345750000, 346 }, { 346499999, 346 }, { 346500000, 347 }, { 50500000, 51 },
        { 482500000, 483 }, { 482499999, 482 }, { 999, 0 },         { 2147483647, 2147 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(qz2_round_to_mhz(c.hz), c.mhz) << c.hz;
}

TEST(CablePlan, RunsAndSpacings)
{
    // This must stop the test on failure, because the loops below index up to entry 102.
    ASSERT_EQ(cable_plan.size(), 103u);
    const cable_channel first[] = { { 50500, 7000000 },  { 57500, 7000000 },  { 64500, 7000000 },
                                    { 73000, 8000000 },  { 81000, 8000000 },  { 107500, 7000000 },
                                    { 113000, 8000000 }, { 121000, 8000000 }, { 128500, 7000000 } };
    for (size_t i = 0; i < std::size(first); i++) {
        EXPECT_EQ(cable_plan[i].centre_khz, first[i].centre_khz) << i;
        EXPECT_EQ(cable_plan[i].bandwidth_hz, first[i].bandwidth_hz) << i;
    }
    for (size_t i = 9; i < 103; i++) {
        // Entry 33 is the first 8 MHz channel of this run: the half widths of 3500 and 4000 kHz
        // plus a 2000 kHz gap make the 9500 step.
        int32_t step = i == 33 ? 9500 : i < 33 ? 7000 : 8000;
        EXPECT_EQ(cable_plan[i].centre_khz - cable_plan[i - 1].centre_khz, step) << i;
        EXPECT_EQ(cable_plan[i].bandwidth_hz, i < 33 ? 7000000 : 8000000) << i;
    }
}
