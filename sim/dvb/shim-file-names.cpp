// The names under which the DVB stand-in catches the file calls: each name
// of a call with several (the classic one, the one with 64-bit offsets and,
// where time_t was 32 bits, the one with 64-bit time) passes the records it
// does not read to the C library's function of its own name. open and ioctl
// have theirs in open-variants.h and ioctl-variants.h.

#include "entry-points.h"
#include "ioctl-variants.h"
#include "next-symbol.h"
#include "open-variants.h"
#include "shim.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where open-variants.h and ioctl-variants.h send each name.
int open_any(const char *path, int flags, mode_t mode, open_fn real)
{
    // The qualification matters: a bare open_any would find this very function and recurse without
    // end. The same holds for ioctl_any below.
    return dvbsim::open_any(path, flags, mode, real);
}

int ioctl_any(int fd, unsigned long request, void *arg, ioctl_fn real)
{
    return dvbsim::ioctl_any(fd, request, arg, real);
}

using openat_fn = int (*)(int, const char *, int, ...);
using stat_fn = int (*)(const char *, void *);
using fstatat_fn = int (*)(int, const char *, void *, int);
using fcntl_fn = int (*)(int, int, ...);

// The C library's functions of the calls with a single name.
int (*real_access)(const char *, int);
int (*real_faccessat)(int, const char *, int, int);
int (*real_eaccess)(const char *, int);
int (*real_statx)(int, const char *, int, unsigned, struct statx *);
ssize_t (*real_readlink)(const char *, char *, size_t);
ssize_t (*real_readlinkat)(int, const char *, char *, size_t);
int (*real_dup)(int);
int (*real_dup2)(int, int);
int (*real_dup3)(int, int, int);

} // namespace

using namespace dvbsim;

extern "C" {

// The label sets the symbol the linker sees, while the C++ name stays distinct. Defined under
// their usual names, the classic and the 64-bit call could collapse into one symbol when the
// headers redirect one to the other. GCC accepts such a label on a declaration but not on a
// definition, hence this separate list.
int openat_classic(int dirfd, const char *path, int flags, ...) __asm__("openat");
int openat_large(int dirfd, const char *path, int flags, ...) __asm__("openat64");
int openat_classic_checked(int dirfd, const char *path, int flags) __asm__("__openat_2");
int openat_large_checked(int dirfd, const char *path, int flags) __asm__("__openat64_2");
FILE *fopen_classic(const char *path, const char *mode) __asm__("fopen");
FILE *fopen_large(const char *path, const char *mode) __asm__("fopen64");
// The record is a void pointer because its layout depends on the name called; only the C library's
// function of that name knows what to write there.
int stat_classic(const char *path, void *st) __asm__("stat");
int stat_large(const char *path, void *st) __asm__("stat64");
int lstat_classic(const char *path, void *st) __asm__("lstat");
int lstat_large(const char *path, void *st) __asm__("lstat64");
int fstatat_classic(int dirfd, const char *path, void *st, int flags) __asm__("fstatat");
int fstatat_large(int dirfd, const char *path, void *st, int flags) __asm__("fstatat64");
int fcntl_classic(int fd, int cmd, ...) __asm__("fcntl");
int fcntl_large(int fd, int cmd, ...) __asm__("fcntl64");
#ifdef SIM_TIME64_NAMES
int stat_time64(const char *path, void *st) __asm__("__stat64_time64");
int lstat_time64(const char *path, void *st) __asm__("__lstat64_time64");
int fstatat_time64(int dirfd, const char *path, void *st, int flags) __asm__("__fstatat64_time64");
int fcntl_time64(int fd, int cmd, ...) __asm__("__fcntl_time64");
#endif

// The mode is optional, so the flags decide whether one is read from the argument list. The static
// pointer belongs to this name alone; sharing it with openat64 would send one name's calls to the
// other's function.
int openat_classic(int dirfd, const char *path, int flags, ...)
{
    static openat_fn real;
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode_argument(flags, ap);
    va_end(ap);
    return openat_any(dirfd, path, flags, mode, next_symbol(real, "openat"));
}

int openat_large(int dirfd, const char *path, int flags, ...)
{
    static openat_fn real;
    va_list ap;
    va_start(ap, flags);
    mode_t mode = open_mode_argument(flags, ap);
    va_end(ap);
    return openat_any(dirfd, path, flags, mode, next_symbol(real, "openat64"));
}

// Fortified headers call this name when the program gives no mode, so 0 is passed. The real
// function is the plain openat, because the checked one has no parameter for the mode that
// openat_any is handed.
int openat_classic_checked(int dirfd, const char *path, int flags)
{
    static openat_fn real;
    return openat_any(dirfd, path, flags, 0, next_symbol(real, "openat"));
}

int openat_large_checked(int dirfd, const char *path, int flags)
{
    static openat_fn real;
    return openat_any(dirfd, path, flags, 0, next_symbol(real, "openat64"));
}

FILE *fopen_classic(const char *path, const char *mode)
{
    static FILE *(*real)(const char *, const char *);
    return fopen_any(path, mode, next_symbol(real, "fopen"));
}

FILE *fopen_large(const char *path, const char *mode)
{
    static FILE *(*real)(const char *, const char *);
    return fopen_any(path, mode, next_symbol(real, "fopen64"));
}

// A path that resolve does not claim goes to the C library untouched. For a claimed one,
// access_check may refuse first; otherwise the C library judges the backing file in its place.
int access(const char *path, int mode)
{
    Resolved r = resolve(path);
    if (r.kind == Kind::None)
        return next_symbol(real_access, "access")(path, mode);
    if (access_check(r, path, mode) < 0)
        return -1;
    return next_symbol(real_access, "access")(r.backing.c_str(), mode);
}

int faccessat(int dirfd, const char *path, int mode, int flags)
{
    // Only absolute paths are resolved. A path relative to dirfd gets a default Resolved and
    // relies on its kind being None to pass through unchanged.
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    if (r.kind == Kind::None)
        return next_symbol(real_faccessat, "faccessat")(dirfd, path, mode, flags);
    if (access_check(r, path, mode) < 0)
        return -1;
    // The backing path has nothing to do with the caller's dirfd, so AT_FDCWD replaces it.
    return next_symbol(real_faccessat, "faccessat")(AT_FDCWD, r.backing.c_str(), mode, flags);
}

int eaccess(const char *path, int mode)
{
    Resolved r = resolve(path);
    if (r.kind == Kind::None)
        return next_symbol(real_eaccess, "eaccess")(path, mode);
    if (access_check(r, path, mode) < 0)
        return -1;
    return next_symbol(real_eaccess, "eaccess")(r.backing.c_str(), mode);
}

// The C library has two names for one call; going through eaccess keeps their answers the same.
int euidaccess(const char *path, int mode)
{
    return eaccess(path, mode);
}

int stat_classic(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "stat"));
}

int stat_large(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "stat64"));
}

// Shares stat_any with stat. Only the real function differs, and it alone decides that a final
// symbolic link is described rather than followed.
int lstat_classic(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "lstat"));
}

int lstat_large(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "lstat64"));
}

int fstatat_classic(int dirfd, const char *path, void *st, int flags)
{
    static fstatat_fn real;
    return fstatat_any(dirfd, path, st, flags, next_symbol(real, "fstatat"));
}

int fstatat_large(int dirfd, const char *path, void *st, int flags)
{
    static fstatat_fn real;
    return fstatat_any(dirfd, path, st, flags, next_symbol(real, "fstatat64"));
}

// One name is enough here, since struct statx has the same layout whatever the width of time_t or
// file offsets.
int statx(int dirfd, const char *path, int flags, unsigned mask, struct statx *st)
{
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    // The missing kinds are answered before any real call, so a backing file that happens to exist
    // cannot make the device appear.
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (r.kind == Kind::None)
        return next_symbol(real_statx, "statx")(dirfd, path, flags, mask, st);
    return next_symbol(real_statx, "statx")(AT_FDCWD, r.backing.c_str(), flags, mask, st);
}

ssize_t readlink(const char *path, char *buf, size_t size)
{
    // The target is read into a full-size buffer, not the caller's, so that shown_link gets it
    // whole even when the caller's is small. readlink writes no terminator; reading at most
    // PATH_MAX bytes leaves one spare.
    char target[PATH_MAX + 1];
    ssize_t n = next_symbol(real_readlink, "readlink")(path, target, PATH_MAX);
    // A failed read arrives here as n = -1 with target unset, so shown_link must look at n first.
    return shown_link(n, target, buf, size);
}

ssize_t readlinkat(int dirfd, const char *path, char *buf, size_t size)
{
    char target[PATH_MAX + 1];
    ssize_t n = next_symbol(real_readlinkat, "readlinkat")(dirfd, path, target, PATH_MAX);
    return shown_link(n, target, buf, size);
}

// The fortified form: buflen is the buffer's real size as the compiler knows it. Asking for 256
// bytes into a 128-byte buffer aborts before anything is written.
ssize_t __readlink_chk(const char *path, char *buf, size_t size, size_t buflen)
{
    if (size > buflen)
        abort();
    return readlink(path, buf, size);
}

ssize_t __readlinkat_chk(int dirfd, const char *path, char *buf, size_t size, size_t buflen)
{
    if (size > buflen)
        abort();
    return readlinkat(dirfd, path, buf, size);
}

int close(int fd)
{
    // Untracking comes before the close. Once closed, the number can be handed to another thread's
    // open, and a late untrack would then drop the new descriptor's entry.
    untrack(fd);
    return own_close(fd);
}

int dup(int fd)
{
    int r = next_symbol(real_dup, "dup")(fd);
    // Also runs when dup failed, so track_copy has to cope with r = -1.
    track_copy(fd, r);
    return r;
}

int dup2(int fd, int to)
{
    // dup2 closes an open target inside the kernel, without a call to close above, so its entry is
    // dropped here. With equal numbers nothing is closed or copied, and the entry must stay.
    if (fd != to)
        untrack(to);
    int r = next_symbol(real_dup2, "dup2")(fd, to);
    if (fd != to)
        track_copy(fd, r);
    return r;
}

int dup3(int fd, int to, int flags)
{
    untrack(to);
    int r = next_symbol(real_dup3, "dup3")(fd, to, flags);
    track_copy(fd, r);
    return r;
}

int fcntl_classic(int fd, int cmd, ...)
{
    static fcntl_fn real;
    va_list ap;
    va_start(ap, cmd);
    // The argument is fetched as a pointer whatever the command. An integer, such as the lowest
    // number for F_DUPFD, travels in the same slot; for a command that takes no argument the value
    // means nothing.
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_any(fd, cmd, arg, next_symbol(real, "fcntl"));
}

// Kept apart from fcntl because, on 32-bit systems, lock commands under the two names take records
// with different offset widths.
int fcntl_large(int fd, int cmd, ...)
{
    static fcntl_fn real;
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_any(fd, cmd, arg, next_symbol(real, "fcntl64"));
}

#ifdef SIM_TIME64_NAMES
// On 32-bit systems this name fills a record with 64-bit times, unlike stat64, so it needs its own
// real function.
int stat_time64(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "__stat64_time64"));
}

int lstat_time64(const char *path, void *st)
{
    static stat_fn real;
    return stat_any(path, st, next_symbol(real, "__lstat64_time64"));
}

int fstatat_time64(int dirfd, const char *path, void *st, int flags)
{
    static fstatat_fn real;
    return fstatat_any(dirfd, path, st, flags, next_symbol(real, "__fstatat64_time64"));
}

// Handles its argument as the other two fcntl names do; only the C library function it ends in
// differs.
int fcntl_time64(int fd, int cmd, ...)
{
    static fcntl_fn real;
    va_list ap;
    va_start(ap, cmd);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return fcntl_any(fd, cmd, arg, next_symbol(real, "__fcntl_time64"));
}
#endif

} // extern "C"
