/*
 * Checks parsing and clamping at the edges of the number types. The parser tests also check where
 * reading stopped, since a caller with several arguments goes on from there.
 */
#include "host/host-numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

TEST(HostNumbers, IntegersAreAtoiClampedToInt)
{
    struct {
        const char *text;
        int value;
        // Characters consumed, with blanks and sign: "  -7 1" uses 4 and leaves " 1".
        size_t used;
    } cases[] = {
        { "42", 42, 2 },
        { "  -7 1", -7, 4 },
        { "+15x", 15, 3 },
        { "abc", 0, 0 },
        { "", 0, 0 },
        { "2147483647", INT_MAX, 10 },
        { "2147483648", INT_MAX, 10 },
        { "-2147483649", INT_MIN, 11 },
        { "99999999999999999999999", INT_MAX, 23 },
        { "-99999999999999999999999", INT_MIN, 24 },
        { "0x10", 0, 1 },
    };
    for (const auto &c : cases) {
        const char *end;
        EXPECT_EQ(host_int(c.text, &end), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
    }
}

TEST(HostNumbers, DecimalsAreLocaleFree)
{
    const char *end;
    EXPECT_DOUBLE_EQ(host_decimal(" 1.5 2", &end), 1.5);
    EXPECT_STREQ(end, " 2");
    EXPECT_DOUBLE_EQ(host_decimal("2e2"), 200);
    // Without a number the end pointer is the start of the text, which tells "x" apart from a real
    // 0.
    EXPECT_DOUBLE_EQ(host_decimal("x", &end), 0);
    EXPECT_STREQ(end, "x");
    // The comma ends the number whatever the locale says, so "1,5" is 1.
    EXPECT_DOUBLE_EQ(host_decimal("1,5"), 1);
    EXPECT_TRUE(std::isnan(host_decimal("nan")));
    EXPECT_TRUE(std::isinf(host_decimal("-inf")));
    EXPECT_TRUE(std::isinf(host_decimal("1e999")));
}

TEST(HostNumbers, DecimalsBecomeIntegersSafely)
{
    struct {
        double value;
        int result;
    } cases[] = {
        { 150.5, 150 },         { -0.9, 0 },         { -7.5, -7 },
        { 1e300, INT_MAX },     { -1e300, INT_MIN }, { INFINITY, INT_MAX },
        { -INFINITY, INT_MIN }, { NAN, 50 },         { 2147483647.9, INT_MAX },
    };
    // The 50 comes back just for NaN; infinities clamp to the int limits like other values out of
    // range.
    for (const auto &c : cases)
        EXPECT_EQ(host_double_to_int(c.value, 50), c.result) << c.value;

    EXPECT_EQ(host_clamp(NAN, 0, 1919, 0), 0);
    EXPECT_EQ(host_clamp(INFINITY, 0, 1919, 0), 1919);
    EXPECT_EQ(host_clamp(-INFINITY, 0, 1919, 0), 0);
    EXPECT_EQ(host_clamp(12.25, 0, 1919, 0), 12.25);
}

TEST(HostNumbers, KeyCodesKeepTheirLow32Bits)
{
    // 4294967399 is 2^32 + 103, so its low 32 bits are 103.
    struct {
        const char *text;
        uint32_t code;
        const char *rest;
    } cases[] = {
        { "103", 103, "" }, { " 103 0", 103, " 0" }, { "4294967399", 103, "" },
        { "x", 0, "x" },    { "352 2", 352, " 2" },
    };
    for (const auto &c : cases) {
        const char *end;
        EXPECT_EQ(host_key_code(c.text, &end), c.code) << c.text;
        EXPECT_STREQ(end, c.rest) << c.text;
    }
}

} // namespace
