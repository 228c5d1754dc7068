/*
 * Checks parsing, start address, size limits, the JIT switch and border names against the real
 * global `options` and `run` records. The parse helper resets `options`, builds an argv as main
 * would receive it and returns copies of the outcome, while the fixture restores the defaults
 * after each test. `run` is not reset by either, so tests that depend on its fields set or clear
 * them themselves.
 */
#include "options.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run-state.h"

namespace {

// Owns its strings, so it stays valid after the argv built inside parse is gone.
struct parsed_line {
    bool ok;
    std::string error;
    std::vector<std::string> rest;
};

// Each call starts from defaults, so one test can parse many lines in a loop without values
// leaking from one case into the next.
parsed_line parse(std::vector<const char *> args)
{
    release_options();
    // The parser and the loop below both treat element 0 as the program name and skip it.
    args.insert(args.begin(), "zyn-navigator");
    std::vector<char *> argv;
    for (const char *arg : args)
        argv.push_back(const_cast<char *>(arg));
    // The closing null is not counted in argc, but parse_options moves it along when it removes a
    // "--", so it has to exist.
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    // parse_options takes a pointer to argv, which needs a plain variable rather than the vector's
    // data().
    char **argvp = argv.data();
    GError *error = nullptr;
    parsed_line result{ parse_options(&argc, &argvp, &error), "", {} };
    // The message is copied before the error that holds it is freed.
    if (error) {
        result.error = error->message;
        g_error_free(error);
    }
    for (int i = 1; i < argc; i++)
        result.rest.push_back(argvp[i]);
    return result;
}

// The options are global, so text left by one test would otherwise be seen, and leaked, by the
// next.
class OptionsTest : public ::testing::Test {
protected:
    void TearDown() override { release_options(); }
};

// Pins the defaults that release_options restores, since a line with only the program name changes
// nothing.
TEST_F(OptionsTest, DefaultsWithoutOptions)
{
    parsed_line line = parse({});
    ASSERT_TRUE(line.ok);
    EXPECT_TRUE(line.rest.empty());
    EXPECT_EQ(options.latime, 1280);
    EXPECT_EQ(options.inaltime, 720);
    EXPECT_EQ(options.scara, 1.0);
    EXPECT_EQ(options.marire, 1.0);
    EXPECT_EQ(options.captura_dupa_ms, 1500);
    EXPECT_EQ(options.oom, -10000);
    EXPECT_EQ(options.fb, nullptr);
    EXPECT_EQ(options.intrare, nullptr);
    EXPECT_FALSE(options.cpu);
}

// Mixes both ways of writing a value with flags and a repeated option. "-500" begins with a dash
// but is still read as the value of --oom, and the two addresses are left over in their order.
TEST_F(OptionsTest, EveryKindOfOption)
{
    parsed_line line =
        parse({ "--fb", "/dev/fb0", "--latime=1920", "--scara", "1.5", "--cpu", "--fara-jit",
                "--intrare", "/dev/input/event1", "--intrare", "/dev/input/event2",
                "--chenar-culoare", "verde", "--oom", "-500", "http://a/", "http://b/" });
    ASSERT_TRUE(line.ok) << line.error;
    EXPECT_STREQ(options.fb, "/dev/fb0");
    EXPECT_EQ(options.latime, 1920);
    EXPECT_EQ(options.scara, 1.5);
    // Flags are GLib booleans stored as integers, hence the comparison with 1.
    EXPECT_EQ(options.cpu, 1);
    EXPECT_EQ(options.fara_jit, 1);
    // Repeating the option appends to the list instead of replacing the earlier device.
    ASSERT_EQ(g_strv_length(options.intrare), 2u);
    EXPECT_STREQ(options.intrare[0], "/dev/input/event1");
    EXPECT_STREQ(options.intrare[1], "/dev/input/event2");
    EXPECT_STREQ(options.chenar_culoare, "verde");
    EXPECT_EQ(options.oom, -500);
    EXPECT_EQ(line.rest, (std::vector<std::string>{ "http://a/", "http://b/" }));
}

// Runs parsing and take_start_address together, so the cases also show that options, their values
// and the "--" are gone before the first argument is taken.
TEST_F(OptionsTest, StartAddress)
{
    struct {
        std::vector<const char *> args;
        const char *address;
        const char *argument;
    } cases[] = {
        { {}, "about:blank", nullptr },
        { { "--cpu" }, "about:blank", nullptr },
        { { "http://a/", "http://b/" }, "http://a/", "http://a/" },
        { { "--cpu", "file:///x.html", "--latime", "1920" }, "file:///x.html", "file:///x.html" },
        { { "--", "http://a/" }, "http://a/", "http://a/" },
    };
    for (auto &c : cases) {
        // Has to stay alive through the call, because argv below points into these strings.
        std::vector<std::string> rest = parse(c.args).rest;
        std::vector<char *> argv{ const_cast<char *>("zyn-navigator") };
        for (auto &arg : rest)
            argv.push_back(arg.data());
        // take_start_address overwrites the pointers without freeing them and leaves
        // start_argument alone when there is no argument. Clearing both prevents a leak and a
        // stale value from the previous case.
        g_clear_pointer(&run.start_address, g_free);
        g_clear_pointer(&run.start_argument, g_free);
        take_start_address(static_cast<int>(argv.size()), argv.data());
        EXPECT_STREQ(run.start_address, c.address);
        EXPECT_STREQ(run.start_argument, c.argument);
    }
    g_clear_pointer(&run.start_address, g_free);
    g_clear_pointer(&run.start_argument, g_free);
}

// Covers an unknown long option, a missing value, text where a whole number or a decimal is
// expected, and an unknown short option. Each must fail and also carry a message.
TEST_F(OptionsTest, ParserErrors)
{
    for (std::vector<const char *> args :
         std::vector<std::vector<const char *>>{ { "--necunoscut" },
                                                 { "--latime" },
                                                 { "--latime", "lat" },
                                                 { "--scara", "unu" },
                                                 { "-x" } }) {
        parsed_line line = parse(args);
        EXPECT_FALSE(line.ok) << args[0];
        EXPECT_FALSE(line.error.empty());
    }
}

// Tries both sides of each limit. 320x240 at scale 0.5 is allowed although it gives only 160x120
// screen pixels, because the minimum applies to the CSS size.
TEST_F(OptionsTest, SizeBounds)
{
    struct {
        int width, height;
        double scale;
        bool enlarge;
        bool allowed;
    } cases[] = {
        { 1280, 720, 1.0, false, true },
        { 320, 240, 0.5, false, true },
        { 320, 240, 4.0, false, true },
        { 319, 720, 1.0, false, false },
        { 1280, 239, 1.0, false, false },
        { 1280, 720, 0.49, false, false },
        { 1280, 720, 4.01, false, false },
        { 1280, 720, NAN, false, false },
        { 1280, 720, INFINITY, false, false },
        { 1280, 720, -INFINITY, false, false },
        // 23170 x 23170 x 4 lies just below 2^31; at scale 2 it does not.
        { 23170, 23170, 1.0, false, true },
        { 23170, 23170, 2.0, false, false },
        { 23171, 23171, 1.0, false, false },
        { G_MAXINT, G_MAXINT, 4.0, false, false },
        { G_MAXINT, 240, 1.0, false, false },
        // 1.5 times enlarged screen of a page drawn at scale 1.
        { 20000, 20000, 1.0, true, false },
        { 20000, 20000, 1.0, false, true },
        { 1280, 720, 1.5, true, true },
    };
    // The fields are set directly, without parsing, so values such as NAN reach the check exactly
    // as written.
    for (auto c : cases) {
        release_options();
        options.latime = c.width;
        options.inaltime = c.height;
        options.scara = c.scale;
        options.marire_la_copiere = c.enlarge;
        EXPECT_EQ(sizes_allowed(), c.allowed)
            << c.width << "x" << c.height << " scale " << c.scale << " enlarge " << c.enlarge;
    }
}

// A null value in the table stands for a variable that is not set at all.
TEST_F(OptionsTest, JitSwitchFromEnvironment)
{
    struct {
        const char *value;
        bool off;
    } cases[] = { { "0", true },     { "false", true }, { "FALSE", true },
                  { "FaLsE", true }, { "1", false },    { "no", false },
                  { "", false },     { "00", false },   { nullptr, false } };
    for (auto c : cases) {
        if (c.value)
            g_setenv("JSC_useJIT", c.value, TRUE);
        else
            g_unsetenv("JSC_useJIT");
        EXPECT_EQ(jit_off_in_environment(), c.off) << (c.value ? c.value : "(unset)");
    }
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    g_unsetenv("JSC_useJIT");
}

// The warnings go to standard output, so it is captured to show both that known or omitted names
// are silent and that unknown ones are reported.
TEST_F(OptionsTest, BorderNames)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(border_position(border_colour_names, "verde", 0, "culoare"), 2);
    EXPECT_EQ(border_position(border_colour_names, "auto", 0, "culoare"), 6);
    EXPECT_EQ(border_position(border_pulse_names, nullptr, 2, "puls"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    // The starting value 3 differs from the position of "verde", so the result shows that the old
    // value was kept.
    EXPECT_EQ(border_position(border_colour_names, "Verde", 3, "culoare"), 3);
    EXPECT_EQ(border_position(border_shape_names, "", 1, "forma"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZYN-NAV AVERTISMENT chenar-culoare\nZYN-NAV AVERTISMENT chenar-forma\n");
}

// The options are given in the reverse of the order in which they are applied. The warnings still
// come out colour first, then thickness, so they follow apply_border_options and not the command
// line.
TEST_F(OptionsTest, BorderOptionsInFixedOrder)
{
    parse({ "--chenar-puls", "rapid", "--chenar-grosime", "x", "--chenar-forma", "fundal",
            "--chenar-culoare", "y" });
    // Parsing does not touch these fields, so they are given known values. The two unknown names
    // must leave 0 and 1 in place, while "fundal" and "rapid" both move to 3.
    run.border_colour = 0;
    run.border_shape = 0;
    run.border_thickness = 1;
    run.border_pulse = 2;
    testing::internal::CaptureStdout();
    apply_border_options();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZYN-NAV AVERTISMENT chenar-culoare\nZYN-NAV AVERTISMENT chenar-grosime\n");
    EXPECT_EQ(run.border_colour, 0);
    EXPECT_EQ(run.border_shape, 3);
    EXPECT_EQ(run.border_thickness, 1);
    EXPECT_EQ(run.border_pulse, 3);
}

} // namespace
