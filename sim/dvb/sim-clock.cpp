/*
 * Supplies the time the program sees and the waits on it, in real, scaled or virtual mode. start()
 * picks the mode and records the origins from which scaled, virtual and wall-clock time are
 * computed, and it has to run before any virtual wait because it sets up the condition variable.
 * In virtual mode waiting threads register as sleepers, and once all counted threads wait, the
 * clock jumps to the earliest deadline. The thread count and the sleeper list share one mutex,
 * which fork handlers keep usable in the child.
 */
#include "sim-clock.h"

#include "entry-points.h"
#include "next-symbol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <vector>

namespace dvbsim::simclock {

namespace {

using clock_gettime_fn = int (*)(clockid_t, timespec *);
using nanosleep_fn = int (*)(const timespec *, timespec *);

clock_gettime_fn real_gettime;
nanosleep_fn real_nanosleep;

int64_t read_clock(clockid_t id)
{
    timespec ts;
    next_symbol(real_gettime, own_time_name("clock_gettime", "__clock_gettime64"))(id, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void real_sleep_ns(int64_t ns)
{
    if (ns <= 0)
        return;
    timespec ts = { time_t(ns / 1000000000), long(ns % 1000000000) };
    // nanosleep writes the unslept rest back into ts, so a sleep cut short by a signal resumes
    // where it stopped.
    while (next_symbol(real_nanosleep, own_time_name("nanosleep", "__nanosleep64"))(&ts, &ts) < 0 && errno == EINTR) {
    }
}

struct Sleeper {
    int64_t deadline;
};

Mode current = Mode::Real;
double speed = 1;
char text[32] = "real";
int64_t origin_real, origin_realtime;
// Atomic because now_ns() reads it without the lock.
std::atomic<int64_t> virtual_now;

// Virtual time: every thread known to the process, and those waiting.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wake;
// Starts at 1 for the main thread, which no thread_created() call announces.
int threads = 1;
std::vector<Sleeper *> sleepers;

// Moves virtual time to the earliest deadline when every thread waits.
void advance_locked()
{
    // Needs the lock held. With two threads waiting for 5 ms and 8 ms, time moves to 5 ms; the
    // first then leaves the list, and one sleeper against two threads holds time still until it
    // waits again or ends.
    if (current != Mode::Virtual || int(sleepers.size()) < threads || sleepers.empty())
        return;
    int64_t earliest = forever;
    for (const Sleeper *s : sleepers)
        earliest = std::min(earliest, s->deadline);
    if (earliest != forever && earliest > virtual_now.load()) {
        virtual_now.store(earliest);
        pthread_cond_broadcast(&wake);
    }
}

void init_wake()
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Has to be the clock virtual_wait() reads for its timed waits.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&wake, &attr);
    pthread_condattr_destroy(&attr);
}

void before_fork()
{
    pthread_mutex_lock(&lock);
}
void after_fork_parent()
{
    pthread_mutex_unlock(&lock);
}
// Only the forking thread exists in the child, and the other sleepers' records belonged to threads
// that are gone.
void after_fork_child()
{
    pthread_mutex_init(&lock, nullptr);
    init_wake();
    threads = 1;
    sleepers.clear();
}

bool virtual_wait(int64_t deadline, const std::function<bool()> &ready)
{
    Sleeper me = { deadline };
    bool fired = false;
    pthread_mutex_lock(&lock);
    sleepers.push_back(&me);
    for (;;) {
        if (ready) {
            // ready() runs unlocked so that it may use this clock itself; the thread stays listed
            // as a sleeper meanwhile.
            pthread_mutex_unlock(&lock);
            fired = ready();
            pthread_mutex_lock(&lock);
            if (fired)
                break;
        }
        if (virtual_now.load() >= deadline)
            break;
        advance_locked();
        // If this thread moved the time itself, the broadcast came before it began to wait, so
        // without this second test it would miss its own wakeup.
        if (virtual_now.load() >= deadline)
            break;
        if (ready) {
            // Real events (signals, descriptors) are looked at every millisecond.
            int64_t until = read_clock(CLOCK_MONOTONIC) + 1000000;
            timespec ts = { time_t(until / 1000000000), long(until % 1000000000) };
            pthread_cond_timedwait(&wake, &lock, &ts);
        } else {
            pthread_cond_wait(&wake, &lock);
        }
    }
    for (size_t i = 0; i < sleepers.size(); i++) {
        if (sleepers[i] == &me) {
            sleepers.erase(sleepers.begin() + long(i));
            break;
        }
    }
    pthread_mutex_unlock(&lock);
    return fired;
}

bool timed_wait(int64_t deadline, const std::function<bool()> &ready)
{
    for (;;) {
        if (ready && ready())
            return true;
        int64_t left = deadline == forever ? forever : deadline - now_ns();
        if (left <= 0)
            return false;
        // At speed 50, 5 s of program time is 100 ms of real sleep.
        int64_t real_left = current == Mode::Scaled ? int64_t(double(left) / speed) : left;
        if (ready || real_left > 1000000000)
            real_left = std::min<int64_t>(real_left, ready ? 1000000 : 1000000000);
        // The floor of 1 microsecond keeps a remainder rounded down to 0 from spinning the loop.
        real_sleep_ns(std::max<int64_t>(real_left, 1000));
    }
}

} // namespace

bool parse_mode(const char *value, Mode *mode, double *factor)
{
    *factor = 1;
    if (!value || !*value || strcmp(value, "real") == 0) {
        *mode = Mode::Real;
        return true;
    }
    if (strcmp(value, "virtual") == 0) {
        *mode = Mode::Virtual;
        return true;
    }
    char *end = nullptr;
    double f = strtod(value, &end);
    // Written as !(f > 0) so that NaN is refused too; *end catches trailing text such as "50x".
    if (*end || !(f > 0) || f > 1e6)
        return false;
    *mode = f == 1 ? Mode::Real : Mode::Scaled;
    *factor = f;
    return true;
}

void start(Mode mode, double factor)
{
    current = mode;
    speed = factor;
    origin_real = read_clock(CLOCK_MONOTONIC);
    origin_realtime = read_clock(CLOCK_REALTIME);
    virtual_now.store(origin_real);
    init_wake();
    if (mode == Mode::Virtual)
        snprintf(text, sizeof text, "virtual");
    else if (mode == Mode::Scaled)
        snprintf(text, sizeof text, "%g", factor);
    static bool registered;
    // Handlers cannot be unregistered, and a second set would lock the mutex twice in
    // before_fork() and hang.
    if (!registered) {
        registered = true;
        pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    }
}

Mode mode()
{
    return current;
}

const char *mode_text()
{
    return text;
}

int64_t real_now_ns()
{
    return read_clock(CLOCK_MONOTONIC);
}

int64_t now_ns()
{
    switch (current) {
    case Mode::Real:
        return read_clock(CLOCK_MONOTONIC);
    case Mode::Scaled:
        return origin_real + int64_t(double(read_clock(CLOCK_MONOTONIC) - origin_real) * speed);
    case Mode::Virtual:
        return virtual_now.load();
    }
    return 0;
}

int64_t realtime_ns()
{
    if (current == Mode::Real)
        return read_clock(CLOCK_REALTIME);
    return origin_realtime + (now_ns() - origin_real);
}

bool wait_until(int64_t deadline_ns, const std::function<bool()> &ready)
{
    if (current == Mode::Virtual)
        return virtual_wait(deadline_ns, ready);
    return timed_wait(deadline_ns, ready);
}

void thread_created()
{
    // Counting the thread before it exists keeps virtual time from jumping ahead before it first
    // runs.
    pthread_mutex_lock(&lock);
    threads++;
    pthread_mutex_unlock(&lock);
}

void thread_not_created()
{
    thread_ended();
}

void thread_ended()
{
    pthread_mutex_lock(&lock);
    threads--;
    // The remaining threads may all be asleep already, so the ending thread has to move time for
    // them.
    advance_locked();
    pthread_mutex_unlock(&lock);
}

} // namespace dvbsim::simclock
