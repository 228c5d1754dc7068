/*
 * Tests the restart command line and the collecting of children with real parsing and real
 * processes. start_with fills options and run.saved_arguments as start-up does, restart_list turns
 * the rebuilt line into strings, and expected appends the part that every restart adds. The
 * fixture sets the shared globals before each case and clears them afterwards. The child tests
 * fork and count on the test process having no other children, since waitpid(-1) takes any of
 * them.
 */
#include "program/supervision.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "run-state.h"

namespace {

using strings = std::vector<std::string>;

// Parses a command line the way start-up does (saving it first) and returns
// what is left after the options.
strings start_with(const strings &line)
{
    release_options();
    g_clear_pointer(&run.saved_arguments, g_strfreev);
    std::vector<char *> argv;
    for (const std::string &element : line)
        argv.push_back(g_strdup(element.c_str()));
    // g_strdupv below stops at this null pointer, which argc does not count.
    argv.push_back(nullptr);
    // The parser moves the pointers about in argv.
    std::vector<char *> owned = argv;
    run.saved_arguments = g_strdupv(argv.data());
    int argc = static_cast<int>(line.size());
    char **argvp = argv.data();
    GError *error = nullptr;
    EXPECT_TRUE(parse_options(&argc, &argvp, &error)) << (error ? error->message : "");
    g_clear_error(&error);
    // Leaves out the program name, which the parser keeps in the first place.
    strings rest(argvp + 1, argvp + argc);
    for (char *element : owned)
        g_free(element);
    return rest;
}

strings restart_list()
{
    gchar **list = build_restart_arguments();
    strings result(list, list + g_strv_length(list));
    g_strfreev(list);
    return result;
}

// The names that belong to the indexes 2, 0, 2 and 2 stored by SetUp.
const strings current_border = { "--chenar-culoare", "verde", "--chenar-forma", "dreptunghi",
                                 "--chenar-grosime", "gros",  "--chenar-puls",  "normal" };

strings expected(strings head, bool border_on, const char *address)
{
    if (border_on)
        head.push_back("--chenar");
    head.insert(head.end(), current_border.begin(), current_border.end());
    head.insert(head.end(), { "--cpu", "--", address });
    return head;
}

class RestartArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        run.border_colour = 2;
        run.border_shape = 0;
        run.border_thickness = 2;
        run.border_pulse = 2;
        g_free(run.restart_address);
        run.restart_address = g_strdup("http://r/");
    }
    void TearDown() override
    {
        release_options();
        g_clear_pointer(&run.saved_arguments, g_strfreev);
        g_clear_pointer(&run.saved_positional, g_free);
        g_clear_pointer(&run.restart_address, g_free);
    }
};

TEST_F(RestartArguments, ArgumentsGoByPositionBorderOptionsAreReplaced)
{
    // In each row, line is the whole command line and kept is what must survive of it, program
    // name included. In the fourth row "--agent" takes "--chenar" as its value, so both stay,
    // while "x" is an address and goes.
    struct {
        strings line;
        strings kept;
        bool border_on;
    } cases[] = {
        { { "nav", "--chenar-culoare", "verde", "--latime", "1280", "http://a/" },
          { "nav", "--latime", "1280" },
          false },
        // One element with "=", two without; the flag goes and comes back.
        { { "nav", "--chenar-forma=rotunjit", "--chenar-puls", "rapid", "--chenar",
            "--latime=1500" },
          { "nav", "--latime=1500" },
          true },
        // Two addresses: both go; the value equal to the address stays.
        { { "nav", "--agent-adaugat", "http://a/", "http://a/", "http://b/", "--ascuns" },
          { "nav", "--agent-adaugat", "http://a/", "--ascuns" },
          false },
        // Another option's value is not a border option.
        { { "nav", "--agent", "--chenar", "--efemer", "--agent=--chenar-puls", "x" },
          { "nav", "--agent", "--chenar", "--efemer", "--agent=--chenar-puls" },
          false },
        // After "--" everything is an argument, options included.
        { { "nav", "--latime", "1920", "--", "--cpu", "-x" },
          { "nav", "--latime", "1920" },
          false },
        { { "nav", "--marire", "1.5" }, { "nav", "--marire", "1.5" }, false },
        { { "nav" }, { "nav" }, true },
    };
    for (auto &c : cases) {
        start_with(c.line);
        run.border_on = c.border_on;
        EXPECT_EQ(restart_list(), expected(c.kept, c.border_on, "http://r/"))
            << testing::PrintToString(c.line);
    }
}

TEST_F(RestartArguments, RestartedProcessReadsTheAddressAndProcessorDrawing)
{
    // All but the first address look like options, and the last equals the separator itself. They
    // come back whole only because the rebuilt line puts "--" before them.
    for (const char *address : { "http://r/?a=--cpu", "-x", "--latime", "--" }) {
        start_with({ "nav", "--latime", "1000", "--", "http://a/", "http://b/" });
        g_free(run.restart_address);
        run.restart_address = g_strdup(address);
        // restart_list runs before start_with is entered, so the old saved arguments are still
        // there when it reads them.
        strings rest = start_with(restart_list());
        EXPECT_EQ(rest, strings{ address });
        EXPECT_TRUE(options.cpu) << address;
        EXPECT_EQ(options.latime, 1000);
    }
}

TEST_F(RestartArguments, WithoutRestartAddressTheStartAddress)
{
    start_with({ "nav", "http://a/" });
    g_clear_pointer(&run.restart_address, g_free);
    run.start_address = g_strdup("http://a/");
    EXPECT_EQ(restart_list().back(), "http://a/");
    // TearDown does not free the start address, so the test does.
    g_clear_pointer(&run.start_address, g_free);
}

// The child leaves with _exit, so it neither runs the exit handlers of the test program nor writes
// out buffers copied by fork.
pid_t child(void (*body)())
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    return pid;
}

// One child ends at once, one after 0.2 seconds, and one ignores SIGTERM and never ends, so only
// SIGKILL removes it. The 3 in the message is thus two collected and one killed.
TEST(ReapChildren, CollectsThoseThatEndAndKillsTheRest)
{
    child([] {});
    child([] { usleep(200000); });
    pid_t stubborn = child([] {
        signal(SIGTERM, SIG_IGN);
        for (;;)
            pause();
    });
    gint64 started = g_get_monotonic_time();
    testing::internal::CaptureStderr();
    reap_children_before_restart();
    std::string said = testing::internal::GetCapturedStderr();
    gint64 took = g_get_monotonic_time() - started;
    EXPECT_EQ(said, "zyn-navigator: 3 procese culese inainte de repornirea pe procesor\n");
    // About one second of waiting, then the kill.
    EXPECT_GE(took, 900000);
    // The upper bound is loose on purpose, to leave room for a slow machine.
    EXPECT_LT(took, 20000000);
    errno = 0;
    // ECHILD shows that the killed child was waited for too and is no zombie.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Signal 0 only asks whether the process exists.
    EXPECT_NE(kill(stubborn, 0), 0);
}

TEST(ReapChildren, QuickChildrenAreNotWaitedForLong)
{
    child([] {});
    gint64 started = g_get_monotonic_time();
    testing::internal::CaptureStderr();
    reap_children_before_restart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zyn-navigator: 1 procese culese inainte de repornirea pe procesor\n");
    // Staying below 0.9 seconds shows that the wait ends with the last child and not at the
    // deadline.
    EXPECT_LT(g_get_monotonic_time() - started, 900000);

    // With no children left, nothing is collected and nothing may be said.
    testing::internal::CaptureStderr();
    reap_children_before_restart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
