// The DVB stand-in's clock as the program sees it: the time calls read the
// stand-in's clock and wait on it, each name in the time records of its own
// entry point (the templates below), and poll waits on the emulated
// frontends and real descriptors alike.
#pragma once

#include "shim.h"
#include "sim-clock.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <poll.h>

#pragma GCC visibility push(hidden)

namespace dvbsim {

// Time records of either kind of entry point.
template <typename Timespec>
int64_t timespec_ns(const Timespec *ts)
{
    return int64_t(ts->tv_sec) * 1000000000 + ts->tv_nsec;
}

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
    tv->tv_sec = decltype(tv->tv_sec)(ns / 1000000000);
    tv->tv_usec = decltype(tv->tv_usec)(ns % 1000000000 / 1000);
    return tv->tv_sec == ns / 1000000000;
}

// Whether ZYN_DVBSIM_CLOCK replaced the real clock.
bool clock_emulated();
bool clock_is_monotonic(clockid_t id);
bool clock_is_realtime(clockid_t id);
// The stand-in's clock after ns more nanoseconds; forever for a negative ns.
int64_t deadline_after(int64_t ns);
int sleep_ns(int64_t ns);
// poll and ppoll over any mix of emulated frontends and real descriptors.
int poll_any(pollfd *fds, nfds_t n, int64_t timeout_ns, const sigset_t *mask);

// A thread started through pthread_create, counted while it runs.
struct ThreadStart {
    void *(*fn)(void *);
    void *arg;
};

void *thread_trampoline(void *start);

// The time calls with several names: each name passes its own records and
// the C library's function of its own name to one of these.

template <typename Timespec>
int ppoll_any(pollfd *fds, nfds_t n, const Timespec *timeout, const sigset_t *mask,
              int (*real)(pollfd *, nfds_t, const Timespec *, const sigset_t *))
{
    if (!clock_emulated() && tracked_fds.load() == 0)
        return real(fds, n, timeout, mask);
    if (timeout && !valid_timespec(timeout))
        return fail_with(EINVAL);
    return poll_any(fds, n, timeout ? timespec_ns(timeout) : -1, mask);
}

template <typename Timespec>
int clock_gettime_any(clockid_t id, Timespec *ts, int (*real)(clockid_t, Timespec *))
{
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
    if (rem)
        *rem = Timespec{};
    return sleep_ns(ns);
}

template <typename Timespec>
int clock_nanosleep_any(clockid_t id, int flags, const Timespec *req, Timespec *rem,
                        int (*real)(clockid_t, int, const Timespec *, Timespec *))
{
    if (!clock_emulated() || !(clock_is_monotonic(id) || clock_is_realtime(id)))
        return real(id, flags, req, rem);
    if (!valid_timespec(req))
        return EINVAL;
    int64_t ns = timespec_ns(req);
    if (flags & TIMER_ABSTIME)
        ns -= clock_is_monotonic(id) ? simclock::now_ns() : simclock::realtime_ns();
    if (rem && !(flags & TIMER_ABSTIME))
        *rem = Timespec{};
    if (ns > 0)
        sleep_ns(ns);
    return 0;
}

template <typename Timespec>
int sigtimedwait_any(const sigset_t *set, siginfo_t *info, const Timespec *timeout,
                     int (*real)(const sigset_t *, siginfo_t *, const Timespec *))
{
    if (!clock_emulated() || !timeout)
        return real(set, info, timeout);
    if (!valid_timespec(timeout))
        return fail_with(EINVAL);
    int result = -1, error = EAGAIN;
    auto take_signal = [&]() -> bool {
        const Timespec zero{};
        int r = real(set, info, &zero);
        if (r > 0) {
            result = r;
            return true;
        }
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

} // namespace dvbsim

#pragma GCC visibility pop
