/*
 * Checks drop_privileges from the outside: an account name goes into options.utilizator, standard
 * output is diverted into a pipe, and the reply line, the return value and the resulting ids are
 * compared. Every case that names an account runs in the child process of EXPECT_EXIT and answers
 * through its exit status, so the test runner keeps its own identity.
 */
#include "process/privilege-drop.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "options.h"
#include "run-state.h"

namespace {

// Runs drop_privileges for the account with standard output on a pipe
// (the drop may lose the right to any capture file); returns what it said.
std::string drop_to(const char *name, bool *ok)
{
    release_options();
    options.utilizator = g_strdup(name);
    int ends[2];
    if (pipe(ends) != 0)
        _exit(3);
    // Flushed before the swap, so that text buffered earlier goes to the old output and not into
    // the pipe.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    // Descriptor 1 is now the only write end. Once the old output is put back no writer is left,
    // so read returns 0 instead of blocking when nothing was said.
    close(ends[1]);
    *ok = drop_privileges();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    char text[256];
    ssize_t length = read(ends[0], text, sizeof text);
    close(ends[0]);
    return std::string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

// Each drop runs in a child process: it cannot be undone.
[[noreturn]] void drop_and_check(const char *name, bool expect_ok, const char *expect_line)
{
    bool ok;
    std::string said = drop_to(name, &ok);
    if (ok != expect_ok || said != expect_line) {
        fprintf(stderr, "ok %d said '%s'\n", ok, said.c_str());
        _exit(1);
    }
    _exit(0);
}

TEST(PrivilegeDrop, NothingWithoutAName)
{
    release_options();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(drop_privileges());
    options.utilizator = g_strdup("");
    EXPECT_TRUE(drop_privileges());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    release_options();
}

TEST(PrivilegeDrop, UnknownAccountsAndRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    EXPECT_EXIT(drop_and_check("zyn-nu-exista", false, "ZYN-NAV EROARE utilizator-necunoscut\n"),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(drop_and_check("root", false, "ZYN-NAV EROARE utilizator-necunoscut\n"),
                testing::ExitedWithCode(0), "");
}

TEST(PrivilegeDrop, TakesTheAccountAndItsEnvironment)
{
    if (geteuid() != 0 || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root and the account nobody";
    // HOME and USER start with root's values and LOGNAME is missing, so the drop has to replace as
    // well as add. The failing setuid(0) shows that root cannot be regained, and the single group
    // that root's supplementary groups are gone.
    EXPECT_EXIT(
        {
            g_setenv("HOME", "/root", TRUE);
            g_setenv("USER", "root", TRUE);
            g_unsetenv("LOGNAME");
            struct passwd *account = getpwnam("nobody");
            uid_t uid = account->pw_uid;
            gid_t gid = account->pw_gid;
            std::string home = account->pw_dir;
            std::string line = "ZYN-NAV UTILIZATOR " + std::to_string(uid) + "\n";
            bool ok;
            std::string said = drop_to("nobody", &ok);
            gid_t groups[4];
            int group_count = getgroups(4, groups);
            bool all = ok && said == line && getuid() == uid && geteuid() == uid && getgid() == gid
                       && getegid() == gid && setuid(0) != 0 && group_count == 1 && groups[0] == gid
                       && g_getenv("HOME") == home && g_str_equal(g_getenv("USER"), "nobody")
                       && g_str_equal(g_getenv("LOGNAME"), "nobody");
            _exit(all ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(PrivilegeDrop, NoteWhenNotRoot)
{
    if (geteuid() != 0 || !getpwnam("nobody"))
        GTEST_SKIP() << "needs root to become someone else first";
    // As root, setuid changes the real, effective and saved ids together, so the later request for
    // another account comes from an ordinary process.
    EXPECT_EXIT(
        {
            if (setuid(getpwnam("nobody")->pw_uid) != 0)
                _exit(2);
            drop_and_check("daemon", true, "ZYN-NAV UTILIZATOR deja-fara-root\n");
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
