// The DVB stand-in through each of the C library's names a program may reach:
// every name of a time call reads and moves the virtual clock in the records
// of its own entry point, and every name of a file call reaches the emulated
// frontend and driver files, passing the records it does not read to the C
// library's function of its own name.

#include "entry-points.h"
#include "loaded-stand-in.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/dvb/frontend.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t second = 1000000000;
const char *const frontend = "/dev/dvb/adapter0/frontend0";
const char *const missing_frontend = "/dev/dvb/adapter0/frontend1";
const char *const driver_file = "/proc/stb/info/model";

// A description with one frontend, its root, and a driver file in the root.
struct Receiver {
    std::string directory, description, root;

    Receiver()
    {
        char pattern[] = "/tmp/driver-shim-test-XXXXXX";
        directory = mkdtemp(pattern);
        description = directory + "/dish.txt";
        root = directory + "/root";
        write_file(description, "frontend 0 name=\"Test tuner\"\n");
        for (const char *dir : { "", "/proc", "/proc/stb", "/proc/stb/info" })
            mkdir((root + dir).c_str(), 0755);
        write_file(root + driver_file, "zyn\n");
        setenv("ZYN_DVBSIM", description.c_str(), 1);
        setenv("ZYN_DVBSIM_ROOT", root.c_str(), 1);
        setenv("ZYN_DVBSIM_CLOCK", "virtual", 1);
    }

    ~Receiver()
    {
        std::string command = "rm -rf " + directory;
        if (system(command.c_str()) != 0)
            fprintf(stderr, "%s failed\n", command.c_str());
    }
};

const Receiver &receiver()
{
    static Receiver r;
    return r;
}

// Loaded once the description is in place: the stand-in reads it as it loads.
const LoadedStandIn &dvb()
{
    receiver();
    static LoadedStandIn stand_in(SIM_LIBRARY);
    return stand_in;
}

template <typename Fn>
Fn entry(const char *name)
{
    return dvb().entry<Fn>(name);
}

// Each name of a call with the records of its own entry point, and a way to
// call it in common units.
template <typename Timespec>
Timespec timespec_of(int64_t ns)
{
    Timespec ts{};
    ts.tv_sec = decltype(ts.tv_sec)(ns / second);
    ts.tv_nsec = decltype(ts.tv_nsec)(ns % second);
    return ts;
}

struct Reader {
    const char *name;
    int64_t unit;                       // nanoseconds the answer is counted in
    std::function<int64_t()> read;      // in units
};

template <typename Timespec, typename Timeval, typename Time>
void add_readers(std::vector<Reader> &readers, clockid_t id, const char *gettime, const char *gettimeofday,
                 const char *time)
{
    auto clock = entry<int (*)(clockid_t, Timespec *)>(gettime);
    readers.push_back({ gettime, 1, [=] {
                           Timespec ts{};
                           EXPECT_EQ(clock(id, &ts), 0) << strerror(errno);
                           return int64_t(ts.tv_sec) * second + ts.tv_nsec;
                       } });
    if (id != CLOCK_REALTIME)
        return;
    auto day = entry<int (*)(Timeval *, void *)>(gettimeofday);
    readers.push_back({ gettimeofday, 1000, [=] {
                           Timeval tv{};
                           EXPECT_EQ(day(&tv, nullptr), 0) << strerror(errno);
                           return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
                       } });
    auto seconds = entry<Time (*)(Time *)>(time);
    readers.push_back({ time, second, [=] {
                           Time stored = 0;
                           Time t = seconds(&stored);
                           EXPECT_EQ(t, stored);
                           return int64_t(t);
                       } });
}

std::vector<Reader> readers(clockid_t id)
{
    std::vector<Reader> all;
    add_readers<classic_timespec, classic_timeval, long>(all, id, "clock_gettime", "gettimeofday", "time");
#ifdef SIM_TIME64_NAMES
    add_readers<time64_timespec, time64_timeval, int64_t>(all, id, "__clock_gettime64", "__gettimeofday64", "__time64");
#endif
    return all;
}

struct Sleeper {
    const char *name;
    std::function<void(int64_t)> sleep;   // nanoseconds
};

template <typename Timespec>
void add_sleepers(std::vector<Sleeper> &sleepers, const char *nanosleep, const char *clock_nanosleep, const char *ppoll,
                  const char *ppoll_checked, const char *sigtimedwait)
{
    auto plain = entry<int (*)(const Timespec *, Timespec *)>(nanosleep);
    sleepers.push_back({ nanosleep, [=](int64_t ns) {
                            Timespec t = timespec_of<Timespec>(ns), rem = timespec_of<Timespec>(7);
                            EXPECT_EQ(plain(&t, &rem), 0) << strerror(errno);
                            EXPECT_EQ(rem.tv_sec, 0);
                            EXPECT_EQ(rem.tv_nsec, 0);
                        } });
    auto on_clock = entry<int (*)(clockid_t, int, const Timespec *, Timespec *)>(clock_nanosleep);
    sleepers.push_back({ clock_nanosleep, [=](int64_t ns) {
                            Timespec t = timespec_of<Timespec>(ns);
                            EXPECT_EQ(on_clock(CLOCK_MONOTONIC, 0, &t, nullptr), 0);
                        } });
    auto poll_for = entry<int (*)(pollfd *, nfds_t, const Timespec *, const sigset_t *)>(ppoll);
    sleepers.push_back({ ppoll, [=](int64_t ns) {
                            Timespec t = timespec_of<Timespec>(ns);
                            EXPECT_EQ(poll_for(nullptr, 0, &t, nullptr), 0) << strerror(errno);
                        } });
    auto poll_checked = entry<int (*)(pollfd *, nfds_t, const Timespec *, const sigset_t *, size_t)>(ppoll_checked);
    sleepers.push_back({ ppoll_checked, [=](int64_t ns) {
                            Timespec t = timespec_of<Timespec>(ns);
                            EXPECT_EQ(poll_checked(nullptr, 0, &t, nullptr, 0), 0) << strerror(errno);
                        } });
    auto wait_signal = entry<int (*)(const sigset_t *, siginfo_t *, const Timespec *)>(sigtimedwait);
    sleepers.push_back({ sigtimedwait, [=](int64_t ns) {
                            sigset_t none;
                            sigemptyset(&none);
                            Timespec t = timespec_of<Timespec>(ns);
                            EXPECT_EQ(wait_signal(&none, nullptr, &t), -1);
                            EXPECT_EQ(errno, EAGAIN);
                        } });
}

std::vector<Sleeper> sleepers()
{
    std::vector<Sleeper> all;
    add_sleepers<classic_timespec>(all, "nanosleep", "clock_nanosleep", "ppoll", "__ppoll_chk", "sigtimedwait");
#ifdef SIM_TIME64_NAMES
    add_sleepers<time64_timespec>(all, "__nanosleep64", "__clock_nanosleep_time64", "__ppoll64", "__ppoll64_chk",
                                  "__sigtimedwait64");
#endif
    return all;
}

// Every name of stat, lstat and fstatat, called on a path through the
// stand-in and through the C library's function of that name.
struct Stat {
    const char *name;
    std::function<int(const char *, void *)> stat, direct;
};

std::vector<Stat> stats()
{
    using stat_fn = int (*)(const char *, void *);
    using fstatat_fn = int (*)(int, const char *, void *, int);
    std::vector<const char *> plain = { "stat", "stat64", "lstat", "lstat64" };
    std::vector<const char *> at = { "fstatat", "fstatat64" };
#ifdef SIM_TIME64_NAMES
    plain.insert(plain.end(), { "__stat64_time64", "__lstat64_time64" });
    at.push_back("__fstatat64_time64");
#endif
    std::vector<Stat> all;
    for (const char *name : plain)
        all.push_back({ name, entry<stat_fn>(name), reinterpret_cast<stat_fn>(dlsym(RTLD_DEFAULT, name)) });
    for (const char *name : at) {
        auto f = entry<fstatat_fn>(name);
        auto own = reinterpret_cast<fstatat_fn>(dlsym(RTLD_DEFAULT, name));
        all.push_back({ name, [f](const char *path, void *st) { return f(AT_FDCWD, path, st, 0); },
                        [own](const char *path, void *st) { return own(AT_FDCWD, path, st, 0); } });
    }
    return all;
}

// Every name of open and openat, called with a path and flags.
std::vector<LoadedStandIn::Open> opens()
{
    using openat_fn = int (*)(int, const char *, int, ...);
    using checked_fn = int (*)(int, const char *, int);
    std::vector<LoadedStandIn::Open> all = dvb().opens();
    for (const char *name : { "openat", "openat64" })
        all.push_back(
            { name, [f = entry<openat_fn>(name)](const char *path, int flags) { return f(AT_FDCWD, path, flags); } });
    for (const char *name : { "__openat_2", "__openat64_2" })
        all.push_back(
            { name, [f = entry<checked_fn>(name)](const char *path, int flags) { return f(AT_FDCWD, path, flags); } });
    return all;
}

std::vector<const char *> fcntl_names()
{
#ifdef SIM_TIME64_NAMES
    return { "fcntl", "fcntl64", "__fcntl_time64" };
#else
    return { "fcntl", "fcntl64" };
#endif
}

std::string frontend_name(int fd, const LoadedStandIn::Ioctl &i)
{
    dvb_frontend_info info{};
    if (i.ioctl(fd, FE_GET_INFO, &info) != 0)
        return strerror(errno);
    return info.name;
}

} // namespace

// The clock stands still while this, the only thread, runs: every name of a
// clock tells the same time, in its own record.
TEST(DriverShimNames, EveryClockNameTellsTheVirtualTime)
{
    for (clockid_t id : { CLOCK_MONOTONIC, CLOCK_REALTIME }) {
        SCOPED_TRACE(id == CLOCK_MONOTONIC ? "monotonic" : "realtime");
        std::vector<Reader> all = readers(id);
        int64_t first = all[0].read();
        for (const Reader &r : all) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(r.read(), first / r.unit);
        }
    }
}

// A clock the stand-in does not keep: each name asks the C library's
// function of the same name, in its own record.
template <typename Timespec>
void expect_cpu_time_from_the_c_library(const char *name)
{
    SCOPED_TRACE(name);
    using gettime_fn = int (*)(clockid_t, Timespec *);
    auto shown = entry<gettime_fn>(name);
    auto direct = reinterpret_cast<gettime_fn>(dlsym(RTLD_DEFAULT, name));
    Timespec before{}, through{}, after{};
    ASSERT_EQ(direct(CLOCK_PROCESS_CPUTIME_ID, &before), 0);
    ASSERT_EQ(shown(CLOCK_PROCESS_CPUTIME_ID, &through), 0) << strerror(errno);
    ASSERT_EQ(direct(CLOCK_PROCESS_CPUTIME_ID, &after), 0);
    auto ns = [](const Timespec &ts) { return int64_t(ts.tv_sec) * second + ts.tv_nsec; };
    EXPECT_LE(ns(before), ns(through));
    EXPECT_LE(ns(through), ns(after));
}

TEST(DriverShimNames, OtherClocksComeFromTheCLibrary)
{
    expect_cpu_time_from_the_c_library<classic_timespec>("clock_gettime");
#ifdef SIM_TIME64_NAMES
    expect_cpu_time_from_the_c_library<time64_timespec>("__clock_gettime64");
#endif
}

// A sleep through any name ends at once, the virtual clock having moved by
// exactly its length, as every name of a clock tells.
TEST(DriverShimNames, EverySleepNameMovesTheVirtualClock)
{
    const int64_t length = 3 * second + 250000000;
    for (const Sleeper &s : sleepers()) {
        SCOPED_TRACE(s.name);
        std::vector<Reader> monotonic = readers(CLOCK_MONOTONIC), realtime = readers(CLOCK_REALTIME);
        std::vector<int64_t> before;
        for (const std::vector<Reader> *all : { &monotonic, &realtime })
            for (const Reader &r : *all)
                before.push_back(r.read());
        s.sleep(length);
        size_t i = 0;
        for (const std::vector<Reader> *all : { &monotonic, &realtime }) {
            for (const Reader &r : *all) {
                SCOPED_TRACE(r.name);
                int64_t moved = r.read() - before[i++];
                if (r.unit == 1)
                    EXPECT_EQ(moved, length);
                else
                    EXPECT_NEAR(moved, length / r.unit, 1);
            }
        }
    }
}

TEST(DriverShimNames, EveryOpenIoctlAndFcntlNameReachesTheFrontend)
{
    for (const LoadedStandIn::Open &o : opens()) {
        SCOPED_TRACE(o.name);
        int fd = o.open(frontend, O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << strerror(errno);
        for (const LoadedStandIn::Ioctl &i : dvb().ioctls()) {
            SCOPED_TRACE(i.name);
            EXPECT_EQ(frontend_name(fd, i), "Test tuner");
        }
        for (const char *name : fcntl_names()) {
            SCOPED_TRACE(name);
            int copy = entry<int (*)(int, int, ...)>(name)(fd, F_DUPFD_CLOEXEC, 10);
            ASSERT_GE(copy, 10) << strerror(errno);
            EXPECT_EQ(frontend_name(copy, dvb().ioctls()[0]), "Test tuner");
            dvb().close(copy);
        }
        dvb().close(fd);
        EXPECT_EQ(o.open(missing_frontend, O_RDONLY), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}

TEST(DriverShimNames, BothFopenNamesReachTheDriverFiles)
{
    using fopen_fn = FILE *(*)(const char *, const char *);
    for (const char *name : { "fopen", "fopen64" }) {
        SCOPED_TRACE(name);
        FILE *f = entry<fopen_fn>(name)(driver_file, "re");
        ASSERT_TRUE(f) << strerror(errno);
        char line[16] = {};
        EXPECT_TRUE(fgets(line, sizeof line, f));
        EXPECT_STREQ(line, "zyn\n");
        fclose(f);
    }
}

// The stand-in never reads a stat buffer: each name fills it exactly as the
// C library's function of the same name does for the backing file.
TEST(DriverShimNames, EveryStatNamePassesItsBufferToItsOwnFunction)
{
    std::string backing = receiver().root + frontend;
    for (const Stat &s : stats()) {
        SCOPED_TRACE(s.name);
        unsigned char shown[512], direct[512];
        memset(shown, 0xa5, sizeof shown);
        memset(direct, 0xa5, sizeof direct);
        ASSERT_EQ(s.stat(frontend, shown), 0) << strerror(errno);
        ASSERT_EQ(s.direct(backing.c_str(), direct), 0) << strerror(errno);
        EXPECT_EQ(memcmp(shown, direct, sizeof shown), 0);
        EXPECT_EQ(s.stat(missing_frontend, shown), -1);
        EXPECT_EQ(errno, ENOENT);
    }
}
