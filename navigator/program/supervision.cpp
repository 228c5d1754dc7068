/*
 * Decides what follows the end of the web process and closes every run. on_web_process_terminated
 * either ends the run or, under accelerated drawing, calls request_cpu_restart, which quits the
 * main loop with run.restart_requested set. finish_run later sees that flag, builds the new
 * command line, collects the children and replaces the process. Crashes with the JIT on are
 * counted through the crash file, which lets one run see what earlier ones recorded.
 */
#include "program/supervision.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "host/host-messages.h"
#include "options.h"
#include "process/engine-environment.h"
#include "process/jit-crash-file.h"
#include "run-state.h"

static constexpr gint64 reap_wait_us = G_USEC_PER_SEC;
static constexpr gulong reap_poll_us = 10000;
static constexpr int max_killed_children = 64;

// The mark keeps this run from counting twice and from forgiving its own crash at the end. The
// first count stops at 2: a stored 0 becomes 1, 1 becomes 2 and 2 stays 2. The second count is
// written back unchanged.
static void count_crash_with_jit()
{
    run.jit_crash_counted = true;
    jit_crash_counts counts = read_jit_crash_file();
    int first = MIN(counts.first + 1, 2);
    write_jit_crash_file(first, counts.second);
    send_to_hostf("JIT-REZERVA caderi %d", first);
}

void on_web_process_terminated(WebKitWebView *, WebKitWebProcessTerminationReason reason, gpointer)
{
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
        send_to_host("EROARE memorie");
        quit_main_loop(EXIT_WEB_PROCESS);
        return;
    }
    // An end requested through the API is no crash: it is neither counted nor answered with a
    // restart.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        send_to_host("EROARE proces-web");
        quit_main_loop(EXIT_WEB_PROCESS);
        return;
    }

    if (!run.jit_off)
        send_to_host(run.cpu_drawing ? "JIT-CADERE procesor" : "JIT-CADERE gl");
    // A crash under accelerated drawing is blamed on the drawing: the
    // restarted run counts its own crashes.
    if (!run.cpu_drawing) {
        request_cpu_restart("proces-web-cazut");
        return;
    }
    if (!run.jit_off && !run.jit_crash_counted)
        count_crash_with_jit();
    if (run.interpreter_fallback) {
        // It crashes without the JIT too: the JIT was not to blame.
        run.interpreter_fallback = false;
        write_jit_crash_file(0, 0);
        send_to_host("JIT-REZERVA anulata cade-si-fara-jit");
    }
    send_to_host("EROARE proces-web");
    quit_main_loop(EXIT_WEB_PROCESS);
}

// The prefix ends in a hyphen, so "--chenar-puls=rapid" matches while a longer word that merely
// begins with "--chenar" does not.
static bool is_border_option(const char *element)
{
    return g_str_equal(element, "--chenar") || g_str_has_prefix(element, "--chenar-");
}

gchar **build_restart_arguments()
{
    GPtrArray *list = g_ptr_array_new();
    gchar **saved = run.saved_arguments;
    int count = saved ? static_cast<int>(g_strv_length(saved)) : 0;
    if (count > 0)
        g_ptr_array_add(list, g_strdup(saved[0]));
    for (int i = 1; i < count; i++) {
        // Arguments go by position, so an option's value that happens to
        // equal the address stays, and a second address goes too.
        if (run.saved_positional && run.saved_positional[i])
            continue;
        const char *element = saved[i];
        if (is_border_option(element)) {
            // "--chenar-puls rapid" is two elements and the value has to go too, while
            // "--chenar-puls=rapid" is one. The bound covers an option that stands last without
            // its value.
            if (option_takes_next_element(element) && i + 1 < count)
                i++;
            continue;
        }
        g_ptr_array_add(list, g_strdup(element));
        // Another option's value is never taken for a border option.
        if (option_takes_next_element(element) && i + 1 < count)
            g_ptr_array_add(list, g_strdup(saved[++i]));
    }
    if (run.border_on)
        g_ptr_array_add(list, g_strdup("--chenar"));
    // Written even when the border is off, so that the new process starts with the current choices
    // and not those of the old command line.
    const char *border[][2] = {
        { "--chenar-culoare", border_colour_names[run.border_colour] },
        { "--chenar-forma", border_shape_names[run.border_shape] },
        { "--chenar-grosime", border_thickness_names[run.border_thickness] },
        { "--chenar-puls", border_pulse_names[run.border_pulse] },
    };
    for (auto &option : border) {
        g_ptr_array_add(list, g_strdup(option[0]));
        g_ptr_array_add(list, g_strdup(option[1]));
    }
    g_ptr_array_add(list, g_strdup("--cpu"));
    // After "--" the address can never be read as an option.
    g_ptr_array_add(list, g_strdup("--"));
    g_ptr_array_add(list, g_strdup(run.restart_address ? run.restart_address : run.start_address));
    // Both execv and g_strfreev need the closing null pointer.
    g_ptr_array_add(list, nullptr);
    return reinterpret_cast<gchar **>(g_ptr_array_free(list, FALSE));
}

// Parent process id from a "/proc/<pid>/stat" text; -1 when unreadable. The
// command name before it may hold blanks and ")", so the fields are read
// after the last ")".
static pid_t parent_in_stat(const char *text)
{
    // For "42 (a) b) S 7" the last ")" leaves " S 7", which gives state S and parent 7.
    const char *end = strrchr(text, ')');
    char state;
    int parent;
    if (!end || sscanf(end + 1, " %c %d", &state, &parent) != 2)
        return -1;
    return parent;
}

static int list_children(pid_t *children, int room)
{
    g_autoptr(GDir) proc = g_dir_open("/proc", 0, nullptr);
    if (!proc)
        return 0;
    int found = 0;
    pid_t self = getpid();
    while (const char *name = g_dir_read_name(proc)) {
        if (!*name || strspn(name, "0123456789") != strlen(name))
            continue;
        long pid = strtol(name, nullptr, 10);
        if (pid < 1 || pid > INT_MAX)
            continue;
        char path[64];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        g_autofree gchar *text = nullptr;
        // A process may end between the directory read and this one; it is then skipped.
        if (!g_file_get_contents(path, &text, nullptr, nullptr))
            continue;
        if (parent_in_stat(text) == self && found < room)
            children[found++] = static_cast<pid_t>(pid);
    }
    return found;
}

static void wait_for_child(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Polls without blocking until no child is left or the second is over. Any child of the process is
// collected, whoever started it.
void reap_children_before_restart()
{
    int reaped = 0;
    gint64 deadline = g_get_monotonic_time() + reap_wait_us;
    bool stragglers = false;
    for (;;) {
        pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid > 0) {
            reaped++;
            continue;
        }
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0) {
            // ECHILD means that no child is left; any other error leads to the kill as well.
            stragglers = errno != ECHILD;
            break;
        }
        if (g_get_monotonic_time() >= deadline) {
            stragglers = true;
            break;
        }
        g_usleep(reap_poll_us);
    }
    if (stragglers) {
        pid_t children[max_killed_children];
        int count = list_children(children, max_killed_children);
        // All are killed before the first wait, so that they end side by side. SIGKILL cannot be
        // caught or ignored, so the blocking waits come to an end.
        for (int i = 0; i < count; i++) {
            if (kill(children[i], SIGKILL) == 0)
                reaped++;
        }
        for (int i = 0; i < count; i++)
            wait_for_child(children[i]);
    }
    if (reaped > 0)
        write_stderr_line("zyn-navigator: %d procese culese inainte de repornirea pe procesor\n",
                          reaped);
}

// A clean end with the JIT on and nothing counted: one earlier crash is
// forgiven; two stay (the next start runs the interpreter).
static void forgive_single_crash()
{
    if (run.exit_code != 0 || run.restart_requested || run.jit_off || run.jit_crash_counted)
        return;
    jit_crash_counts counts = read_jit_crash_file();
    if (counts.first == 1)
        write_jit_crash_file(0, counts.second);
}

// Returns only when execv fails; finish_run then goes on to "OPRIT" with the status set here.
// Children are collected first because they would stay children of the new program, which keeps
// the process id. The flush is needed because a successful execv discards unwritten stdio buffers.
static void re_execute()
{
    gchar **arguments = build_restart_arguments();
    reap_children_before_restart();
    send_to_host("REPORNIRE procesor");
    fflush(stderr);
    restore_engine_environment();
    // This path names the running binary itself, so neither argv[0], PATH nor the working
    // directory matters.
    execv("/proc/self/exe", arguments);
    send_to_host("EROARE repornire");
    g_strfreev(arguments);
    run.exit_code = EXIT_WEB_PROCESS;
}

void finish_run()
{
    forgive_single_crash();
    if (run.restart_requested)
        re_execute();
    send_to_host("OPRIT");
    g_clear_pointer(&run.saved_arguments, g_strfreev);
    g_clear_pointer(&run.saved_positional, g_free);
    g_clear_pointer(&run.restart_address, g_free);
    exit(run.exit_code);
}
