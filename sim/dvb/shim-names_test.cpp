// The DVB stand-in through each of the C library's names a program may reach
// for a file call: each reaches the emulated frontend and driver files,
// passing the records it does not read to the C library's function of its
// own name. (The time calls, whose records the stand-in reads and writes,
// are reached as a program reaches them in program-calls_test.cpp.)

#include "entry-points.h"
#include "loaded-stand-in.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/dvb/frontend.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const frontend = "/dev/dvb/adapter0/frontend0";
const char *const missing_frontend = "/dev/dvb/adapter0/frontend1";
const char *const driver_file = "/proc/stb/info/model";

// A description with one frontend, its root, and a driver file in the root.
struct Receiver {
    TestFolder folder{ "shim-names-test" };
    std::string description = folder.path + "/dish.txt", root = folder.path + "/root";

    Receiver()
    {
        write_file(description, "frontend 0 name=\"Test tuner\"\n");
        for (const char *dir : { "", "/proc", "/proc/stb", "/proc/stb/info" })
            mkdir((root + dir).c_str(), 0755);
        write_file(root + driver_file, "zyn\n");
        setenv("ZYN_DVBSIM", description.c_str(), 1);
        setenv("ZYN_DVBSIM_ROOT", root.c_str(), 1);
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

TEST(ShimNames, EveryOpenIoctlAndFcntlNameReachesTheFrontend)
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

TEST(ShimNames, BothFopenNamesReachTheDriverFiles)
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
TEST(ShimNames, EveryStatNamePassesItsBufferToItsOwnFunction)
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
