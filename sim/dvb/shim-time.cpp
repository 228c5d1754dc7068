// The DVB stand-in's waits: sleeps and polls on its clock, and the threads
// that virtual time counts.

#include "shim-time.h"

#include "entry-points.h"
#include "next-symbol.h"

#include <algorithm>
#include <vector>

namespace dvbsim {

// Comparing against forever - now keeps the sum from overflowing: a wait too long to represent
// becomes forever instead of wrapping to a time in the past.
int64_t deadline_after(int64_t ns)
{
    if (ns < 0)
        return simclock::forever;
    int64_t now = simclock::now_ns();
    return ns > simclock::forever - now ? simclock::forever : now + ns;
}

bool clock_is_monotonic(clockid_t id)
{
    return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_RAW || id == CLOCK_MONOTONIC_COARSE || id == CLOCK_BOOTTIME;
}

bool clock_is_realtime(clockid_t id)
{
    return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI;
}

bool clock_emulated()
{
    return simclock::mode() != simclock::Mode::Real;
}

// Emulated frontends are asked through the model and the other descriptors through a zero-timeout
// poll, in turns, with a clock wait between rounds until something is ready, an error occurs or
// the deadline passes. A negative timeout_ns waits without limit.
int poll_any(pollfd *fds, nfds_t n, int64_t timeout_ns, const sigset_t *mask)
{
    bool any_frontend = false, any_real = false;
    std::vector<pollfd> real(fds, fds + n);
    std::vector<FdEntry> entries(n);
    for (nfds_t i = 0; i < n; i++) {
        fds[i].revents = 0;
        if (is_tracked(fds[i].fd, &entries[i]) && entries[i].kind == Kind::Frontend) {
            any_frontend = true;
            // poll skips negative descriptors, so real keeps the same indexes as fds and results
            // can be copied back by position.
            real[i].fd = -1;
        } else {
            // Tracked descriptors of other kinds are polled as real ones, so their kind is cleared
            // for the loop below.
            entries[i].kind = Kind::None;
            any_real = any_real || fds[i].fd >= 0;
        }
    }
    if (!any_frontend && !clock_emulated()) {
        timespec ts = { time_t(timeout_ns / 1000000000), long(timeout_ns % 1000000000) };
        static int (*real_ppoll)(pollfd *, nfds_t, const timespec *, const sigset_t *);
        return next_symbol(real_ppoll, own_time_name("ppoll", "__ppoll64"))(fds, n, timeout_ns < 0 ? nullptr : &ts,
                                                                            mask);
    }
    // The wait is made of many short polls, so the caller's mask is set around the whole loop and
    // put back afterwards.
    sigset_t old;
    if (mask)
        pthread_sigmask(SIG_SETMASK, mask, &old);
    int64_t deadline = deadline_after(timeout_ns);
    int result = 0, error = 0;
    static int (*real_poll)(pollfd *, nfds_t, int);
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
        poll_real();
        if (error)
            break;
        {
            // The lock covers only this pass over the entries. Holding it through the wait below
            // would block other threads that need the model.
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
                bool readable = frontend_readable(&dev, &env, &next);
                fds[i].revents = readable ? short(mask_bits & (fds[i].events | POLLERR | POLLHUP)) : 0;
                ready += fds[i].revents != 0;
                next_change = std::min(next_change, next);
            }
        }
        if (ready) {
            result = ready;
            break;
        }
        // Tested after the descriptors were looked at, so a zero timeout still gets one full look.
        if (simclock::now_ns() >= deadline)
            break;
        // The model counts in microseconds: a change due at 2500 becomes 2500000 ns. Without a
        // pending change only the deadline limits the wait.
        int64_t until = std::min(deadline, next_change == never ? simclock::forever : next_change * 1000);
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

int sleep_ns(int64_t ns)
{
    simclock::wait_until(deadline_after(ns));
    return 0;
}

namespace {

// Being a destructor, this also runs when pthread_exit unwinds the stack under glibc, which a
// plain call after start.fn would miss.
struct ThreadEnd {
    ~ThreadEnd() { simclock::thread_ended(); }
};

} // namespace

// Takes ownership of the heap record and frees it before the thread's function runs, since that
// function may never return here.
void *thread_trampoline(void *p)
{
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    ThreadEnd end;
    return start.fn(start.arg);
}

} // namespace dvbsim
