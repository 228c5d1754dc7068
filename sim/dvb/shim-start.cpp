// The DVB stand-in's state, its request log, and its start in each process
// it is loaded into: the description read, the backing files made, the log
// opened.

#include "next-symbol.h"
#include "entry-points.h"
#include "shim.h"
#include "sim-clock.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dvbsim {

// Built before the start-up function below runs (both are load-time initialisers).
Shim shim __attribute__((init_priority(101)));
// The number of entries in shim.fds, kept atomic so that calls can test it for zero without the
// lock.
std::atomic<int> tracked_fds;
// Initialised statically, so it is usable before any constructor has run.
pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;
ShimEnv env;

int own_open(const char *path, int flags, mode_t mode)
{
    static int (*real)(const char *, int, ...);
    return next_symbol(real, own_offset_name("open", "open64"))(path, flags, mode);
}

// Bypasses untrack; meant for descriptors that have no entry in shim.fds.
int own_close(int fd)
{
    static int (*real)(int);
    return next_symbol(real, "close")(fd);
}

int fail_with(int error)
{
    errno = error;
    return -1;
}

// Writes microseconds since the start, the process id and the text. At 1.5 seconds, process 42
// logs a line beginning "1500000 42 ". The line goes out in a single write to a file opened with
// O_APPEND, so lines of several processes sharing the log stay whole.
void log_line(const char *format, va_list ap)
{
    if (shim.log_fd < 0)
        return;
    char line[1024];
    int64_t us = (simclock::now_ns() - shim.start_ns) / 1000;
    int n = snprintf(line, sizeof line, "%lld %d ", (long long)us, int(getpid()));
    // vsnprintf returns the length the text would have had, so a long one pushes n past the
    // buffer. A total of 2010 is cut to 1022, the newline takes index 1022 in place of the
    // terminator, and 1023 bytes are written.
    n += vsnprintf(line + n, sizeof line - n - 1, format, ap);
    if (n > int(sizeof line) - 2)
        n = int(sizeof line) - 2;
    line[n++] = '\n';
    ssize_t w = write(shim.log_fd, line, size_t(n));
    (void)w;
}

void log_event(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_line(format, ap);
    va_end(ap);
}

int64_t ShimEnv::now_us()
{
    return simclock::now_ns() / 1000;
}

// Must be called with model_lock held. The lock is released during the wait so that other threads
// can use the models, so their state may have changed by the time this returns.
void ShimEnv::sleep_us(int64_t us)
{
    // Fixed before unlocking, so the wait is measured from the call. The value never is tested
    // first and is not multiplied.
    int64_t deadline = us == never ? simclock::forever : simclock::now_ns() + us * 1000;
    pthread_mutex_unlock(&model_lock);
    simclock::wait_until(deadline);
    pthread_mutex_lock(&model_lock);
}

void ShimEnv::log(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_line(format, ap);
    va_end(ap);
}

namespace {

// The ok flag tells a file that could not be opened from an empty one. After a failed open errno
// is still set for the caller's message.
std::string read_text(const char *path, bool *ok)
{
    std::string text;
    int fd = own_open(path, O_RDONLY | O_CLOEXEC, 0);
    *ok = fd >= 0;
    if (fd < 0)
        return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    own_close(fd);
    return text;
}

// For "/tmp/a/b" it makes "/tmp", "/tmp/a" and "/tmp/a/b". The search starts at 1 to skip the
// leading slash, and results are ignored because most of these directories may already exist.
void make_dirs(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// Without O_TRUNC, so a file already there keeps its contents when another process starts.
void create_backing(const std::string &path)
{
    make_dirs(path.substr(0, path.rfind('/')));
    int fd = own_open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        own_close(fd);
}

// Uses write and _exit, so neither stdio nor the program's exit handlers are involved while it is
// still being loaded.
[[noreturn]] void give_up(const std::string &message)
{
    std::string line = "zyn-dvbsim: " + message + "\n";
    ssize_t w = write(2, line.data(), line.size());
    (void)w;
    _exit(90);
}

__attribute__((constructor)) void shim_start()
{
    simclock::Mode mode;
    double factor;
    const char *clock_text = getenv("ZYN_DVBSIM_CLOCK");
    if (!simclock::parse_mode(clock_text, &mode, &factor))
        give_up(std::string("bad ZYN_DVBSIM_CLOCK: ") + clock_text);
    // Started before the description is looked for, so the time calls have their clock even where
    // no device is emulated.
    simclock::start(mode, factor);
    shim.start_ns = simclock::now_ns();

    const char *description = getenv("ZYN_DVBSIM");
    if (!description || !*description)
        return;
    bool ok;
    std::string text = read_text(description, &ok);
    if (!ok)
        give_up(std::string(description) + ": " + strerror(errno));
    std::string err;
    if (!config_parse(text, &shim.cfg, &err))
        give_up(std::string(description) + ":" + err);

    const char *root = getenv("ZYN_DVBSIM_ROOT");
    if (root && *root) {
        shim.root = root;
    } else {
        // The default root lies beside the description: "/etc/dish.txt" gives "/etc/root", and
        // "dish.txt" gives "./root".
        std::string d = description;
        size_t slash = d.rfind('/');
        shim.root = (slash == std::string::npos ? std::string(".") : d.substr(0, slash)) + "/root";
    }
    // resolve appends paths that begin with a slash, and unmapped_target expects one right after
    // the root, so trailing slashes must go.
    while (shim.root.size() > 1 && shim.root.back() == '/')
        shim.root.pop_back();
    make_dirs(shim.root);
    for (const FrontendConfig &fe : shim.cfg.frontends)
        create_backing(shim.root + "/dev/dvb/adapter0/frontend" + std::to_string(fe.number));
    if (shim.cfg.hife.present)
        create_backing(shim.root + "/dev/hife");
    // realpath needs the directory to exist, hence after make_dirs. If it fails, root_canonical
    // stays empty and unmapped_target skips it.
    char canonical[PATH_MAX];
    if (realpath(shim.root.c_str(), canonical))
        shim.root_canonical = canonical;
    for (const FrontendConfig &fe : shim.cfg.frontends)
        frontend_init(&shim.devices[fe.number], &shim.cfg, &fe);
    shim.hife.cfg = &shim.cfg;

    const char *log = getenv("ZYN_DVBSIM_LOG");
    if (log && *log) {
        shim.log_fd = own_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (shim.log_fd < 0)
            give_up(std::string(log) + ": " + strerror(errno));
        // Keep the log clear of the low descriptor numbers a program expects to get.
        int high = fcntl(shim.log_fd, F_DUPFD_CLOEXEC, 500);
        // If no number from 500 up can be had, the log stays on its first descriptor.
        if (high >= 0) {
            own_close(shim.log_fd);
            shim.log_fd = high;
        }
    }
    // Set last, once the files, models and log are ready; resolve emulates nothing until then.
    shim.active = true;
    log_event("start clock=%s", simclock::mode_text());
}

} // namespace

} // namespace dvbsim

// For sibling stand-ins loaded into the same program (the tuner library):
// one line in this stand-in's request log, on its clock.
extern "C" __attribute__((visibility("default"))) void zyn_dvbsim_log(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    dvbsim::log_line(format, ap);
    va_end(ap);
}
