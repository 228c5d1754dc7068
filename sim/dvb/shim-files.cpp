// The DVB stand-in's paths and descriptors: the emulated paths mapped onto
// their backing files under the root, the frontends' and "/dev/hife"'s
// descriptors tracked through open, dup and close, and their requests sent
// to the models.

#include "entry-points.h"
#include "next-symbol.h"
#include "shim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace dvbsim {

namespace {

// Matches whole path components: "/dev/dvb" covers itself and "/dev/dvb/adapter0", but not
// "/dev/dvbx". Reading path[n] is within the string because the first n characters have already
// matched.
bool under(const char *path, const char *prefix)
{
    size_t n = strlen(prefix);
    return strncmp(path, prefix, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Compares the text as given, without resolving "..", links or relative paths.
bool virtual_path(const char *path)
{
    return under(path, "/dev/dvb") || under(path, "/dev/hife") || under(path, "/proc/stb") ||
           under(path, "/proc/msp") || under(path, "/proc/bus/nim_sockets");
}

// Returns the first entry for exactly this path that denies one of the accesses asked for. An
// entry denying only writes therefore also refuses a read-write open. The pointer leads into
// shim.cfg.denials and is good only while that list stays unchanged.
const Denial *denial_for(const char *path, bool read, bool write)
{
    for (const Denial &d : shim.cfg.denials) {
        if (d.path == path && ((read && d.read) || (write && d.write)))
            return &d;
    }
    return nullptr;
}

// O_RDONLY is zero, so the access mode has to be masked out and compared; it cannot be tested as a
// bit.
const char *access_text(int flags)
{
    switch (flags & O_ACCMODE) {
    case O_RDONLY:
        return "ro";
    case O_WRONLY:
        return "wo";
    }
    return "rw";
}

int open_frontend(const Resolved &r, int flags)
{
    // Held to the end, so that the writer count, the descriptor table and the log line change
    // together.
    ModelLock hold;
    FrontendDevice &dev = shim.devices[r.frontend];
    // The model answers with a negative errno, or 0 to let the open go on; the sign is turned
    // here.
    int error = -frontend_fault(&dev, &env, "open");
    if (error) {
        log_event("open fe=%d access=%s error=%s", r.frontend, access_text(flags), errno_name(error));
        return fail_with(error);
    }
    // The backing file was made at start-up, so the flags that would create or truncate it are
    // dropped. O_NONBLOCK stays, because ioctl_any later reads it back from the descriptor.
    int fd = own_open(r.backing.c_str(), flags & ~(O_CREAT | O_EXCL | O_TRUNC), 0);
    if (fd < 0) {
        // Saved before logging, since the log's own write may change errno.
        error = errno;
        log_event("open fe=%d access=%s error=%s", r.frontend, access_text(flags), errno_name(error));
        return fail_with(error);
    }
    // O_WRONLY and O_RDWR both count as writing. The flock below belongs to the open file
    // description: a second open conflicts even within this process, while dup copies share the
    // lock, which goes when the last of them is closed.
    bool writer = (flags & O_ACCMODE) != O_RDONLY;
    // One writer at a time across processes, as the driver allows.
    if (writer && flock(fd, LOCK_EX | LOCK_NB) < 0) {
        own_close(fd);
        log_event("open fe=%d access=%s error=EBUSY", r.frontend, access_text(flags));
        return fail_with(EBUSY);
    }
    // Balanced by untrack, which counts down for each descriptor whose recorded flags allow
    // writing.
    if (writer)
        dev.writers++;
    shim.fds[fd] = FdEntry{ Kind::Frontend, r.frontend, flags };
    tracked_fds++;
    log_event("open fe=%d fd=%d access=%s nonblock=%d", r.frontend, fd, access_text(flags),
              (flags & O_NONBLOCK) ? 1 : 0);
    return fd;
}

// Denials and log lines use the program's own path, while the file opened is r.backing. Missing
// devices are refused first and frontends branch off next, so the denials tested here concern
// "/dev/hife" and the plain files.
int open_virtual(const Resolved &r, const char *path, int flags, mode_t mode)
{
    int acc = flags & O_ACCMODE;
    bool reading = acc != O_WRONLY, writing = acc != O_RDONLY;
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (r.kind == Kind::Frontend)
        return open_frontend(r, flags);
    const char *what = reading && writing ? "rw" : writing ? "w" : "r";
    if (const Denial *d = denial_for(path, reading, writing)) {
        log_event("file path=%s access=%s result=%s", path, what, errno_name(d->error));
        return fail_with(d->error);
    }
    // Driver files and device nodes are never created by opening them.
    int fd = own_open(r.backing.c_str(), flags & ~(O_CREAT | O_EXCL), mode);
    // Kept across the log line and the table update, either of which may change errno, and put
    // back before returning.
    int error = errno;
    log_event("file path=%s access=%s result=%s", path, what, fd < 0 ? errno_name(error) : "ok");
    // Only "/dev/hife" needs an entry here, as its ioctls go to a model. Plain driver files stay
    // untracked and later calls on them reach the C library.
    if (fd >= 0 && r.kind == Kind::Hife) {
        ModelLock hold;
        // The -1 stands for no frontend; code that indexes shim.devices must check the kind first.
        shim.fds[fd] = FdEntry{ Kind::Hife, -1, flags };
        shim.hife_units[fd] = HifeUnit();
        tracked_fds++;
    }
    errno = error;
    return fd;
}

// Turns an fopen mode into open flags, or -1 if the first letter is none of r, w and a. For
// example "w+e" starts as O_WRONLY | O_CREAT | O_TRUNC, then '+' swaps the access mode for O_RDWR
// and 'e' adds O_CLOEXEC.
int fopen_flags(const char *mode)
{
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        return -1;
    }
    // Stops at a comma because glibc allows ",ccs=" and a character set there, whose letters must
    // not be read as flags. Other letters, such as 'b', are passed over.
    for (const char *m = mode + 1; *m && *m != ','; m++) {
        if (*m == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*m == 'e')
            flags |= O_CLOEXEC;
        else if (*m == 'x')
            flags |= O_EXCL;
    }
    return flags;
}

// The part of a link target that names an emulated path, or null.
const char *unmapped_target(const char *target)
{
    // The canonical root comes first, as the kernel reports link targets with symbolic links
    // resolved. An empty root is skipped because it would match at every position.
    for (const std::string *root : { &shim.root_canonical, &shim.root }) {
        if (root->empty())
            continue;
        std::string_view t(target);
        // Searches from the end backwards. With the root "/tmp/root", the target
        // "/tmp/root/dev/dvb/adapter0/frontend0" matches at 0 and the rest begins at offset 9,
        // "/dev/dvb/adapter0/frontend0". The result points into target, so it lives no longer than
        // that buffer.
        size_t pos = t.rfind(*root);
        while (pos != std::string_view::npos) {
            const char *rest = target + pos + root->size();
            if (*rest == '/' && virtual_path(rest))
                return rest;
            // At 0, pos - 1 would wrap round to npos and start the search again from the end,
            // without ever finishing.
            if (pos == 0)
                break;
            pos = t.rfind(*root, pos - 1);
        }
    }
    return nullptr;
}

} // namespace

// Sorts a path into the kinds the calls below act on. A null path, one outside the emulated trees,
// or any path before start-up has finished gives the default Resolved, which callers take as
// Kind::None and hand to the C library.
Resolved resolve(const char *path)
{
    Resolved r;
    if (!shim.active || !path || !virtual_path(path))
        return r;
    r.backing = shim.root + path;
    int number = -1, end = 0;
    // %n stores how many characters were read and does not add to sscanf's count. Requiring the
    // string to end there keeps "frontend0x" from passing as frontend 0; it becomes a plain file
    // instead.
    if (sscanf(path, "/dev/dvb/adapter0/frontend%d%n", &number, &end) == 1 && path[end] == '\0') {
        // The range is tested before the description is asked. "frontend12" parses as 12, fails
        // the test and is reported missing.
        bool known = number >= 0 && number < 8 && shim.cfg.frontend(number);
        r.kind = known ? Kind::Frontend : Kind::FrontendMissing;
        r.frontend = number;
    } else if (strcmp(path, "/dev/hife") == 0) {
        r.kind = shim.cfg.hife.present ? Kind::Hife : Kind::HifeMissing;
    } else {
        r.kind = Kind::File;
    }
    return r;
}

int open_any(const char *path, int flags, mode_t mode, int (*real)(const char *, int, ...))
{
    Resolved r = resolve(path);
    if (r.kind != Kind::None)
        return open_virtual(r, path, flags, mode);
    return real(path, flags, mode);
}

// For an absolute path dirfd has no meaning, so it can be resolved like open's. Relative ones go
// to the C library with their dirfd.
int openat_any(int dirfd, const char *path, int flags, mode_t mode, int (*real)(int, const char *, int, ...))
{
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    if (r.kind != Kind::None)
        return open_virtual(r, path, flags, mode);
    return real(dirfd, path, flags, mode);
}

// Opens through open_virtual, so that denials, tracking and logging are the same as for open, then
// wraps the descriptor in a stream.
FILE *fopen_any(const char *path, const char *mode, FILE *(*real)(const char *, const char *))
{
    Resolved r = resolve(path);
    if (r.kind == Kind::None)
        return real(path, mode);
    int flags = fopen_flags(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The permission bits have no effect, since open_virtual and open_frontend both drop O_CREAT.
    int fd = open_virtual(r, path, flags, 0666);
    if (fd < 0)
        return nullptr;
    static FILE *(*real_fdopen)(int, const char *);
    // fdopen does not truncate for "w"; that has already happened through O_TRUNC in the open.
    FILE *f = next_symbol(real_fdopen, "fdopen")(fd, mode);
    if (!f) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

// A result of 0 means only that no rule refuses the access; the backing file is not looked at.
// With F_OK neither bit is set, so a denied path still counts as existing.
int access_check(const Resolved &r, const char *path, int mode)
{
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (const Denial *d = denial_for(path, mode & R_OK, mode & W_OK))
        return fail_with(d->error);
    return 0;
}

// The atomic count lets programs with no emulated descriptor skip the lock. The entry is copied
// out under the lock, which is free again on return; callers take it afterwards, not before.
bool is_tracked(int fd, FdEntry *out)
{
    if (fd < 0 || tracked_fds.load() == 0)
        return false;
    ModelLock hold;
    auto it = shim.fds.find(fd);
    if (it == shim.fds.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}

// Forgets a descriptor that is being closed; the last writer of a frontend
// powers its LNB down.
void untrack(int fd)
{
    if (fd < 0 || tracked_fds.load() == 0)
        return;
    ModelLock hold;
    auto it = shim.fds.find(fd);
    if (it == shim.fds.end())
        return;
    // Copied because erasing the entry invalidates the iterator.
    FdEntry e = it->second;
    shim.fds.erase(it);
    tracked_fds--;
    if (e.kind == Kind::Hife)
        shim.hife_units.erase(fd);
    if (e.kind != Kind::Frontend)
        return;
    log_event("close fe=%d fd=%d", e.frontend, fd);
    FrontendDevice &dev = shim.devices[e.frontend];
    // The access test comes first, so closing a reader leaves the count alone. A read-write
    // descriptor duplicated once gives two writers: the first close leaves 1, the second reaches 0
    // and releases the frontend.
    if ((e.flags & O_ACCMODE) != O_RDONLY && --dev.writers == 0)
        frontend_release(&dev, &env);
}

// Gives the new descriptor the entry of the old one. A negative number, from a failed duplication,
// and an untracked source are ignored.
void track_copy(int from, int to)
{
    FdEntry e;
    if (to < 0 || !is_tracked(from, &e))
        return;
    ModelLock hold;
    // Counted only if the number is new to the table, so tracked_fds stays equal to the table's
    // size.
    if (!shim.fds.count(to))
        tracked_fds++;
    shim.fds[to] = e;
    if (e.kind == Kind::Hife)
        shim.hife_units[to] = shim.hife_units[from];
    if (e.kind == Kind::Frontend && (e.flags & O_ACCMODE) != O_RDONLY)
        shim.devices[e.frontend].writers++;
}

// target holds the n bytes of a link read and must have room for one more, the terminator written
// here. Like readlink, it cuts the answer to size and adds no terminator to buf: "/dev/hife" with
// a size of 4 gives "/dev" and returns 4.
ssize_t shown_link(ssize_t n, char *target, char *buf, size_t size)
{
    if (n < 0)
        return n;
    target[n] = '\0';
    const char *shown = shim.active ? unmapped_target(target) : nullptr;
    if (!shown)
        shown = target;
    size_t len = std::min(strlen(shown), size);
    memcpy(buf, shown, len);
    return ssize_t(len);
}

// stat and lstat; the buffer goes to real untouched.
int stat_any(const char *path, void *st, int (*real)(const char *, void *))
{
    Resolved r = resolve(path);
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    return real(r.kind == Kind::None ? path : r.backing.c_str(), st);
}

int fstatat_any(int dirfd, const char *path, void *st, int flags, int (*real)(int, const char *, void *, int))
{
    Resolved r = path[0] == '/' ? resolve(path) : Resolved();
    if (r.kind == Kind::FrontendMissing || r.kind == Kind::HifeMissing)
        return fail_with(ENOENT);
    if (r.kind == Kind::None)
        return real(dirfd, path, st, flags);
    // The root may be relative, as in "./root", so the backing path has to be taken from the
    // working directory and not from dirfd.
    return real(AT_FDCWD, r.backing.c_str(), st, flags);
}

int ioctl_any(int fd, unsigned long request, void *arg, int (*real)(int, unsigned long, ...))
{
    FdEntry e;
    if (!is_tracked(fd, &e))
        return real(fd, request, arg);
    if (e.kind == Kind::Hife) {
        // Taken only after is_tracked has let go of it. The models return negative errno values,
        // which become -1 and errno here.
        ModelLock hold;
        int r = hife_ioctl(&shim.hife, &shim.hife_units[fd], shim.devices, &env, fd, request, arg);
        return r < 0 ? fail_with(-r) : r;
    }
    // The descriptor's flags now, as fcntl may have changed O_NONBLOCK.
    static int (*real_fcntl)(int, int, ...);
    int flags = next_symbol(real_fcntl, "fcntl")(fd, F_GETFL);
    // Falls back on the flags recorded at open if the descriptor cannot be asked.
    if (flags < 0)
        flags = e.flags;
    ModelLock hold;
    int r = frontend_ioctl(&shim.devices[e.frontend], &env, request, arg, flags);
    if (r < 0)
        return fail_with(-r);
    return r;
}

int fcntl_any(int fd, int cmd, void *arg, int (*real)(int, int, ...))
{
    // The duplicate exists before it is tracked. On failure r is -1, which track_copy ignores.
    int r = real(fd, cmd, arg);
    if (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)
        track_copy(fd, r);
    return r;
}

} // namespace dvbsim
