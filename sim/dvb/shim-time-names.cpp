// The names under which the DVB stand-in catches the time calls: each name
// of a call with several (the classic one and, where time_t was 32 bits, the
// one with 64-bit time) reads and writes the time records of its own entry
// point, and calls the C library's function of its own name while the clock
// is the real one.

#include "entry-points.h"
#include "next-symbol.h"
#include "shim-time.h"

#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The C library's functions of the calls with a single name.
int (*real_poll)(pollfd *, nfds_t, int);
int (*real_usleep)(useconds_t);
unsigned (*real_sleep)(unsigned);
int (*real_pthread_create)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

} // namespace

using namespace dvbsim;

extern "C" {

// The asm label sets the exported symbol while the C++ name stays distinct, so this definition can
// take the name "ppoll" without clashing with the header's declaration, whose record type may
// differ.
int ppoll_classic(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask) __asm__("ppoll");
int ppoll_classic_checked(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask,
                          size_t fdslen) __asm__("__ppoll_chk");
int clock_gettime_classic(clockid_t id, classic_timespec *ts) __asm__("clock_gettime");
int gettimeofday_classic(classic_timeval *tv, void *tz) __asm__("gettimeofday");
classic_time_t time_classic(classic_time_t *out) __asm__("time");
int nanosleep_classic(const classic_timespec *req, classic_timespec *rem) __asm__("nanosleep");
int clock_nanosleep_classic(clockid_t id, int flags, const classic_timespec *req,
                            classic_timespec *rem) __asm__("clock_nanosleep");
int sigtimedwait_classic(const sigset_t *set, siginfo_t *info, const classic_timespec *timeout) __asm__("sigtimedwait");
#ifdef SIM_TIME64_NAMES
// Symbols that programs built with 64-bit time reach for on targets whose classic time_t has 32
// bits. Both sets are exported side by side, as one process can hold code built either way.
int ppoll_time64(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask) __asm__("__ppoll64");
int ppoll_time64_checked(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask,
                         size_t fdslen) __asm__("__ppoll64_chk");
int clock_gettime_time64(clockid_t id, time64_timespec *ts) __asm__("__clock_gettime64");
int gettimeofday_time64(time64_timeval *tv, void *tz) __asm__("__gettimeofday64");
time64_time_t time_time64(time64_time_t *out) __asm__("__time64");
int nanosleep_time64(const time64_timespec *req, time64_timespec *rem) __asm__("__nanosleep64");
int clock_nanosleep_time64(clockid_t id, int flags, const time64_timespec *req,
                           time64_timespec *rem) __asm__("__clock_nanosleep_time64");
int sigtimedwait_time64(const sigset_t *set, siginfo_t *info,
                        const time64_timespec *timeout) __asm__("__sigtimedwait64");
#endif

// Goes straight to the C library only if the clock is real and no emulated descriptor is open. A
// tracked descriptor needs poll_any even on the real clock, since its backing file is a regular
// file, which always polls as ready and says nothing of the model's events.
int poll(pollfd *fds, nfds_t n, int timeout)
{
    if (!clock_emulated() && tracked_fds.load() == 0)
        return next_symbol(real_poll, "poll")(fds, n, timeout);
    // Milliseconds become nanoseconds, 250 giving 250000000, and any negative timeout becomes -1
    // for no limit. The cast comes before the multiplication because a 32-bit int would overflow
    // from 2148 ms on.
    return poll_any(fds, n, timeout < 0 ? -1 : int64_t(timeout) * 1000000, nullptr);
}

// The name that fortified builds call, with the size of the caller's array in bytes. With pollfd
// at 8 bytes, an fdslen of 16 holds two entries, so n = 3 aborts before anything past the array is
// touched.
int __poll_chk(pollfd *fds, nfds_t n, int timeout, size_t fdslen)
{
    if (fdslen / sizeof *fds < n)
        abort();
    return poll(fds, n, timeout);
}

// The function looked up must take the same record as this entry point, because ppoll_any receives
// both together. Each wrapper therefore keeps its own typed pointer.
int ppoll_classic(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask)
{
    static int (*real)(pollfd *, nfds_t, const classic_timespec *, const sigset_t *);
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "ppoll"));
}

// The length is checked here, so the unchecked "ppoll" serves as the real function.
int ppoll_classic_checked(pollfd *fds, nfds_t n, const classic_timespec *timeout, const sigset_t *mask, size_t fdslen)
{
    static int (*real)(pollfd *, nfds_t, const classic_timespec *, const sigset_t *);
    if (fdslen / sizeof *fds < n)
        abort();
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "ppoll"));
}

// ts and the real function must agree on the width of the record: a mismatch would fill the wrong
// bytes of the caller's structure.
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

// The return type changes width along with the record, so this call too needs one entry point for
// each size of time.
classic_time_t time_classic(classic_time_t *out)
{
    static classic_time_t (*real)(classic_time_t *);
    return time_any(out, next_symbol(real, "time"));
}

int nanosleep_classic(const classic_timespec *req, classic_timespec *rem)
{
    static int (*real)(const classic_timespec *, classic_timespec *);
    return nanosleep_any(req, rem, next_symbol(real, "nanosleep"));
}

// With TIMER_ABSTIME in flags, req is a point in time on clock id and not a duration, so all the
// arguments are handed on together.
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
int ppoll_time64(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask)
{
    static int (*real)(pollfd *, nfds_t, const time64_timespec *, const sigset_t *);
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "__ppoll64"));
}

// Same bounds check as the classic form, then the 64-bit "__ppoll64" as the real function.
int ppoll_time64_checked(pollfd *fds, nfds_t n, const time64_timespec *timeout, const sigset_t *mask, size_t fdslen)
{
    static int (*real)(pollfd *, nfds_t, const time64_timespec *, const sigset_t *);
    if (fdslen / sizeof *fds < n)
        abort();
    return ppoll_any(fds, n, timeout, mask, next_symbol(real, "__ppoll64"));
}

// Looks up "__clock_gettime64" and not the classic name, which would write 32-bit fields into a
// 64-bit record.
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

time64_time_t time_time64(time64_time_t *out)
{
    static time64_time_t (*real)(time64_time_t *);
    return time_any(out, next_symbol(real, "__time64"));
}

int nanosleep_time64(const time64_timespec *req, time64_timespec *rem)
{
    static int (*real)(const time64_timespec *, time64_timespec *);
    return nanosleep_any(req, rem, next_symbol(real, "__nanosleep64"));
}

// The library's 64-bit names follow no single pattern: this one ends in "_time64", while
// nanosleep's is "__nanosleep64". The string looked up has to match the asm label of the
// declaration exactly.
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

// Only the clock matters here, as no descriptor is involved. The value is widened before scaling:
// 5000000 microseconds are 5000000000 ns, more than 32 bits hold.
int usleep(useconds_t us)
{
    if (!clock_emulated())
        return next_symbol(real_usleep, "usleep")(us);
    return sleep_ns(int64_t(us) * 1000);
}

unsigned sleep(unsigned seconds)
{
    if (!clock_emulated())
        return next_symbol(real_sleep, "sleep")(seconds);
    // Widened first for the same reason, since 5 seconds already exceed 32 bits in nanoseconds.
    sleep_ns(int64_t(seconds) * 1000000000);
    return 0;
}

// Starts the thread in thread_trampoline, with the program's function and argument packed in a
// ThreadStart. As with the C library's function, an error comes back as the return value and not
// through errno.
int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*fn)(void *), void *arg)
{
    auto real = next_symbol(real_pthread_create, "pthread_create");
    // On the heap because the new thread may read it after this call has returned. Once creation
    // succeeds it is no longer touched here.
    auto *start = new ThreadStart{ fn, arg };
    // Announced before the thread exists, because it may run before real returns and the clock
    // must already have counted it.
    simclock::thread_created();
    int r = real(thread, attr, thread_trampoline, start);
    // No thread will run, so both the start record and the announcement are taken back here.
    if (r != 0) {
        delete start;
        simclock::thread_not_created();
    }
    return r;
}

} // extern "C"
