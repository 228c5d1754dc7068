// The stand-in's clock: the real monotonic clock, a faster one, or virtual
// time that jumps whenever every thread of the process waits.
#pragma once

#include <cstdint>
#include <functional>

namespace dvbsim::simclock {

enum class Mode { Real, Scaled, Virtual };

constexpr int64_t forever = INT64_MAX;

// "real", "virtual" or a factor such as "50"; false when unreadable.
bool parse_mode(const char *text, Mode *mode, double *factor);

void start(Mode mode, double factor);
Mode mode();
const char *mode_text();   // for the log: "real", "virtual" or the factor

int64_t now_ns();          // the monotonic clock the program sees
int64_t realtime_ns();     // CLOCK_REALTIME moving along with it
int64_t real_now_ns();     // the machine's monotonic clock

// Waits until now_ns() >= deadline_ns. `ready`, when given, is asked now and
// then (without any lock of this module held) and ends the wait early: the
// result is then true.
bool wait_until(int64_t deadline_ns, const std::function<bool()> &ready = nullptr);

// Thread bookkeeping for virtual time: a thread about to be created, one that
// could not be, and one that ends.
void thread_created();
void thread_not_created();
void thread_ended();

} // namespace dvbsim::simclock
