/*
 * Forks a child that loads the EGL library, tries to initialise a display and answers through its
 * exit status alone; the parent waits and turns that status into a reason word or nullptr. The
 * child tries the surfaceless display first and the default one after it. An alarm bounds the
 * child's time, which is why the parent can wait without a timeout of its own.
 */
#include "process/egl-probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unique-fd.h"

// Exit statuses of the probe child.
enum {
    PROBE_DISPLAY_READY = 0,
    PROBE_NO_LIBRARY = 2,
    PROBE_LIBRARY_INCOMPLETE = 3,
    PROBE_NO_DISPLAY = 4,
};

static constexpr unsigned probe_alarm_seconds = 5;

typedef EGLDisplay (*get_display_fn)(EGLNativeDisplayType);
typedef EGLBoolean (*initialize_fn)(EGLDisplay, EGLint *, EGLint *);
typedef EGLBoolean (*terminate_fn)(EGLDisplay);
typedef const char *(*query_string_fn)(EGLDisplay, EGLint);
typedef void *(*get_proc_address_fn)(const char *);
typedef EGLDisplay (*get_platform_display_fn)(EGLenum, void *, const EGLint *);

// A display without a window system first: receivers (and this machine)
// often have no display server, where the default display fails.
static bool surfaceless_display_ready(query_string_fn query_string,
                                      get_proc_address_fn get_proc_address,
                                      initialize_fn initialize, terminate_fn terminate)
{
    // These two are optional: without them the caller goes on to the default display instead of
    // reporting an incomplete library.
    if (!query_string || !get_proc_address)
        return false;
    // Asked without a display, EGL lists its client extensions, or returns null when it does not
    // support such a query.
    const char *extensions = query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || !strstr(extensions, "EGL_MESA_platform_surfaceless"))
        return false;
    auto get_platform_display =
        reinterpret_cast<get_platform_display_fn>(get_proc_address("eglGetPlatformDisplayEXT"));
    if (!get_platform_display)
        return false;
    EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, nullptr, nullptr);
    if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr))
        return false;
    terminate(display);
    return true;
}

[[noreturn]] static void run_probe_child(const char *library)
{
    // Library chatter must never reach the host protocol on standard output.
    if (unique_fd null_fd(open("/dev/null", O_WRONLY | O_CLOEXEC)); null_fd.is_valid()) {
        dup2(null_fd.get(), STDOUT_FILENO);
        dup2(null_fd.get(), STDERR_FILENO);
    }
    // The alarm must end a hung driver call whatever the parent did with it.
    signal(SIGALRM, SIG_DFL);
    // The signal mask is inherited across fork. With SIGALRM still blocked the alarm would stay
    // pending and the parent would wait on a hung child.
    sigset_t alarm_set;
    sigemptyset(&alarm_set);
    sigaddset(&alarm_set, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm_set, nullptr);
    alarm(probe_alarm_seconds);

    // RTLD_NOW resolves functions at load time, so a library with unresolved ones fails here and
    // not in the middle of a later call.
    void *handle = dlopen(library, RTLD_NOW);
    if (!handle)
        _exit(PROBE_NO_LIBRARY);
    auto get_display = reinterpret_cast<get_display_fn>(dlsym(handle, "eglGetDisplay"));
    auto initialize = reinterpret_cast<initialize_fn>(dlsym(handle, "eglInitialize"));
    auto terminate = reinterpret_cast<terminate_fn>(dlsym(handle, "eglTerminate"));
    auto query_string = reinterpret_cast<query_string_fn>(dlsym(handle, "eglQueryString"));
    auto get_proc_address =
        reinterpret_cast<get_proc_address_fn>(dlsym(handle, "eglGetProcAddress"));
    if (!get_display || !initialize || !terminate)
        _exit(PROBE_LIBRARY_INCOMPLETE);

    if (surfaceless_display_ready(query_string, get_proc_address, initialize, terminate))
        _exit(PROBE_DISPLAY_READY);

    EGLDisplay display = get_display(EGL_DEFAULT_DISPLAY);
    if (display != EGL_NO_DISPLAY && initialize(display, nullptr, nullptr)) {
        terminate(display);
        _exit(PROBE_DISPLAY_READY);
    }
    // _exit, here and above, skips the exit handlers and stream buffers that the child inherited
    // from the parent.
    _exit(PROBE_NO_DISPLAY);
}

static const char *reason_for_status(int status)
{
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case PROBE_DISPLAY_READY:
            return nullptr;
        case PROBE_NO_LIBRARY:
            return "fara-libEGL";
        case PROBE_LIBRARY_INCOMPLETE:
            return "libEGL-incomplet";
        // PROBE_NO_DISPLAY ends here, and so does any status outside the enum, such as 1 from a
        // library that calls exit itself.
        default:
            return "fara-ecran-EGL";
        }
    }
    // The child's own alarm kills it with SIGALRM, which reads as hung; another signal, such as
    // SIGSEGV, reads as crashed.
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "EGL-blocat" : "EGL-cazut";
    return "fara-proba";
}

const char *probe_egl(const char *library)
{
    // Anything still buffered would be written twice, once by the child.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0)
        return nullptr;
    if (child == 0)
        run_probe_child(library);

    int status;
    pid_t waited;
    // A signal handled in the parent can interrupt the wait. Without the retry that would be
    // reported as a failed probe and leave the child unreaped.
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return "fara-proba";
    return reason_for_status(status);
}
