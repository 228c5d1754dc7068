// The page lifecycle's reports with a clock the test sets and the host lines
// recorded: which progress values are worth a line, the first frame, the
// early first page by either of its rules, and the no-frame timer.
#include "host/test-host-messages.h"
#include "options.h"
#include "run-state.h"
#include "web/page-lifecycle.h"

#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

gint64 clock_us;

gint64 test_now()
{
    return clock_us;
}

const page_lifecycle_io test_clock = { test_now };

class PageLifecycle : public testing::Test {
protected:
    lines out;
    gint64 commit_us;

    void SetUp() override
    {
        release_options();
        run = {};
        page_lifecycle_reset();
        clock_us = 1000 * G_USEC_PER_SEC;
        commit_us = clock_us;
        page_lifecycle_set_io(&test_clock);
        record_host_messages(out);
    }
    void TearDown() override
    {
        page_lifecycle_reset();
        page_lifecycle_set_io(nullptr);
        host_messages_set_io(nullptr);
        release_options();
    }

    // The host lines of what f does at ms after the last commit.
    template <typename F> lines at(double ms, F f)
    {
        clock_us = commit_us + static_cast<gint64>(ms * 1000);
        out.clear();
        f();
        return out;
    }
    lines start_load()
    {
        out.clear();
        on_load_changed(nullptr, WEBKIT_LOAD_STARTED, nullptr);
        return out;
    }
    // Commits at the clock's time, from which the next at() counts.
    void commit()
    {
        commit_us = clock_us;
        gint64 real_before = g_get_monotonic_time();
        on_load_changed(nullptr, WEBKIT_LOAD_COMMITTED, nullptr);
        expect_timer(page_lifecycle_state().early_page_timer, real_before, 3000);
    }
    lines finish()
    {
        out.clear();
        on_load_changed(nullptr, WEBKIT_LOAD_FINISHED, nullptr);
        return out;
    }
    lines frame(double ms) { return at(ms, on_frame_shown); }
    lines progress(double ms, double value)
    {
        return at(ms, [value] { report_load_progress(value); });
    }
    // The early page timer fires at 3000 ms: its callback runs and its
    // source goes, as in the loop.
    lines early_timer_fires()
    {
        guint source = page_lifecycle_state().early_page_timer;
        EXPECT_NE(source, 0u);
        lines said = at(3000, [] { EXPECT_EQ(on_early_page_timer(nullptr), G_SOURCE_REMOVE); });
        EXPECT_EQ(page_lifecycle_state().early_page_timer, 0u);
        if (source)
            g_source_remove(source);
        return said;
    }
    // A timer of the main context for ms, started after real_before (GLib
    // may round its time up by a little).
    static void expect_timer(guint id, gint64 real_before, int ms)
    {
        ASSERT_NE(id, 0u);
        GSource *source = g_main_context_find_source_by_id(nullptr, id);
        ASSERT_NE(source, nullptr);
        EXPECT_FALSE(g_source_is_destroyed(source));
        gint64 ready = g_source_get_ready_time(source);
        EXPECT_GE(ready, real_before + ms * 1000);
        EXPECT_LE(ready, g_get_monotonic_time() + (ms + 1) * 1000);
    }
    // A timer's source, held so that its removal can be seen.
    static GSource *hold_timer(guint id)
    {
        GSource *source = id ? g_main_context_find_source_by_id(nullptr, id) : nullptr;
        return source ? g_source_ref(source) : nullptr;
    }
};

TEST_F(PageLifecycle, ProgressLinesAfterEachLoadStart)
{
    struct step {
        double value;
        const char *line; // nullptr: no line
    };
    // Rounded to the nearest percent; a line for a rise of 5 or more, a fall,
    // or 100.
    const step first_load[] = {
        { 0, nullptr },           { 0.03, nullptr },    { 0.034, nullptr },
        { 0.035, "PROGRES 4" },   { 0.08, nullptr },    { 0.085, "PROGRES 9" },
        { 0.4, "PROGRES 40" },    { 0.44, nullptr },    { 0.446, "PROGRES 45" },
        { 0.3, "PROGRES 30" },    { 0.3, nullptr },     { 0.994, "PROGRES 99" },
        { 0.996, "PROGRES 100" }, { 1, "PROGRES 100" },
    };
    // The last value is forgotten at a load start: 3 is no fall from 100.
    const step second_load[] = {
        { 0.03, nullptr },
        { 0.04, "PROGRES 4" },
        { 0.02, "PROGRES 2" },
    };
    lines wanted = { "INCARCARE" }, said = start_load();
    for (const step &s : first_load) {
        for (const std::string &line : progress(0, s.value))
            said.push_back(line);
        if (s.line)
            wanted.push_back(s.line);
    }
    wanted.push_back("INCARCARE");
    for (const std::string &line : start_load())
        said.push_back(line);
    for (const step &s : second_load) {
        for (const std::string &line : progress(0, s.value))
            said.push_back(line);
        if (s.line)
            wanted.push_back(s.line);
    }
    EXPECT_EQ(said, wanted);
}

TEST_F(PageLifecycle, EarlyFirstPageWhenHalfLoaded)
{
    start_load();
    EXPECT_EQ(progress(0, 0.1), (lines{ "PROGRES 10" }));
    commit();
    // Half loaded before any frame: not yet.
    EXPECT_EQ(progress(300, 0.5), (lines{ "PROGRES 50" }));
    EXPECT_EQ(progress(400, 0.2), (lines{ "PROGRES 20" }));
    EXPECT_EQ(frame(800), (lines{ "PRIMUL-CADRU 800 20" }));
    EXPECT_EQ(progress(1000, 0.45), (lines{ "PROGRES 45" }));
    EXPECT_EQ(frame(1100), lines{});
    EXPECT_EQ(progress(1250.9, 0.5),
              (lines{ "PROGRES 50", "PRIMA-PAGINA-DEVREME 1250 50", "PRIMA-PAGINA" }));
    // Once per run.
    EXPECT_EQ(frame(2000), lines{});
    EXPECT_EQ(early_timer_fires(), lines{});
    EXPECT_EQ(finish(), (lines{ "INCARCAT" }));
    EXPECT_EQ(frame(4000), lines{});
    EXPECT_EQ(page_lifecycle_state().no_frame_timer, 0u);
}

TEST_F(PageLifecycle, EarlyFirstPageThreeSecondsAfterTheCommit)
{
    start_load();
    commit();
    EXPECT_EQ(progress(100, 0.2), (lines{ "PROGRES 20" }));
    EXPECT_EQ(frame(800), (lines{ "PRIMUL-CADRU 800 20" }));
    EXPECT_EQ(progress(2000, 0.45), (lines{ "PROGRES 45" }));
    EXPECT_EQ(frame(2999.999), lines{});
    // No frame at 3000 ms: the timer declares it.
    EXPECT_EQ(early_timer_fires(), (lines{ "PRIMA-PAGINA-DEVREME 3000 45", "PRIMA-PAGINA" }));
    EXPECT_EQ(finish(), (lines{ "INCARCAT" }));
}

TEST_F(PageLifecycle, EachCommitStartsTheWaitAnew)
{
    start_load();
    commit();
    EXPECT_EQ(frame(500), (lines{ "PRIMUL-CADRU 500 -1" }));
    g_autoptr(GSource) first_timer = hold_timer(page_lifecycle_state().early_page_timer);
    ASSERT_NE(first_timer, nullptr);

    // Another load commits 2 s later: its 3 s count from its own commit and
    // need a frame of its own.
    EXPECT_EQ(start_load(), (lines{ "INCARCARE" }));
    EXPECT_EQ(progress(2000, 0.1), (lines{ "PROGRES 10" }));
    commit();
    EXPECT_TRUE(g_source_is_destroyed(first_timer));
    EXPECT_EQ(early_timer_fires(), lines{});
    // The first frame after it is no longer the run's first.
    EXPECT_EQ(frame(3100), (lines{ "PRIMA-PAGINA-DEVREME 3100 10", "PRIMA-PAGINA" }));
}

TEST_F(PageLifecycle, NoEarlyFirstPageInHbbTVModeOrWithAnAllowList)
{
    struct {
        bool hbbtv;
        const char *allowed_host;
        bool early;
    } cases[] = {
        { true, nullptr, false },
        { false, "gazda.local:80", false },
        { false, "", true }, // given empty, it counts as absent here
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.allowed_host ? c.allowed_host : "hbbtv");
        TearDown();
        SetUp();
        options.hbbtv = c.hbbtv;
        options.numai_gazda = g_strdup(c.allowed_host);
        start_load();
        commit();
        EXPECT_EQ(progress(100, 0.6), (lines{ "PROGRES 60" }));
        // Without a frame the timer finds nothing to declare.
        EXPECT_EQ(early_timer_fires(), lines{});
        lines wanted = { "PRIMUL-CADRU 3500 60" };
        if (c.early)
            wanted.insert(wanted.end(), { "PRIMA-PAGINA-DEVREME 3500 60", "PRIMA-PAGINA" });
        EXPECT_EQ(frame(3500), wanted);
        // Frames came before the end: the first page is the finished one.
        wanted = { "INCARCAT" };
        if (!c.early)
            wanted.push_back("PRIMA-PAGINA");
        EXPECT_EQ(finish(), wanted);
        EXPECT_EQ(frame(5000), lines{});
    }
}

TEST_F(PageLifecycle, TheFirstFrameAfterTheEndRemovesTheNoFrameTimer)
{
    start_load();
    commit();
    EXPECT_EQ(progress(100, 1), (lines{ "PROGRES 100" }));
    gint64 real_before = g_get_monotonic_time();
    EXPECT_EQ(finish(), (lines{ "INCARCAT" }));
    expect_timer(page_lifecycle_state().no_frame_timer, real_before, 15000);
    g_autoptr(GSource) timer = hold_timer(page_lifecycle_state().no_frame_timer);
    ASSERT_NE(timer, nullptr);

    // A slow but working page: its frame comes within the 15 s.
    EXPECT_EQ(frame(14000), (lines{ "PRIMA-PAGINA" }));
    EXPECT_EQ(page_lifecycle_state().no_frame_timer, 0u);
    EXPECT_TRUE(g_source_is_destroyed(timer));
    // A later load that ends is no first page again, nor a new wait.
    start_load();
    commit();
    EXPECT_EQ(finish(), (lines{ "INCARCAT" }));
    EXPECT_EQ(page_lifecycle_state().no_frame_timer, 0u);
}

TEST_F(PageLifecycle, NoFrameTimerOnlyWithoutFramesInAcceleratedDrawing)
{
    // Processor drawing: nothing to fall back to.
    run.cpu_drawing = true;
    start_load();
    commit();
    EXPECT_EQ(finish(), (lines{ "INCARCAT" }));
    EXPECT_EQ(page_lifecycle_state().no_frame_timer, 0u);
    EXPECT_EQ(frame(100), (lines{ "PRIMA-PAGINA" }));

    // Frames before the end: the first page at the end, no wait.
    TearDown();
    SetUp();
    start_load();
    commit();
    EXPECT_EQ(frame(100), (lines{ "PRIMUL-CADRU 100 -1" }));
    EXPECT_EQ(finish(), (lines{ "INCARCAT", "PRIMA-PAGINA" }));
    EXPECT_EQ(page_lifecycle_state().no_frame_timer, 0u);
}

} // namespace
