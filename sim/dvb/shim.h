// What the DVB stand-in's files share: the emulated devices and open
// descriptors, the lock over the model, the request log, and the calls to
// the C library past the stand-in. Hidden: none of it joins the names a
// program under the stand-in sees.
#pragma once

#include "frontend-model.h"
#include "hife-model.h"
#include "sim-config.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#pragma GCC visibility push(hidden)

namespace dvbsim {

enum class Kind { None, Frontend, FrontendMissing, Hife, HifeMissing, File };

// An emulated path: what it names and the file that backs it.
struct Resolved {
    Kind kind = Kind::None;
    int frontend = -1;
    std::string backing;
};

struct FdEntry {
    Kind kind = Kind::Frontend;
    int frontend = -1;
    int flags = 0;
};

struct Shim {
    bool active = false;
    SimConfig cfg;
    std::string root, root_canonical;
    FrontendDevice devices[8];
    HifeDriver hife;
    std::map<int, HifeUnit> hife_units;   // by descriptor
    std::map<int, FdEntry> fds;
    int log_fd = -1;
    int64_t start_ns = 0;
};

extern Shim shim;
extern std::atomic<int> tracked_fds;   // lets poll skip the model when nothing is emulated
extern pthread_mutex_t model_lock;

// The model's view of time and waiting; waits let go of the model's lock.
class ShimEnv : public SimEnv {
public:
    int64_t now_us() override;
    void sleep_us(int64_t us) override;
    void log(const char *format, ...) override;
};

extern ShimEnv env;

class ModelLock {
public:
    ModelLock() { pthread_mutex_lock(&model_lock); }
    ~ModelLock() { pthread_mutex_unlock(&model_lock); }
};

// One line in the request log.
void log_line(const char *format, va_list ap);
void log_event(const char *format, ...) __attribute__((format(printf, 1, 2)));

int fail_with(int error);

// The C library's open and close, past the stand-in's own.
int own_open(const char *path, int flags, mode_t mode);
int own_close(int fd);

// Paths and descriptors (shim-files.cpp).
Resolved resolve(const char *path);
int open_any(const char *path, int flags, mode_t mode, int (*real)(const char *, int, ...));
int openat_any(int dirfd, const char *path, int flags, mode_t mode, int (*real)(int, const char *, int, ...));
FILE *fopen_any(const char *path, const char *mode, FILE *(*real)(const char *, const char *));
int access_check(const Resolved &r, const char *path, int mode);
int stat_any(const char *path, void *st, int (*real)(const char *, void *));
int fstatat_any(int dirfd, const char *path, void *st, int flags, int (*real)(int, const char *, void *, int));
int ioctl_any(int fd, unsigned long request, void *arg, int (*real)(int, unsigned long, ...));
int fcntl_any(int fd, int cmd, void *arg, int (*real)(int, int, ...));
bool is_tracked(int fd, FdEntry *out);
void untrack(int fd);
void track_copy(int from, int to);
// A link target as the program sees it: an emulated path for its backing file.
ssize_t shown_link(ssize_t n, char *target, char *buf, size_t size);

} // namespace dvbsim

#pragma GCC visibility pop
