// The DVB stand-in as a program reaches it. This test is linked to the
// stand-in, which so comes before the C library: its own calls, made with
// the time_t and file offsets it was built for, go to the names the C
// library's headers bind them to, and the stand-in's answers land in the
// C library's and the kernel's own records. Records are filled with a
// pattern first, so that a field the stand-in leaves half written shows.
//
// ctest gives the environment the stand-in reads as it loads: the virtual
// clock, fixtures/one-frontend.txt and a root (ZYN_DVBSIM_ROOT) of its own.

#include "test-files.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/dvb/frontend.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t second = 1000000000;
constexpr unsigned char pattern = 0xa5;
const char *const frontend = "/dev/dvb/adapter0/frontend0";
const char *const missing_frontend = "/dev/dvb/adapter0/frontend1";

template <typename Record>
void fill(Record *record)
{
    memset(static_cast<void *>(record), pattern, sizeof *record);
}

int64_t clock_ns(clockid_t id)
{
    timespec ts;
    fill(&ts);
    EXPECT_EQ(clock_gettime(id, &ts), 0) << strerror(errno);
    return int64_t(ts.tv_sec) * second + ts.tv_nsec;
}

int64_t day_us()
{
    timeval tv;
    fill(&tv);
    EXPECT_EQ(gettimeofday(&tv, nullptr), 0) << strerror(errno);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// A request whose padding, where the record has any, holds the pattern.
void set_request(timespec *ts, int64_t ns)
{
    fill(ts);
    ts->tv_sec = time_t(ns / second);
    ts->tv_nsec = long(ns % second);
}

struct Sleeper {
    const char *name;
    int64_t length;   // nanoseconds
    std::function<void(int64_t)> sleep;
};

std::vector<Sleeper> sleepers()
{
    const int64_t length = 3 * second + 250000000;
    return {
        { "nanosleep", length,
          [](int64_t ns) {
              timespec request, rest;
              set_request(&request, ns);
              fill(&rest);
              EXPECT_EQ(nanosleep(&request, &rest), 0) << strerror(errno);
              EXPECT_EQ(rest.tv_sec, 0);
              EXPECT_EQ(rest.tv_nsec, 0);
          } },
        { "clock_nanosleep", length,
          [](int64_t ns) {
              timespec request;
              set_request(&request, ns);
              EXPECT_EQ(clock_nanosleep(CLOCK_MONOTONIC, 0, &request, nullptr), 0);
          } },
        { "clock_nanosleep until", length,
          [](int64_t ns) {
              timespec until;
              set_request(&until, clock_ns(CLOCK_REALTIME) + ns);
              EXPECT_EQ(clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr), 0);
          } },
        { "ppoll", length,
          [](int64_t ns) {
              timespec timeout;
              set_request(&timeout, ns);
              EXPECT_EQ(ppoll(nullptr, 0, &timeout, nullptr), 0) << strerror(errno);
          } },
        // A count the compiler cannot see, over an array it can: the
        // fortified headers call the checking names.
        { "ppoll, checked", length,
          [](int64_t ns) {
              pollfd none[1] = { { -1, POLLIN, 0 } };
              volatile nfds_t count = 1;
              timespec timeout;
              set_request(&timeout, ns);
              EXPECT_EQ(ppoll(none, count, &timeout, nullptr), 0) << strerror(errno);
          } },
        { "poll, checked", length,
          [](int64_t ns) {
              pollfd none[1] = { { -1, POLLIN, 0 } };
              volatile nfds_t count = 1;
              EXPECT_EQ(poll(none, count, int(ns / 1000000)), 0) << strerror(errno);
          } },
        { "sigtimedwait", length,
          [](int64_t ns) {
              sigset_t none;
              sigemptyset(&none);
              timespec timeout;
              set_request(&timeout, ns);
              EXPECT_EQ(sigtimedwait(&none, nullptr, &timeout), -1);
              EXPECT_EQ(errno, EAGAIN);
          } },
        { "usleep", length, [](int64_t ns) { EXPECT_EQ(usleep(useconds_t(ns / 1000)), 0); } },
        { "sleep", 3 * second, [](int64_t ns) { EXPECT_EQ(sleep(unsigned(ns / second)), 0u); } },
    };
}

// The stand-in's root, where the emulated paths have their backing files.
std::string backing(const char *path)
{
    const char *root = getenv("ZYN_DVBSIM_ROOT");
    return std::string(root ? root : "") + path;
}

std::string frontend_name(int fd)
{
    dvb_frontend_info info{};
    if (ioctl(fd, FE_GET_INFO, &info) != 0)
        return strerror(errno);
    return info.name;
}

// Properties with the pattern in every byte the command leaves open.
dtv_property property(uint32_t cmd, uint32_t data = 0)
{
    dtv_property p;
    fill(&p);
    p.cmd = cmd;
    p.u.data = data;
    return p;
}

int properties(int fd, unsigned long request, std::vector<dtv_property> &list)
{
    dtv_properties all{ uint32_t(list.size()), list.data() };
    return ioctl(fd, request, &all);
}

} // namespace

// Time stands still while this, the only thread, runs: every clock tells the
// same time.
TEST(ProgramCalls, EveryClockTellsTheVirtualTime)
{
    int64_t now = clock_ns(CLOCK_REALTIME);
    EXPECT_EQ(day_us(), now / 1000);
    time_t stored;
    fill(&stored);
    EXPECT_EQ(time(&stored), now / second);
    EXPECT_EQ(stored, now / second);
    int64_t monotonic = clock_ns(CLOCK_MONOTONIC);
    EXPECT_EQ(clock_ns(CLOCK_BOOTTIME), monotonic);
    EXPECT_EQ(clock_ns(CLOCK_MONOTONIC), monotonic);
}

// A sleep ends at once, every clock having moved by exactly its length.
TEST(ProgramCalls, EverySleepMovesTheVirtualClocksByItsLength)
{
    for (const Sleeper &s : sleepers()) {
        SCOPED_TRACE(s.name);
        int64_t monotonic = clock_ns(CLOCK_MONOTONIC), realtime = clock_ns(CLOCK_REALTIME), day = day_us();
        s.sleep(s.length);
        EXPECT_EQ(clock_ns(CLOCK_MONOTONIC) - monotonic, s.length);
        EXPECT_EQ(clock_ns(CLOCK_REALTIME) - realtime, s.length);
        EXPECT_EQ(day_us() - day, s.length / 1000);
    }
}

// A clock the stand-in does not keep comes from the C library.
TEST(ProgramCalls, TheProcessorClockRunsWhileVirtualTimeStands)
{
    int64_t monotonic = clock_ns(CLOCK_MONOTONIC), used = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    volatile uint64_t work = 0;
    for (int i = 0; i < 1000 && clock_ns(CLOCK_PROCESS_CPUTIME_ID) == used; i++)
        for (int j = 0; j < 100000; j++)
            work = work + j;
    EXPECT_GT(clock_ns(CLOCK_PROCESS_CPUTIME_ID), used);
    EXPECT_EQ(clock_ns(CLOCK_MONOTONIC), monotonic);
}

// Past January 2038 the 64-bit time records tell the time on; the classic
// ones cannot hold it, and their calls fail with EOVERFLOW. In a child, so
// that the other cases keep a clock the classic records hold.
TEST(ProgramCalls, PastTheYear2038)
{
    auto past_2038 = [] {
        const int64_t beyond = (int64_t(INT32_MAX) + 100) * second;
        timespec request;
        set_request(&request, beyond - clock_ns(CLOCK_REALTIME));
        if (nanosleep(&request, nullptr) != 0)
            _exit(10);
        bool wide = sizeof(time_t) > sizeof(int32_t);
        timespec ts;
        fill(&ts);
        int read = clock_gettime(CLOCK_REALTIME, &ts);
        if (wide ? read != 0 || ts.tv_sec != INT32_MAX + int64_t(100) : read != -1 || errno != EOVERFLOW)
            _exit(11);
        timeval tv;
        fill(&tv);
        read = gettimeofday(&tv, nullptr);
        if (wide ? read != 0 || tv.tv_sec != INT32_MAX + int64_t(100) || tv.tv_usec != 0
                 : read != -1 || errno != EOVERFLOW)
            _exit(12);
        time_t seconds = time(nullptr);
        if (wide ? seconds != INT32_MAX + int64_t(100) : seconds != time_t(-1) || errno != EOVERFLOW)
            _exit(13);
        _exit(0);
    };
    EXPECT_EXIT(past_2038(), testing::ExitedWithCode(0), "");
}

TEST(ProgramCalls, FileCallsReachTheFrontendAndDriverFiles)
{
    int fd = open(frontend, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << strerror(errno);
    EXPECT_EQ(frontend_name(fd), "Test tuner");
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(copy, 10) << strerror(errno);
    EXPECT_EQ(frontend_name(copy), "Test tuner");
    close(copy);
    close(fd);

    struct stat real;
    ASSERT_EQ(stat(backing(frontend).c_str(), &real), 0) << strerror(errno);
    std::vector<std::pair<const char *, std::function<int(const char *, struct stat *)>>> stats = {
        { "stat", [](const char *path, struct stat *st) { return stat(path, st); } },
        { "lstat", [](const char *path, struct stat *st) { return lstat(path, st); } },
        { "fstatat", [](const char *path, struct stat *st) { return fstatat(AT_FDCWD, path, st, 0); } },
    };
    for (const auto &[name, call] : stats) {
        SCOPED_TRACE(name);
        struct stat shown;
        fill(&shown);
        ASSERT_EQ(call(frontend, &shown), 0) << strerror(errno);
        EXPECT_EQ(shown.st_ino, real.st_ino);
        EXPECT_EQ(shown.st_mtim.tv_sec, real.st_mtim.tv_sec);
        EXPECT_EQ(shown.st_mtim.tv_nsec, real.st_mtim.tv_nsec);
        EXPECT_EQ(call(missing_frontend, &shown), -1);
        EXPECT_EQ(errno, ENOENT);
    }

    mkdir(backing("/proc").c_str(), 0755);
    mkdir(backing("/proc/stb").c_str(), 0755);
    write_file(backing("/proc/stb/model"), "zyn\n");
    FILE *f = fopen("/proc/stb/model", "re");
    ASSERT_TRUE(f) << strerror(errno);
    char line[16] = {};
    EXPECT_TRUE(fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "zyn\n");
    fclose(f);
}

// The property records of the tree's kernel headers, several in one request:
// tuning to the transponder, waiting for its lock on the descriptor, and
// reading back entries of each shape (a word, a buffer, statistics).
TEST(ProgramCalls, PropertyRecordsTuneAndReport)
{
    int fd = open(frontend, O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0) << strerror(errno);
    std::vector<dtv_property> tune = {
        property(DTV_CLEAR),
        property(DTV_VOLTAGE, SEC_VOLTAGE_18),
        property(DTV_TONE, SEC_TONE_OFF),
        property(DTV_DELIVERY_SYSTEM, SYS_DVBS2),
        property(DTV_FREQUENCY, 1612000),
        property(DTV_SYMBOL_RATE, 22000000),
        property(DTV_TUNE),
    };
    ASSERT_EQ(properties(fd, FE_SET_PROPERTY, tune), 0) << strerror(errno);

    fe_status_t status{};
    int64_t deadline = clock_ns(CLOCK_MONOTONIC) + 2 * second;
    while (!(status & FE_HAS_LOCK) && clock_ns(CLOCK_MONOTONIC) < deadline) {
        pollfd event = { fd, POLLIN, 0 };
        timespec timeout;
        set_request(&timeout, second / 10);
        ASSERT_GE(ppoll(&event, 1, &timeout, nullptr), 0) << strerror(errno);
        dvb_frontend_event taken;
        while (ioctl(fd, FE_GET_EVENT, &taken) == 0)
            status = taken.status;
    }
    EXPECT_TRUE(status & FE_HAS_LOCK) << status;

    std::vector<dtv_property> report = {
        property(DTV_API_VERSION), property(DTV_ENUM_DELSYS), property(DTV_STAT_CNR),
        property(DTV_FREQUENCY),   property(DTV_SYMBOL_RATE),
    };
    ASSERT_EQ(properties(fd, FE_GET_PROPERTY, report), 0) << strerror(errno);
    // Copied out: the records are packed.
    uint32_t api = report[0].u.data, systems = report[1].u.buffer.len;
    uint8_t first = report[1].u.buffer.data[0], second_system = report[1].u.buffer.data[1];
    uint8_t cnr_count = report[2].u.st.len, cnr_scale = report[2].u.st.stat[0].scale;
    int64_t cnr = report[2].u.st.stat[0].svalue;
    uint32_t frequency = report[3].u.data, symbol_rate = report[4].u.data;
    EXPECT_EQ(api, 0x050bu);
    EXPECT_EQ(systems, 2u);
    EXPECT_EQ(first, uint8_t(SYS_DVBS));
    EXPECT_EQ(second_system, uint8_t(SYS_DVBS2));
    EXPECT_EQ(cnr_count, 1);
    EXPECT_EQ(cnr_scale, uint8_t(FE_SCALE_DECIBEL));
    EXPECT_EQ(cnr, 12500);
    EXPECT_EQ(frequency, 1612000u);
    EXPECT_EQ(symbol_rate, 22000000u);
    close(fd);
}
