// Stand-in for the receiver's DVB driver modules, preloaded into a program.
// Emulated device nodes and driver files live under a root directory; the
// frontends answer their requests from the model in frontend-model.cpp.
// README.md beside this file describes the interface.

#include "entry-points.h"
#include "frontend-model.h"
#include "hife-model.h"
#include "ioctl-variants.h"
#include "next-symbol.h"
#include "open-variants.h"
#include "sim-clock.h"
#include "sim-config.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using namespace dvbsim;

namespace {

// Interposes C library calls for files, descriptors, polling, time and threads, so that a program
// can run against simulated tuners and, if asked, a simulated clock. A path goes through resolve,
// which swaps an emulated name for a file under the root; opening a frontend or hife node also
// records the descriptor in shim.fds, where later ioctl, poll, dup and close calls find it and
// reach the device model. Where neither an emulated path, a recorded descriptor nor an emulated
// clock is involved, the real function gets the call unchanged. One non-recursive mutex,
// model_lock, guards the descriptor tables and the models, and is let go while a model sleeps.
// shim_start has to finish first: paths are mapped only once it sets shim.active as its last act
// of setup.
enum class Kind { None, Frontend, FrontendMissing, Hife, HifeMissing, File };

// What a path stands for. The frontend number is set only for frontend paths, and backing holds
// the real file's name whenever kind is not None, even for the two Missing kinds.
struct Resolved {
    Kind kind = Kind::None;
    int frontend = -1;
    std::string backing;
};

// What is remembered for an open descriptor. Only frontends and hife nodes get an entry; other
// emulated files are plain descriptors on their backing file. The flags are those of the open
// call, so the access mode here decides whether closing the descriptor gives up a writer.
struct FdEntry {
    Kind kind = Kind::Frontend;
    int frontend = -1;
    int flags = 0;
};

struct Shim {
    // Stays false when no description is given. Every path then resolves to None, though the clock
    // may still be emulated.
    bool active = false;
    SimConfig cfg;
    // The root as configured, used to build backing names, and its realpath form, used to
    // recognise link targets. The second stays empty if realpath fails.
    std::string root, root_canonical;
    // Indexed by frontend number, which is why resolve accepts only 0 to 7.
    FrontendDevice devices[8];
    HifeDriver hife;
    std::map<int, HifeUnit> hife_units;   // by descriptor
    std::map<int, FdEntry> fds;
    int log_fd = -1;
    int64_t start_ns = 0;
};

// Built before the start-up function below runs (both are load-time initialisers).
Shim shim __attribute__((init_priority(101)));
std::atomic<int> tracked_fds;   // lets poll skip the model when nothing is emulated
// Not recursive: is_tracked, untrack and track_copy take it themselves and must not be called with
// it held. log_line takes no lock and may be called either way.
pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;

// Real functions, reached past this library: those of the calls with a single
// name, and the stand-in's own open and ppoll, named for this file's records.
// A call with several names keeps one for each name beside its entry point.
int (*real_open)(const char *, int, ...);
FILE *(*real_fdopen)(int, const char *);
int (*real_close)(int);
int (*real_access)(const char *, int);
int (*real_faccessat)(int, const char *, int, int);
int (*real_eaccess)(const char *, int);
int (*real_statx)(int, const char *, int, unsigned, struct statx *);
ssize_t (*real_readlink)(const char *, char *, size_t);
ssize_t (*real_readlinkat)(int, const char *, char *, size_t);
int (*real_dup)(int);
int (*real_dup2)(int, int);
int (*real_dup3)(int, int, int);
int (*real_fcntl)(int, int, ...);
int (*real_poll)(pollfd *, nfds_t, int);
int (*real_ppoll)(pollfd *, nfds_t, const timespec *, const sigset_t *);
int (*real_usleep)(useconds_t);
unsigned (*real_sleep)(unsigned);
int (*real_pthread_create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

// Opens a file by its real name, past the interposed open. The name is chosen to suit the off_t
// size this file is built with.
int own_open(const char *path, int flags, mode_t mode)
{
    return next_symbol(real_open, own_offset_name("open", "open64"))(path, flags, mode);
}

// Builds one record of microseconds since start, process id and text, and hands it to a single
// write. As the log is opened with O_APPEND, lines from several processes sharing it are added
// whole at its end. The write may change errno, so callers log first and set errno afterwards.
void log_line(const char *format, va_list ap)
{
    if (shim.log_fd < 0)
        return;
    char line[1024];
    int64_t us = (simclock::now_ns() - shim.start_ns) / 1000;
    // The prefix goes in first and n then counts on from it. The space offered to vsnprintf is one
    // byte short of what remains, which keeps room for the newline.
    int n = snprintf(line, sizeof line, "%lld %d ", (long long)us, int(getpid()));
    n += vsnprintf(line + n, sizeof line - n - 1, format, ap);
    // vsnprintf returns the length the text would have had, so a long message pushes n past the
    // buffer. It is cut to 1022, the newline lands at index 1022 over the terminator, and 1023
    // bytes are written.
    if (n > int(sizeof line) - 2)
        n = int(sizeof line) - 2;
    line[n++] = '\n';
    ssize_t w = write(shim.log_fd, line, size_t(n));
    (void)w;
}

void log_event(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_event(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_line(format, ap);
    va_end(ap);
}

// The model's view of time and waiting; waits let go of the model's lock.
class ShimEnv : public SimEnv {
public:
    int64_t now_us() override { return simclock::now_ns() / 1000; }
    // Must be called with model_lock held, and returns with it held. Other threads can use the
    // model during the wait, so model code has to expect device state to have changed when this
    // returns.
    void sleep_us(int64_t us) override
    {
        // never is INT64_MAX and would overflow when multiplied by 1000, so it is turned into the
        // clock's own endless deadline first.
        int64_t deadline = us == never ? simclock::forever : simclock::now_ns() + us * 1000;
        pthread_mutex_unlock(&model_lock);
        simclock::wait_until(deadline);
        pthread_mutex_lock(&model_lock);
    }
    void log(const char *format, ...) override
    {
        va_list ap;
        va_start(ap, format);
        log_line(format, ap);
        va_end(ap);
    }
};

ShimEnv env;

// Holds model_lock for a scope, so that early returns release it too. A return through fail_with
// is fine inside it, as unlocking a pthread mutex leaves errno alone.
class ModelLock {
public:
    ModelLock() { pthread_mutex_lock(&model_lock); }
    ~ModelLock() { pthread_mutex_unlock(&model_lock); }
};

// True for the prefix itself or something below it. With prefix /dev/dvb, the path
// /dev/dvb/adapter0 matches but /dev/dvbx does not, because the next character must be a slash or
// the end.
bool under(const char *path, const char *prefix)
{
    size_t n = strlen(prefix);
    return strncmp(path, prefix, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// The names taken over from the real system. The comparison is textual, so the path has to be
// spelled in this form; links and dot segments are not followed.
bool virtual_path(const char *path)
{
    return under(path, "/dev/dvb") || under(path, "/dev/hife") || under(path, "/proc/stb") ||
           under(path, "/proc/msp") || under(path, "/proc/bus/nim_sockets");
}

// Classifies a path and names its backing file, without touching the file system. Null, unmapped
// paths and calls made before start-up has finished give None, which tells the caller to use the
// real function with its own arguments.
Resolved resolve(const char *path)
{
    Resolved r;
    if (!shim.active || !path || !virtual_path(path))
        return r;
    r.backing = shim.root + path;
    int number = -1, end = 0;
    // The count stored by %n shows where the number ended. For /dev/dvb/adapter0/frontend0 it is
    // 27, the end of the string; for frontend0x a character is left over, and the path is treated
    // as an ordinary emulated file.
    if (sscanf(path, "/dev/dvb/adapter0/frontend%d%n", &number, &end) == 1 && path[end] == '\0') {
        // The range test comes first because the number later indexes shim.devices.
        bool known = number >= 0 && number < 8 && shim.cfg.frontend(number);
        r.kind = known ? Kind::Frontend : Kind::FrontendMissing;
        r.frontend = number;
    } else if (strcmp(path, "/dev/hife") == 0) {
        r.kind = shim.cfg.hife.present ? Kind::Hife : Kind::HifeMissing;
    } else {
        r.kind = Kind::File;
    }
    return r;
}

// Finds the first configured denial that names exactly this path and covers a requested direction.
// The first match in configuration order supplies the error; null means access is not denied.
const Denial *denial_for(const char *path, bool read, bool write)
{
    for (const Denial &d : shim.cfg.denials) {
        if (d.path == path && ((read && d.read) || (write && d.write)))
            return &d;
    }
    return nullptr;
}

const char *access_text(int flags)
{
    switch (flags & O_ACCMODE) {
    case O_RDONLY:
        return "ro";
    case O_WRONLY:
        return "wo";
    }
    return "rw";
}

// Gives a failure in the C library's form, -1 with errno set. Call it last, since logging or
// closing before the return could overwrite errno.
int fail_with(int error)
{
    errno = error;
    return -1;
}

// Opens the backing file to obtain a genuine descriptor number, then ties it to the device model.
// The lock is held throughout, so the fault check, the writer count and the table entry form one
// step for other threads.
int open_frontend(const Resolved &r, int flags)
{
    ModelLock hold;
    FrontendDevice &dev = shim.devices[r.frontend];
    // The model reports errors as negative errno values; the sign is turned here so that zero
    // still means no fault.
    int error = -frontend_fault(&dev, &env, "open");
    if (error) {
        log_event("open fe=%d access=%s error=%s", r.frontend, access_text(flags), errno_name(error));
        return fail_with(error);
    }
    // Creation and truncation flags are dropped: opening a device node must neither make a file
    // nor empty the backing one.
    int fd = own_open(r.backing.c_str(), flags & ~(O_CREAT | O_EXCL | O_TRUNC), 0);
    if (fd < 0) {
        error = errno;
        log_event("open fe=%d access=%s error=%s", r.frontend, access_text(flags), errno_name(error));
        return fail_with(error);
    }
    bool writer = (flags & O_ACCMODE) != O_RDONLY;
    // One writer at a time across processes, as the driver allows.
    if (writer && flock(fd, LOCK_EX | LOCK_NB) < 0) {
        next_symbol(real_close, "close")(fd);
        log_event("open fe=%d access=%s error=EBUSY", r.frontend, access_text(flags));
        return fail_with(EBUSY);
    }
    if (writer)
        dev.writers++;
    shim.fds[fd] = FdEntry{ Kind::Frontend, r.frontend, flags };
    tracked_fds++;
    log_event("open fe=%d fd=%d access=%s nonblock=%d", r.frontend, fd, access_text(flags),
              (flags & O_NONBLOCK) ? 1 : 0);
    return fd;
}

// Opens an emulated path that resolve has classified. Frontends branch off early and are not
// subject to the denial list. For other files O_TRUNC is kept, so a "w" open empties an existing
// file but fails with ENOENT if there is none.
int open_virtual(const Resolved &r, const char *path, int flags, mode_t mode)
{
    int acc = flags & O_ACCMODE;
    bool reading = acc != O_WRONLY, writing = acc != O_RDONLY;
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (r.kind == Kind::Frontend)
        return open_frontend(r, flags);
    const char *what = reading && writing ? "rw" : writing ? "w" : "r";
    if (const Denial *d = denial_for(path, reading, writing)) {
        log_event("file path=%s access=%s result=%s", path, what, errno_name(d->error));
        return fail_with(d->error);
    }
    // Driver files and device nodes are never created by opening them.
    int fd = own_open(r.backing.c_str(), flags & ~(O_CREAT | O_EXCL), mode);
    // Saved at once, because the log write and the bookkeeping below may change errno before the
    // caller sees it.
    int error = errno;
    log_event("file path=%s access=%s result=%s", path, what, fd < 0 ? errno_name(error) : "ok");
    if (fd >= 0 && r.kind == Kind::Hife) {
        ModelLock hold;
        shim.fds[fd] = FdEntry{ Kind::Hife, -1, flags };
        // Each open of the hife node starts with fresh per-descriptor state.
        shim.hife_units[fd] = HifeUnit();
        tracked_fds++;
    }
    errno = error;
    return fd;
}

// Shared body of the open variants. The real function passed in is the one of the caller's own
// name, so paths that are not emulated keep that variant's behaviour; a null path also goes there.
int open_any(const char *path, int flags, mode_t mode, open_fn real)
{
    Resolved r = resolve(path);
    if (r.kind != Kind::None)
        return open_virtual(r, path, flags, mode);
    return real(path, flags, mode);
}

using openat_fn = int (*)(int, const char *, int, ...);

int openat_any(int dirfd, const char *path, int flags, mode_t mode, openat_fn real)
{
    // Only absolute paths are matched against the emulated names. A relative one is passed on with
    // its dirfd.
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    if (r.kind != Kind::None)
        return open_virtual(r, path, flags, mode);
    return real(dirfd, path, flags, mode);
}

// Translates an fopen mode to open flags, or -1 if the first letter is not r, w or a. For example
// "r+e" gives O_RDWR | O_CLOEXEC, and "w+" gives O_RDWR | O_CREAT | O_TRUNC. Letters without a
// meaning here, such as b, are skipped.
int fopen_flags(const char *mode)
{
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        return -1;
    }
    // Stops at a comma, because glibc allows ",ccs=charset" there and the letters of a charset
    // name must not be read as flags.
    for (const char *m = mode + 1; *m && *m != ','; m++) {
        if (*m == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*m == 'e')
            flags |= O_CLOEXEC;
        else if (*m == 'x')
            flags |= O_EXCL;
    }
    return flags;
}

// Opens emulated paths through open_virtual, so that denials, logging and descriptor tracking
// apply to stdio as well, and then wraps the descriptor in a stream.
FILE *fopen_any(const char *path, const char *mode, FILE *(*real)(const char *, const char *))
{
    Resolved r = resolve(path);
    if (r.kind == Kind::None)
        return real(path, mode);
    int flags = fopen_flags(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = open_virtual(r, path, flags, 0666);
    if (fd < 0)
        return nullptr;
    FILE *f = next_symbol(real_fdopen, "fdopen")(fd, mode);
    if (!f) {
        int error = errno;
        // This is the interposed close, which also drops the table entry that open_virtual may
        // have made. errno from fdopen is kept across it.
        close(fd);
        errno = error;
    }
    return f;
}

// The checks made before the backing file is asked: a node absent from the configuration, then the
// denial list. With mode F_OK neither direction is requested, so a denied file still tests as
// existing.
int access_check(const Resolved &r, const char *path, int mode)
{
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (const Denial *d = denial_for(path, mode & R_OK, mode & W_OK))
        return fail_with(d->error);
    return 0;
}

// Looks a descriptor up and copies its entry out, so that the caller can use it after the lock is
// released. The counter is read first without the lock, which keeps calls cheap while nothing
// emulated is open. out may be null.
bool is_tracked(int fd, FdEntry *out)
{
    if (fd < 0 || tracked_fds.load() == 0)
        return false;
    ModelLock hold;
    auto it = shim.fds.find(fd);
    if (it == shim.fds.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

// Forgets a descriptor that is being closed; the last writer of a frontend
// powers its LNB down.
void untrack(int fd)
{
    if (fd < 0 || tracked_fds.load() == 0)
        return;
    ModelLock hold;
    auto it = shim.fds.find(fd);
    if (it == shim.fds.end())
        return;
    FdEntry e = it->second;
    shim.fds.erase(it);
    tracked_fds--;
    if (e.kind == Kind::Hife)
        shim.hife_units.erase(fd);
    if (e.kind != Kind::Frontend)
        return;
    log_event("close fe=%d fd=%d", e.frontend, fd);
    FrontendDevice &dev = shim.devices[e.frontend];
    // Writers are counted per descriptor, not per open. After one writing open and one dup the
    // count is 2; the first close leaves 1 and the device keeps its state, and the second reaches
    // 0 and releases it. Read-only descriptors do not count.
    if ((e.flags & O_ACCMODE) != O_RDONLY && --dev.writers == 0)
        frontend_release(&dev, &env);
}

// Records a duplicate made by dup, dup2, dup3 or fcntl. A failed duplication arrives as a negative
// number and is ignored, as is a source that is not tracked.
void track_copy(int from, int to)
{
    FdEntry e;
    if (to < 0 || !is_tracked(from, &e))
        return;
    ModelLock hold;
    // The counter follows the number of map entries, so it grows only when the key is new.
    if (!shim.fds.count(to))
        tracked_fds++;
    shim.fds[to] = e;
    // The copy starts with the source's current hife state; from then on each descriptor has its
    // own.
    if (e.kind == Kind::Hife)
        shim.hife_units[to] = shim.hife_units[from];
    // A duplicate of a writer counts as another writer, to balance the decrement that untrack
    // makes when it is closed.
    if (e.kind == Kind::Frontend && (e.flags & O_ACCMODE) != O_RDONLY)
        shim.devices[e.frontend].writers++;
}

// The part of a link target that names an emulated path, or null.
const char *unmapped_target(const char *target)
{
    // The canonical root is tried first because links under /proc/self/fd hold absolute resolved
    // names, which a root such as ./root would not match. Given root /tmp/sim/root, the target
    // /tmp/sim/root/dev/dvb/adapter0/frontend0 yields /dev/dvb/adapter0/frontend0. The result
    // points into target and lives only as long as it.
    for (const std::string *root : { &shim.root_canonical, &shim.root }) {
        if (root->empty())
            continue;
        std::string_view t(target);
        size_t pos = t.rfind(*root);
        while (pos != std::string_view::npos) {
            const char *rest = target + pos + root->size();
            if (*rest == '/' && virtual_path(rest))
                return rest;
            // At position 0 there is nothing further left to search, and pos - 1 would wrap round
            // to npos and start again from the end, looping for ever.
            if (pos == 0)
                break;
            pos = t.rfind(*root, pos - 1);
        }
    }
    return nullptr;
}

// Finishes a readlink: passes errors through, puts the emulated name in place of a backing name,
// and copies to the caller. Like readlink itself it cuts to size and adds no terminator. The
// target buffer needs room for one byte beyond n.
ssize_t shown_link(ssize_t n, char *target, char *buf, size_t size)
{
    if (n < 0)
        return n;
    target[n] = '\0';
    const char *shown = shim.active ? unmapped_target(target) : nullptr;
    if (!shown)
        shown = target;
    size_t len = std::min(strlen(shown), size);
    memcpy(buf, shown, len);
    return ssize_t(len);
}

// Time records of either kind of entry point.
template <typename Timespec>
int64_t timespec_ns(const Timespec *ts)
{
    return int64_t(ts->tv_sec) * 1000000000 + ts->tv_nsec;
}

// The conditions under which the kernel accepts a time record; callers answer EINVAL otherwise.
// Null counts as invalid, so calls where null means no timeout test for that beforehand.
template <typename Timespec>
bool valid_timespec(const Timespec *ts)
{
    return ts && ts->tv_sec >= 0 && ts->tv_nsec >= 0 && ts->tv_nsec < 1000000000;
}

// False where the seconds do not fit the record (a classic one past 2038).
template <typename Timespec>
bool set_timespec(Timespec *ts, int64_t ns)
{
    ts->tv_sec = decltype(ts->tv_sec)(ns / 1000000000);
    ts->tv_nsec = decltype(ts->tv_nsec)(ns % 1000000000);
    return ts->tv_sec == ns / 1000000000;
}

template <typename Timeval>
bool set_timeval(Timeval *tv, int64_t ns)
{
    // The casts go to the record's own field types, and the comparison at the end shows whether
    // the seconds survived. 1,234,567,890 ns becomes 1 s and 234,567 us, the last 890 ns being
    // dropped.
    tv->tv_sec = decltype(tv->tv_sec)(ns / 1000000000);
    tv->tv_usec = decltype(tv->tv_usec)(ns % 1000000000 / 1000);
    return tv->tv_sec == ns / 1000000000;
}

// Turns a duration into a point on the emulated clock. A negative duration means no limit, as with
// poll, and a sum too large for the type is held at forever instead of overflowing. Zero gives a
// deadline that has already come.
int64_t deadline_after(int64_t ns)
{
    if (ns < 0)
        return simclock::forever;
    int64_t now = simclock::now_ns();
    return ns > simclock::forever - now ? simclock::forever : now + ns;
}

// These ids all read the same emulated clock, so differences between them, such as time spent
// suspended, do not show.
bool clock_is_monotonic(clockid_t id)
{
    return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

bool clock_is_realtime(clockid_t id)
{
    // CLOCK_TAI is answered with the same value as CLOCK_REALTIME, without the leap-second offset.
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

bool clock_emulated()
{
    return simclock::mode() != simclock::Mode::Real;
}

// poll and ppoll over any mix of emulated frontends and real descriptors.
int poll_any(pollfd *fds, nfds_t n, int64_t timeout_ns, const sigset_t *mask)
{
    bool any_frontend = false, any_real = false;
    // A second array for the kernel, in which emulated frontends are masked out. The caller's fd
    // fields are left as they were, as poll requires.
    std::vector<pollfd> real(fds, fds + n);
    std::vector<FdEntry> entries(n);
    for (nfds_t i = 0; i < n; i++) {
        fds[i].revents = 0;
        if (is_tracked(fds[i].fd, &entries[i]) && entries[i].kind == Kind::Frontend) {
            any_frontend = true;
            // poll ignores negative descriptors and reports no events for them, so the indexes of
            // both arrays stay in step.
            real[i].fd = -1;
        } else {
            // A tracked hife descriptor lands here too and is polled as the plain backing file it
            // is.
            entries[i].kind = Kind::None;
            any_real = any_real || fds[i].fd >= 0;
        }
    }
    // With no frontend in the set and the real clock running, the kernel can do the whole job,
    // including applying the signal mask atomically with the wait.
    if (!any_frontend && !clock_emulated()) {
        timespec ts = { time_t(timeout_ns / 1000000000), long(timeout_ns % 1000000000) };
        return next_symbol(real_ppoll, own_time_name("ppoll", "__ppoll64"))(fds, n, timeout_ns < 0 ? nullptr : &ts,
                                                                            mask);
    }
    sigset_t old;
    // In the emulated wait the mask is put on for the whole loop and taken off on the single way
    // out below, errors included.
    if (mask)
        pthread_sigmask(SIG_SETMASK, mask, &old);
    int64_t deadline = deadline_after(timeout_ns);
    int result = 0, error = 0;
    // Asks the kernel about the real descriptors without blocking. It returns true when waiting
    // should end, which covers errors as well as events; an interrupted call counts as nothing
    // ready.
    auto poll_real = [&]() -> bool {
        if (!any_real)
            return false;
        int r = next_symbol(real_poll, "poll")(real.data(), n, 0);
        if (r < 0 && errno != EINTR) {
            error = errno;
            return true;
        }
        return r > 0;
    };
    for (;;) {
        int64_t next_change = never;
        int ready = 0;
        // The return value is not needed here: the loop below counts ready entries over both
        // kinds, taking real ones from the revents just filled in.
        poll_real();
        if (error)
            break;
        {
            ModelLock hold;
            for (nfds_t i = 0; i < n; i++) {
                if (entries[i].kind == Kind::None) {
                    fds[i].revents = real[i].revents;
                    ready += fds[i].revents != 0;
                    continue;
                }
                int64_t next;
                FrontendDevice &dev = shim.devices[entries[i].frontend];
                short mask_bits = POLLIN | POLLRDNORM | POLLPRI;
                // Besides readiness the model gives the time of its next change, in microseconds.
                // The earliest over all frontends bounds the sleep.
                bool readable = frontend_readable(&dev, &env, &next);
                // Only the input and priority bits that the caller asked for are reported, so a
                // readable frontend polled for POLLOUT alone does not count as ready.
                fds[i].revents = readable ? short(mask_bits & (fds[i].events | POLLERR | POLLHUP)) : 0;
                ready += fds[i].revents != 0;
                next_change = std::min(next_change, next);
            }
        }
        if (ready) {
            result = ready;
            break;
        }
        // Tested after readiness, so a zero timeout still makes one full check before giving 0.
        if (simclock::now_ns() >= deadline)
            break;
        // The model speaks microseconds and the clock nanoseconds: a change at 1,500,000 us is
        // waited for until 1,500,000,000 ns. never is replaced first, as multiplying it would
        // overflow.
        int64_t until = std::min(deadline, next_change == never ? simclock::forever : next_change * 1000);
        // A model change has a known time but a real descriptor may become ready at any moment, so
        // its check is passed into the wait. Without real descriptors the wait can run straight to
        // its deadline.
        if (any_real)
            simclock::wait_until(until, poll_real);
        else
            simclock::wait_until(until);
        if (error)
            break;
    }
    if (mask)
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (error) {
        errno = error;
        return -1;
    }
    return result;
}

// Waits on the emulated clock and reports success. A negative argument would wait for ever, so
// callers that compute a difference must rule that out.
int sleep_ns(int64_t ns)
{
    simclock::wait_until(deadline_after(ns));
    return 0;
}

// Reads a whole file through the real open and close, leaving the descriptor table out of it. ok
// tells whether the file could be opened, and errno then still holds the reason for a failure.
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
    next_symbol(real_close, "close")(fd);
    return text;
}

// Makes each parent in turn and then the directory itself: /a/b gives /a, then /a/b. The search
// starts at index 1 to pass over a leading slash. Errors are ignored, since existing directories
// are the usual case.
void make_dirs(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

void create_backing(const std::string &path)
{
    make_dirs(path.substr(0, path.rfind('/')));
    int fd = own_open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        next_symbol(real_close, "close")(fd);
}

// Ends the process before the program's main starts. _exit skips exit handlers and static
// destructors, which may belong to libraries that are not fully set up at load time.
[[noreturn]] void give_up(const std::string &message)
{
    std::string line = "zyn-dvbsim: " + message + "\n";
    ssize_t w = write(2, line.data(), line.size());
    (void)w;
    _exit(90);
}

// Runs when the library is loaded. The clock is started before the description is looked for, so
// time can be emulated without any devices. A bad setting ends the program here instead of letting
// it run on the real system.
__attribute__((constructor)) void shim_start()
{
    simclock::Mode mode;
    double factor;
    const char *clock_text = getenv("ZYN_DVBSIM_CLOCK");
    if (!simclock::parse_mode(clock_text, &mode, &factor))
        give_up(std::string("bad ZYN_DVBSIM_CLOCK: ") + clock_text);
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
        std::string d = description;
        size_t slash = d.rfind('/');
        // The root defaults to a directory beside the description: /tmp/a/sim.conf gives
        // /tmp/a/root, and a bare sim.conf gives ./root.
        shim.root = (slash == std::string::npos ? std::string(".") : d.substr(0, slash)) + "/root";
    }
    // Emulated paths begin with a slash, and unmapped_target expects one right after the root, so
    // a trailing slash would stop link targets from being recognised.
    while (shim.root.size() > 1 && shim.root.back() == '/')
        shim.root.pop_back();
    make_dirs(shim.root);
    for (const FrontendConfig &fe : shim.cfg.frontends)
        create_backing(shim.root + "/dev/dvb/adapter0/frontend" + std::to_string(fe.number));
    if (shim.cfg.hife.present)
        create_backing(shim.root + "/dev/hife");
    char canonical[PATH_MAX];
    // realpath needs an existing directory, so this comes after make_dirs.
    if (realpath(shim.root.c_str(), canonical))
        shim.root_canonical = canonical;
    // The devices and the hife driver are handed addresses inside shim.cfg, so the configuration
    // must already be complete and must not be replaced or resized later.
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
        // If no high number is available, the log simply stays on the descriptor it has.
        if (high >= 0) {
            next_symbol(real_close, "close")(shim.log_fd);
            shim.log_fd = high;
        }
    }
    // Set last: until now resolve returned None for everything, so the opens made during start-up
    // were not taken for the program's own.
    shim.active = true;
    log_event("start clock=%s", simclock::mode_text());
}

// Carries the thread's real function and argument through the single pointer that pthread_create
// passes on. It is allocated by the creator and deleted by the new thread.
struct ThreadStart {
    void *(*fn)(void *);
    void *arg;
};

// Tells the clock that a thread is gone. Being a destructor, it also runs when the thread leaves
// through pthread_exit or cancellation, since glibc unwinds the stack for both.
struct ThreadEnd {
    ~ThreadEnd() { simclock::thread_ended(); }
};

void *thread_trampoline(void *p)
{
    // Copied and freed before the thread's function runs, so nothing leaks if that function never
    // returns here.
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    ThreadEnd end;
    return start.fn(start.arg);
}

// The calls with several names: each name passes its own records and the C
// library's function of its own name to one of these.

using stat_fn = int (*)(const char *, void *);
using fstatat_fn = int (*)(int, const char *, void *, int);
using fcntl_fn = int (*)(int, int, ...);

// stat and lstat; the buffer goes to real untouched.
int stat_any(const char *path, void *st, stat_fn real)
{
    Resolved r = resolve(path);
    // A node absent from the configuration is reported missing even if a file of that name exists
    // under the root.
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    return real(r.kind == Kind::None ? path : r.backing.c_str(), st);
}

int fstatat_any(int dirfd, const char *path, void *st, int flags, fstatat_fn real)
{
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (r.kind == Kind::None)
        return real(dirfd, path, st, flags);
    // The backing name may be relative, as with ./root, and is meant from the working directory,
    // so AT_FDCWD replaces the caller's dirfd.
    return real(AT_FDCWD, r.backing.c_str(), st, flags);
}

// Sends a request to the model that owns the descriptor. The models return a negative errno value
// on failure, which becomes -1 with errno; other results pass through as they are.
int ioctl_any(int fd, unsigned long request, void *arg, ioctl_fn real)
{
    FdEntry e;
    if (!is_tracked(fd, &e))
        return real(fd, request, arg);
    if (e.kind == Kind::Hife) {
        ModelLock hold;
        int r = hife_ioctl(&shim.hife, &shim.hife_units[fd], shim.devices, &env, fd, request, arg);
        return r < 0 ? fail_with(-r) : r;
    }
    // The descriptor's flags now, as fcntl may have changed O_NONBLOCK.
    int flags = next_symbol(real_fcntl, "fcntl")(fd, F_GETFL);
    // If the flags cannot be read, those given at open serve instead.
    if (flags < 0)
        flags = e.flags;
    ModelLock hold;
    int r = frontend_ioctl(&shim.devices[e.frontend], &env, request, arg, flags);
    if (r < 0)
        return fail_with(-r);
    return r;
}

int fcntl_any(int fd, int cmd, void *arg, fcntl_fn real)
{
    int r = real(fd, cmd, arg);
    // These two commands make a new descriptor, so it is registered as dup would do. For a failed
    // call r is -1 and track_copy does nothing.
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)
        track_copy(fd, r);
    return r;
}

template <typename Timespec>
int ppoll_any(pollfd *fds, nfds_t n, const Timespec *timeout, const sigset_t *mask,
              int (*real)(pollfd *, nfds_t, const Timespec *, const sigset_t *))
{
    // With nothing emulated the caller's record goes on untouched, in the layout that the real
    // function of the same name expects.
    if (!clock_emulated() && tracked_fds.load() == 0)
        return real(fds, n, timeout, mask);
    if (timeout && !valid_timespec(timeout))
        return fail_with(EINVAL);
    // From here on time is plain nanoseconds, so both record layouts share poll_any. A null
    // timeout becomes -1, no limit.
    return poll_any(fds, n, timeout ? timespec_ns(timeout) : -1, mask);
}

template <typename Timespec>
int clock_gettime_any(clockid_t id, Timespec *ts, int (*real)(clockid_t, Timespec *))
{
    // Other ids, such as the CPU-time clocks, are not emulated and keep their real values.
    if (!clock_emulated() || !(clock_is_monotonic(id) || clock_is_realtime(id)))
        return real(id, ts);
    int64_t ns = clock_is_monotonic(id) ? simclock::now_ns() : simclock::realtime_ns();
    return set_timespec(ts, ns) ? 0 : fail_with(EOVERFLOW);
}

template <typename Timeval>
int gettimeofday_any(Timeval *tv, void *tz, int (*real)(Timeval *, void *))
{
    if (!clock_emulated())
        return real(tv, tz);
    return set_timeval(tv, simclock::realtime_ns()) ? 0 : fail_with(EOVERFLOW);
}

template <typename Time>
Time time_any(Time *out, Time (*real)(Time *))
{
    if (!clock_emulated())
        return real(out);
    int64_t seconds = simclock::realtime_ns() / 1000000000;
    // Checks that the seconds fit the caller's type before out is written, so an overflow leaves
    // it untouched.
    if (Time(seconds) != seconds) {
        errno = EOVERFLOW;
        return Time(-1);
    }
    if (out)
        *out = Time(seconds);
    return Time(seconds);
}

template <typename Timespec>
int nanosleep_any(const Timespec *req, Timespec *rem, int (*real)(const Timespec *, Timespec *))
{
    if (!clock_emulated())
        return real(req, rem);
    if (!valid_timespec(req))
        return fail_with(EINVAL);
    int64_t ns = timespec_ns(req);   // read before rem, which may be the same record
    // The emulated sleep runs to its end, so nothing is left to report.
    if (rem)
        *rem = Timespec{};
    return sleep_ns(ns);
}

// Unlike nanosleep, this call returns the error number itself and leaves errno alone, hence the
// bare EINVAL.
template <typename Timespec>
int clock_nanosleep_any(clockid_t id, int flags, const Timespec *req, Timespec *rem,
                        int (*real)(clockid_t, int, const Timespec *, Timespec *))
{
    if (!clock_emulated() || !(clock_is_monotonic(id) || clock_is_realtime(id)))
        return real(id, flags, req, rem);
    if (!valid_timespec(req))
        return EINVAL;
    int64_t ns = timespec_ns(req);
    // An absolute target is reduced to a duration on the clock it was given for, because the wait
    // runs on the monotonic one.
    if (flags & TIMER_ABSTIME)
        ns -= clock_is_monotonic(id) ? simclock::now_ns() : simclock::realtime_ns();
    if (rem && !(flags & TIMER_ABSTIME))
        *rem = Timespec{};
    // A target already past gives a negative duration: 5 s wanted at 7 s makes -2 s.
    // deadline_after would take that as no limit, so the sleep is skipped.
    if (ns > 0)
        sleep_ns(ns);
    return 0;
}

// Waits for a signal on emulated time by asking the real function with a zero timeout whenever the
// wait checks its condition. Without a timeout there is no time to emulate, and the real call
// blocks by itself.
template <typename Timespec>
int sigtimedwait_any(const sigset_t *set, siginfo_t *info, const Timespec *timeout,
                     int (*real)(const sigset_t *, siginfo_t *, const Timespec *))
{
    if (!clock_emulated() || !timeout)
        return real(set, info, timeout);
    if (!valid_timespec(timeout))
        return fail_with(EINVAL);
    // The starting values are the answer for a timeout: no signal and EAGAIN.
    int result = -1, error = EAGAIN;
    auto take_signal = [&]() -> bool {
        const Timespec zero{};
        int r = real(set, info, &zero);
        if (r > 0) {
            result = r;
            return true;
        }
        // EAGAIN and EINTR only mean that no signal from the set was pending yet, so the wait goes
        // on; any other error ends it.
        if (errno != EAGAIN && errno != EINTR) {
            error = errno;
            return true;
        }
        return false;
    };
    simclock::wait_until(deadline_after(timespec_ns(timeout)), take_signal);
    if (result > 0)
        return result;
    return fail_with(error);
}

} // namespace

// Every name of a call with several: the classic one, the one with 64-bit
// offsets and, where time_t was 32 bits, the one with 64-bit time (open and
// ioctl have theirs in open-variants.h and ioctl-variants.h).
extern "C" {

// The functions have names of their own here and get their exported symbol from the asm label. The
// system headers may redirect one name of a pair to the other, depending on the offset and time
// sizes of the build, and defining them directly could then clash.
int openat_classic(int dirfd, const char *path, int flags, ...) __asm__("openat");
int openat_large(int dirfd, const char *path, int flags, ...) __asm__("openat64");
// The names with _2 or _chk are what glibc's headers call in programs built with _FORTIFY_SOURCE,
// so they need entry points too.
int openat_classic_checked(int dirfd, const char *path, int flags) __asm__("__openat_2");
int openat_large_checked(int dirfd, const char *path, int flags) __asm__("__openat64_2");
FILE *fopen_classic(const char *path, const char *mode) __asm__("fopen");
FILE *fopen_large(const char *path, const char *mode) __asm__("fopen64");
// The buffer is a void pointer because its layout depends on the name called. Only the real
// function of that same name fills it in.
int stat_classic(const char *path, void *st) __asm__("stat");
int stat_large(const char *path, void *st) __asm__("stat64");
int lstat_classic(const char *path, void *st) __asm__("lstat");
int lstat_large(const char *path, void *st) __asm__("lstat64");
int fstatat_classic(int dirfd, const char *path, void *st, int flags) __asm__("fstatat");
int fstatat_large(int dirfd, const char *path, void *st, int flags) __asm__("fstatat64");
int fcntl_classic(int fd, int cmd, ...) __asm__("fcntl");
int fcntl_large(int fd, int cmd, ...) __asm__("fcntl64");
int ppoll_classic(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask) __asm__("ppoll");
int ppoll_classic_checked(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask,
                          size_t fdslen) __asm__("__ppoll_chk");
int clock_gettime_classic(clockid_t id, classic_timespec *ts) __asm__("clock_gettime");
int gettimeofday_classic(classic_timeval *tv, void *tz) __asm__("gettimeofday");
long time_classic(long *out) __asm__("time");
int nanosleep_classic(const classic_timespec *req, classic_timespec *rem) __asm__("nanosleep");
int clock_nanosleep_classic(clockid_t id, int flags, const classic_timespec *req,
                            classic_timespec *rem) __asm__("clock_nanosleep");
int sigtimedwait_classic(const sigset_t *set, siginfo_t *info, const classic_timespec *timeout) __asm__("sigtimedwait");
#ifdef SIM_TIME64_NAMES
int stat_time64(const char *path, void *st) __asm__("__stat64_time64");
int lstat_time64(const char *path, void *st) __asm__("__lstat64_time64");
int fstatat_time64(int dirfd, const char *path, void *st, int flags) __asm__("__fstatat64_time64");
int fcntl_time64(int fd, int cmd, ...) __asm__("__fcntl_time64");
int ppoll_time64(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask) __asm__("__ppoll64");
int ppoll_time64_checked(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask,
                         size_t fdslen) __asm__("__ppoll64_chk");
int clock_gettime_time64(clockid_t id, time64_timespec *ts) __asm__("__clock_gettime64");
int gettimeofday_time64(time64_timeval *tv, void *tz) __asm__("__gettimeofday64");
int64_t time_time64(int64_t *out) __asm__("__time64");
int nanosleep_time64(const time64_timespec *req, time64_timespec *rem) __asm__("__nanosleep64");
int clock_nanosleep_time64(clockid_t id, int flags, const time64_timespec *req,
                           time64_timespec *rem) __asm__("__clock_nanosleep_time64");
int sigtimedwait_time64(const sigset_t *set, siginfo_t *info,
                        const time64_timespec *timeout) __asm__("__sigtimedwait64");
#endif

int openat_classic(int dirfd, const char *path, int flags, ...)
{
    static openat_fn real;
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode_argument(flags, ap);
    va_end(ap);
    return openat_any(dirfd, path, flags, mode, next_symbol(real, "openat"));
}

int openat_large(int dirfd, const char *path, int flags, ...)
{
    static openat_fn real;
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode_argument(flags, ap);
    va_end(ap);
    return openat_any(dirfd, path, flags, mode, next_symbol(real, "openat64"));
}

int openat_classic_checked(int dirfd, const char *path, int flags)
{
    static openat_fn real;
    // The checked form has no mode argument because it is meant for opens that do not create a
    // file. It goes on to the plain openat with mode 0.
    return openat_any(dirfd, path, flags, 0, next_symbol(real, "openat"));
}

int openat_large_checked(int dirfd, const char *path, int flags)
{
    static openat_fn real;
    return openat_any(dirfd, path, flags, 0, next_symbol(real, "openat64"));
}

FILE *fopen_classic(const char *path, const char *mode)
{
    static FILE *(*real)(const char *, const char *);
    return fopen_any(path, mode, next_symbol(real, "fopen"));
}

FILE *fopen_large(const char *path, const char *mode)
{
    static FILE *(*real)(const char *, const char *);
    return fopen_any(path, mode, next_symbol(real, "fopen64"));
}

int access(const char *path, int mode)
{
    Resolved r = resolve(path);
    if (r.kind == Kind::None)
        return next_symbol(real_access, "access")(path, mode);
    // Denials are decided first; the real call on the backing file then answers for existence and
    // its actual permissions.
    if (access_check(r, path, mode) < 0)
        return -1;
    return next_symbol(real_access, "access")(r.backing.c_str(), mode);
}

int faccessat(int dirfd, const char *path, int mode, int flags)
{
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    if (r.kind == Kind::None)
        return next_symbol(real_faccessat, "faccessat")(dirfd, path, mode, flags);
    if (access_check(r, path, mode) < 0)
        return -1;
    return next_symbol(real_faccessat, "faccessat")(AT_FDCWD, r.backing.c_str(), mode, flags);
}

int eaccess(const char *path, int mode)
{
    Resolved r = resolve(path);
    if (r.kind == Kind::None)
        return next_symbol(real_eaccess, "eaccess")(path, mode);
    if (access_check(r, path, mode) < 0)
        return -1;
    return next_symbol(real_eaccess, "eaccess")(r.backing.c_str(), mode);
}

// The GNU C library offers this as a synonym of eaccess, so both give the same answers.
int euidaccess(const char *path, int mode)
{
    return eaccess(path, mode);
}

int stat_classic(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "stat"));
}

int stat_large(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "stat64"));
}

int lstat_classic(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "lstat"));
}

int lstat_large(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "lstat64"));
}

int fstatat_classic(int dirfd, const char *path, void *st, int flags)
{
    static fstatat_fn real;
    return fstatat_any(dirfd, path, st, flags, next_symbol(real, "fstatat"));
}

int fstatat_large(int dirfd, const char *path, void *st, int flags)
{
    static fstatat_fn real;
    return fstatat_any(dirfd, path, st, flags, next_symbol(real, "fstatat64"));
}

int statx(int dirfd, const char *path, int flags, unsigned mask, struct statx *st)
{
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (r.kind == Kind::None)
        return next_symbol(real_statx, "statx")(dirfd, path, flags, mask, st);
    return next_symbol(real_statx, "statx")(AT_FDCWD, r.backing.c_str(), flags, mask, st);
}

// The link's own path is not mapped; the target it yields is. A program that reads /proc/self/fd/N
// for an emulated node therefore sees the device name instead of the file under the root.
ssize_t readlink(const char *path, char *buf, size_t size)
{
    char target[PATH_MAX + 1];
    // The full target is read into a local buffer first, since a small caller buffer could cut the
    // name before the part that identifies it. The extra byte leaves room for the terminator.
    ssize_t n = next_symbol(real_readlink, "readlink")(path, target, PATH_MAX);
    return shown_link(n, target, buf, size);
}

ssize_t readlinkat(int dirfd, const char *path, char *buf, size_t size)
{
    char target[PATH_MAX + 1];
    ssize_t n = next_symbol(real_readlinkat, "readlinkat")(dirfd, path, target, PATH_MAX);
    return shown_link(n, target, buf, size);
}

ssize_t __readlink_chk(const char *path, char *buf, size_t size, size_t buflen)
{
    // The checked forms end the program if the claimed size exceeds the buffer, as glibc's own do.
    if (size > buflen)
        abort();
    return readlink(path, buf, size);
}

ssize_t __readlinkat_chk(int dirfd, const char *path, char *buf, size_t size, size_t buflen)
{
    if (size > buflen)
        abort();
    return readlinkat(dirfd, path, buf, size);
}

int close(int fd)
{
    // Comes before the real close: afterwards the number is free, another thread's open could
    // receive it at once, and its new entry would be the one removed.
    untrack(fd);
    return next_symbol(real_close, "close")(fd);
}

int dup(int fd)
{
    int r = next_symbol(real_dup, "dup")(fd);
    track_copy(fd, r);
    return r;
}

int dup2(int fd, int to)
{
    // dup2 onto the same number changes nothing, so its entry must stay. Otherwise the kernel
    // closes the old target itself, without passing through close, and its entry has to be dropped
    // here.
    if (fd != to)
        untrack(to);
    int r = next_symbol(real_dup2, "dup2")(fd, to);
    if (fd != to)
        track_copy(fd, r);
    return r;
}

int dup3(int fd, int to, int flags)
{
    untrack(to);
    int r = next_symbol(real_dup3, "dup3")(fd, to, flags);
    track_copy(fd, r);
    return r;
}

int fcntl_classic(int fd, int cmd, ...)
{
    static fcntl_fn real;
    va_list ap;
    va_start(ap, cmd);
    // The argument is fetched as a pointer whatever the command is, and handed to the real fcntl
    // the same way.
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_any(fd, cmd, arg, next_symbol(real, "fcntl"));
}

int fcntl_large(int fd, int cmd, ...)
{
    static fcntl_fn real;
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_any(fd, cmd, arg, next_symbol(real, "fcntl64"));
}

int poll(pollfd *fds, nfds_t n, int timeout)
{
    if (!clock_emulated() && tracked_fds.load() == 0)
        return next_symbol(real_poll, "poll")(fds, n, timeout);
    // Milliseconds become nanoseconds, so 250 gives 250,000,000; the cast comes first to keep the
    // product in 64 bits. Any negative timeout means no limit.
    return poll_any(fds, n, timeout < 0 ? -1 : int64_t(timeout) * 1000000, nullptr);
}

int __poll_chk(pollfd *fds, nfds_t n, int timeout, size_t fdslen)
{
    // fdslen is the buffer's size in bytes: with 8-byte records, 80 bytes hold 10 entries, and a
    // count of 11 aborts.
    if (fdslen / sizeof *fds < n)
        abort();
    return poll(fds, n, timeout);
}

int ppoll_classic(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask)
{
    static int (*real)(pollfd *, nfds_t, const classic_timespec *, const sigset_t *);
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "ppoll"));
}

int ppoll_classic_checked(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask, size_t fdslen)
{
    static int (*real)(pollfd *, nfds_t, const classic_timespec *, const sigset_t *);
    if (fdslen / sizeof *fds < n)
        abort();
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "ppoll"));
}

int clock_gettime_classic(clockid_t id, classic_timespec *ts)
{
    static int (*real)(clockid_t, classic_timespec *);
    return clock_gettime_any(id, ts, next_symbol(real, "clock_gettime"));
}

int gettimeofday_classic(classic_timeval *tv, void *tz)
{
    static int (*real)(classic_timeval *, void *);
    return gettimeofday_any(tv, tz, next_symbol(real, "gettimeofday"));
}

long time_classic(long *out)
{
    static long (*real)(long *);
    return time_any(out, next_symbol(real, "time"));
}

int nanosleep_classic(const classic_timespec *req, classic_timespec *rem)
{
    static int (*real)(const classic_timespec *, classic_timespec *);
    return nanosleep_any(req, rem, next_symbol(real, "nanosleep"));
}

int clock_nanosleep_classic(clockid_t id, int flags, const classic_timespec *req, classic_timespec *rem)
{
    static int (*real)(clockid_t, int, const classic_timespec *, classic_timespec *);
    return clock_nanosleep_any(id, flags, req, rem, next_symbol(real, "clock_nanosleep"));
}

int sigtimedwait_classic(const sigset_t *set, siginfo_t *info, const classic_timespec *timeout)
{
    static int (*real)(const sigset_t *, siginfo_t *, const classic_timespec *);
    return sigtimedwait_any(set, info, timeout, next_symbol(real, "sigtimedwait"));
}

#ifdef SIM_TIME64_NAMES
int stat_time64(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "__stat64_time64"));
}

int lstat_time64(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "__lstat64_time64"));
}

int fstatat_time64(int dirfd, const char *path, void *st, int flags)
{
    static fstatat_fn real;
    return fstatat_any(dirfd, path, st, flags, next_symbol(real, "__fstatat64_time64"));
}

int fcntl_time64(int fd, int cmd, ...)
{
    static fcntl_fn real;
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_any(fd, cmd, arg, next_symbol(real, "__fcntl_time64"));
}

int ppoll_time64(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask)
{
    static int (*real)(pollfd *, nfds_t, const time64_timespec *, const sigset_t *);
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "__ppoll64"));
}

int ppoll_time64_checked(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask, size_t fdslen)
{
    static int (*real)(pollfd *, nfds_t, const time64_timespec *, const sigset_t *);
    if (fdslen / sizeof *fds < n)
        abort();
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "__ppoll64"));
}

int clock_gettime_time64(clockid_t id, time64_timespec *ts)
{
    static int (*real)(clockid_t, time64_timespec *);
    return clock_gettime_any(id, ts, next_symbol(real, "__clock_gettime64"));
}

int gettimeofday_time64(time64_timeval *tv, void *tz)
{
    static int (*real)(time64_timeval *, void *);
    return gettimeofday_any(tv, tz, next_symbol(real, "__gettimeofday64"));
}

int64_t time_time64(int64_t *out)
{
    static int64_t (*real)(int64_t *);
    return time_any(out, next_symbol(real, "__time64"));
}

int nanosleep_time64(const time64_timespec *req, time64_timespec *rem)
{
    static int (*real)(const time64_timespec *, time64_timespec *);
    return nanosleep_any(req, rem, next_symbol(real, "__nanosleep64"));
}

int clock_nanosleep_time64(clockid_t id, int flags, const time64_timespec *req, time64_timespec *rem)
{
    static int (*real)(clockid_t, int, const time64_timespec *, time64_timespec *);
    return clock_nanosleep_any(id, flags, req, rem, next_symbol(real, "__clock_nanosleep_time64"));
}

int sigtimedwait_time64(const sigset_t *set, siginfo_t *info, const time64_timespec *timeout)
{
    static int (*real)(const sigset_t *, siginfo_t *, const time64_timespec *);
    return sigtimedwait_any(set, info, timeout, next_symbol(real, "__sigtimedwait64"));
}
#endif

int usleep(useconds_t us)
{
    if (!clock_emulated())
        return next_symbol(real_usleep, "usleep")(us);
    // Widened before multiplying, since a 32-bit product would wrap for sleeps beyond about 4.29
    // s.
    return sleep_ns(int64_t(us) * 1000);
}

unsigned sleep(unsigned seconds)
{
    if (!clock_emulated())
        return next_symbol(real_sleep, "sleep")(seconds);
    sleep_ns(int64_t(seconds) * 1000000000);
    // The emulated sleep is never cut short, so no seconds are left over.
    return 0;
}

// For sibling stand-ins loaded into the same program (the tuner library):
// one line in this stand-in's request log, on its clock.
__attribute__((visibility("default"))) void zyn_dvbsim_log(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_line(format, ap);
    va_end(ap);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*fn)(void *), void *arg)
{
    auto real = next_symbol(real_pthread_create, "pthread_create");
    auto *start = new ThreadStart{ fn, arg };
    // Announced before the thread exists, so that the clock knows of it before it can run or end.
    // If creation fails, the announcement is taken back below.
    simclock::thread_created();
    int r = real(thread, attr, thread_trampoline, start);
    if (r != 0) {
        // The trampoline did not run, so the record still belongs to this function.
        delete start;
        simclock::thread_not_created();
    }
    return r;
}

} // extern "C"
