// A stand-in loaded into a unit test, whose entry points the test calls by
// their C library names: every name a program may reach, whichever way the
// test itself was compiled. Loaded rather than preloaded, so that the test's
// own calls stay the C library's.
#pragma once

#include "entry-points.h"
#include "test-files.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

class LoadedStandIn {
public:
    // Loads the library at path (never unloaded: the stand-ins keep state
    // for the process's life). Set the stand-in's variables first: it reads
    // some of them as it loads.
    explicit LoadedStandIn(const char *path) : path_(path)
    {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            ADD_FAILURE() << dlerror();
            abort();
        }
    }

    // The stand-in's entry point called name; a failure (and the C library's
    // function) where the stand-in does not define it.
    template <typename Fn>
    Fn entry(const char *name) const
    {
        void *address = dlsym(handle_, name);
        Dl_info info{};
        if (!address || !dladdr(address, &info) || !info.dli_fname || path_ != info.dli_fname)
            ADD_FAILURE() << name << " is not caught by " << path_;
        if (!address)
            abort();
        return reinterpret_cast<Fn>(address);
    }

    // Every name of open(), called with a path and flags.
    struct Open {
        const char *name;
        std::function<int(const char *, int)> open;
    };

    std::vector<Open> opens() const
    {
        using open_fn = int (*)(const char *, int, ...);
        using checked_fn = int (*)(const char *, int);
        std::vector<Open> all;
        for (const char *name : { "open", "open64" })
            all.push_back({ name, [f = entry<open_fn>(name)](const char *path, int flags) { return f(path, flags); } });
        for (const char *name : { "__open_2", "__open64_2" })
            all.push_back({ name, entry<checked_fn>(name) });
        return all;
    }

    // Every name of ioctl().
    struct Ioctl {
        const char *name;
        int (*ioctl)(int, unsigned long, ...);
    };

    std::vector<Ioctl> ioctls() const
    {
        using ioctl_fn = int (*)(int, unsigned long, ...);
        std::vector<Ioctl> all = { { "ioctl", entry<ioctl_fn>("ioctl") } };
#ifdef SIM_TIME64_NAMES
        all.push_back({ "__ioctl_time64", entry<ioctl_fn>("__ioctl_time64") });
#endif
        return all;
    }

    int close(int fd) const { return entry<int (*)(int)>("close")(fd); }

private:
    std::string path_;
    void *handle_;
};
