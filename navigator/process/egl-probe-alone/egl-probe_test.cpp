// The EGL probe in a program that does not load the web engine: here the
// probe's dlopen finds only the library it is given, so a missing or
// incomplete EGL can be shown. The browser's own tests cover the rest with
// the stand-in loaded from the start.
#include "process/egl-probe.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string fake(const char *variant)
{
    return std::string(ZYN_SIM_DIR) + "/egl-" + variant + "/libEGL.so.1";
}

std::string verdict(const std::string &library)
{
    const char *reason = probe_egl(library.c_str());
    return reason ? reason : "(none)";
}

TEST(EglProbeAlone, OutcomesByLibrary)
{
    struct {
        std::string library;
        const char *reason;
    } cases[] = {
        { "/nonexistent/libEGL.so.1", "fara-libEGL" },
        { fake("incomplete"), "libEGL-incomplet" },
        { fake("failing"), "fara-ecran-EGL" },
        { fake("crashing"), "EGL-cazut" },
        // The real library through the stand-in: the surfaceless display works.
        { fake("working"), "(none)" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(verdict(c.library), c.reason) << c.library;
}

TEST(EglProbeAlone, ChildOutputNeverReachesOurStreams)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(verdict(fake("failing")), "fara-ecran-EGL");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(EglProbeAlone, HungInitialisationEndsAfterFiveSeconds)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(verdict(fake("hanging")), "EGL-blocat");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 8.0);
}

} // namespace
