// zyn-navigator: one browser run from the command line to the exit status.
// Start-up runs its steps in a fixed order; after it everything happens in
// main-loop callbacks; the teardown releases in a fixed order.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <glib-unix.h>
#include <wpe/webkit.h>

#include "commands/host-commands.h"
#include "file-io.h"
#include "hbbtv/hbbtv-bridge.h"
#include "host/host-messages.h"
#include "input/input-devices.h"
#include "options.h"
#include "platform/zyn-display.h"
#include "process/drawing-mode.h"
#include "process/jit-crash-file.h"
#include "process/jit-switches.h"
#include "process/privilege-drop.h"
#include "program/supervision.h"
#include "program/web-engine.h"
#include "run-state.h"
#include "screen/screen.h"
#include "unique-fd.h"
#include "web/site-zoom.h"

// Status 2 covers arguments that fail to parse and sizes that are not allowed; 1 covers the later
// start-up steps whose failure main checks.
enum {
    EXIT_START_FAILED = 1,
    EXIT_BAD_OPTIONS = 2,
};

// Not a seconds timer: GLib may shift those by up to a second, and the host
// watches the beat.
static constexpr guint heartbeat_interval_ms = 2000;

static void set_oom_score()
{
    // A value outside the kernel's range, such as 1001, leaves the score as it was; both limits
    // themselves are accepted.
    if (options.oom < -1000 || options.oom > 1000)
        return;
    unique_fd fd(open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC));
    if (!fd.is_valid())
        return;
    char text[16];
    int length = snprintf(text, sizeof text, "%d\n", options.oom);
    // Unchecked: the score is a hint to the kernel, not a condition of the run.
    write_all(fd.get(), text, static_cast<size_t>(length));
}

// GLib calls this from the main loop, not in signal context, so it may use ordinary functions.
static gboolean on_quit_signal(gpointer)
{
    quit_main_loop(0);
    return G_SOURCE_REMOVE;
}

static gboolean on_exit_timer(gpointer)
{
    send_to_host("IESIRE timp");
    quit_main_loop(0);
    return G_SOURCE_REMOVE;
}

static WPEDisplay *connect_display()
{
    g_autoptr(WPEDisplay) display = WPE_DISPLAY(g_object_new(ZYN_TYPE_DISPLAY, nullptr));
    g_autoptr(GError) error = nullptr;
    if (!wpe_display_connect(display, &error)) {
        write_stderr_line("ZYN-NAV EROARE afisaj %s\n", error ? error->message : "");
        return nullptr;
    }
    // Stealing the pointer passes the reference to the caller; otherwise the automatic cleanup
    // would release the connected display on return, as it does on the failure path.
    return static_cast<WPEDisplay *>(g_steal_pointer(&display));
}

// display is a copy of main's pointer, so clearing it here does not clear main's variable, which
// must not be used after this call.
static void tear_down(WPEDisplay *display)
{
    g_clear_object(&run.web_view);
    release_hbbtv_bridge();
    g_clear_object(&run.network_session);
    release_web_context();
    g_clear_object(&display);
    release_host_command_channel();
    // Has to run while the screen is still held, so before release_screen. A requested restart
    // skips it.
    if (options.hbbtv && !run.restart_requested)
        clear_screen();
    release_screen();
}

int main(int argc, char **argv)
{
    // Copied first because parse_options gets argc and argv by address and may change them.
    run.saved_arguments = g_strdupv(argv);

    g_autoptr(GError) error = nullptr;
    if (!parse_options(&argc, &argv, &error)) {
        write_stderr_line("%s\n", error->message);
        return EXIT_BAD_OPTIONS;
    }
    run.jit_off = options.fara_jit || jit_off_in_environment();
    prepare_jit_crash_file();
    apply_interpreter_fallback();
    set_jit_environment();
    take_start_address(argc, argv);
    if (!sizes_allowed()) {
        write_stderr_line("marimi nepermise\n");
        return EXIT_BAD_OPTIONS;
    }
    apply_border_options();
    if (options.hbbtv || options.marire_la_copiere)
        build_unpremultiply_table();
    set_oom_score();
    run.hidden = options.ascuns;
    // The framebuffer and the input devices are opened, and the OOM score is written, before
    // drop_privileges, while the process still has the rights it started with. Moved below it,
    // they could be refused.
    if (!open_framebuffer())
        return EXIT_START_FAILED;
    open_input_devices();
    if (!drop_privileges())
        return EXIT_START_FAILED;
    set_up_site_zooms();
    decide_drawing_mode();

    WPEDisplay *display = connect_display();
    if (!display)
        return EXIT_START_FAILED;
    if (!set_up_web_engine(display))
        return EXIT_START_FAILED;

    watch_input_devices();
    // A run that starts hidden leaves the devices ungrabbed, so that other programs reading them
    // still get the keys.
    if (!run.hidden)
        grab_input_devices(true);
    watch_host_commands();
    g_timeout_add(heartbeat_interval_ms, heartbeat_tick, nullptr);
    g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
    g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
    // Zero or a negative number of seconds means no time limit.
    if (options.iesire_dupa_s > 0)
        g_timeout_add_seconds(static_cast<guint>(options.iesire_dupa_s), on_exit_timer, nullptr);
    send_to_host("PORNIT");
    webkit_web_view_load_uri(run.web_view, run.start_address);

    // The null context is the default one, to which the timers and signal sources above are
    // attached; they are dispatched once this loop runs, and it returns only after something quits
    // it.
    run.main_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(run.main_loop);

    tear_down(display);
    finish_run();
}
