// Stand-in for the remote control's evdev input devices, preloaded into the
// browser, which opens, grabs and reads them unmodified.
//
// ZYN_EVDEV_SIM names a description file, one "key value" a line; a
// "device" line starts the settings of one device:
//   device PATH        a path answered as an input device; the test listens
//                      on a Unix stream socket at PATH and writes the
//                      device's event records into the connection
//   name TEXT          answer of the name query EVIOCGNAME (rest of the line)
//   grab-error N       EVIOCGRAB with 1 fails with error number N (0: none)
//   raw 1              reads pass the bytes as they come, partial records
//                      included (a real device returns whole records only)
// The device paths are taken at the program's first open; the settings are
// read again at every request, so a test can make a grab fail while the
// program runs: write a new file and rename it over the old one.
//
// A descriptor of a device is the connected socket itself, so poll and the
// main loop see the test's writes, and its hang-up when the test closes the
// connection. Like the kernel's evdev, a read returns only whole records (as
// many as fit, none: EAGAIN, a buffer smaller than one record: EINVAL); a
// record the test wrote in pieces is kept until it is whole. A second grab
// of a grabbed device fails with EBUSY, a release of one not grabbed with
// EINVAL.
//
// ZYN_EVDEV_LOG, when set, names a file that gets one line per request:
//   open PATH | read PATH ASKED RESULT | grab PATH ARG RESULT | name PATH | close PATH
// RESULT is a byte count or a return value, or "-" and the error number.

#include "entry-points.h"
#include "ioctl-variants.h"
#include "next-symbol.h"
#include "open-variants.h"
#include "real-file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

struct device_settings {
    std::string path, name = "zyn-sim remote control";
    int grab_error = 0;
    bool raw = false;
};

struct open_device {
    std::string path;
    bool raw;
    std::string partial; // bytes of a record not yet whole
};

std::mutex lock;
std::map<int, open_device> devices;
std::map<std::string, int> grabs; // device path -> descriptor holding its grab

int real_open(const char *path, int flags, mode_t mode)
{
    static int (*real)(const char *, int, ...);
    return next_symbol(real, own_offset_name("open", "open64"))(path, flags, mode);
}

ssize_t real_read(int fd, void *buffer, size_t count)
{
    static ssize_t (*real)(int, void *, size_t);
    return next_symbol(real, "read")(fd, buffer, count);
}

int real_close(int fd)
{
    static int (*real)(int);
    return next_symbol(real, "close")(fd);
}

void log_line(const char *format, ...)
{
    const char *path = getenv("ZYN_EVDEV_LOG");
    if (!path)
        return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    int length = vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    if (length < 0)
        return;
    if (length > static_cast<int>(sizeof line) - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    int errno_saved = errno;
    int fd = real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // One write: lines of several processes never interleave.
        ssize_t written = write(fd, line, static_cast<size_t>(length));
        (void)written;
        real_close(fd);
    }
    errno = errno_saved;
}

// The description file's text; empty when it cannot be read (as in the
// engine's sandboxed web process).
std::string description_text()
{
    const char *description = getenv("ZYN_EVDEV_SIM");
    std::string text;
    if (description)
        read_real_file(description, text);
    return text;
}

// The devices of a description, in order.
std::vector<device_settings> parse_devices(const std::string &text)
{
    std::vector<device_settings> listed;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t blank = line.find(' ');
        if (blank == std::string::npos || line[0] == '#')
            continue;
        std::string key = line.substr(0, blank), value = line.substr(blank + 1);
        if (key == "device") {
            listed.emplace_back();
            listed.back().path = value;
            continue;
        }
        if (listed.empty())
            continue;
        device_settings &current = listed.back();
        if (key == "name")
            current.name = value;
        else if (key == "grab-error")
            current.grab_error = atoi(value.c_str());
        else if (key == "raw")
            current.raw = atoi(value.c_str()) != 0;
    }
    return listed;
}

// The settings of the device at path, read afresh; false when the path is
// not a device of the description.
bool find_device(const char *path, device_settings &found)
{
    if (!path)
        return false;
    for (const device_settings &d : parse_devices(description_text())) {
        if (d.path == path) {
            found = d;
            return true;
        }
    }
    return false;
}

// The description's device paths, read at the first open: the engine's
// processes open many files, and the list of devices never changes.
bool listed_device(const char *path)
{
    static std::set<std::string> paths;
    static bool known;
    if (!path || !getenv("ZYN_EVDEV_SIM"))
        return false;
    {
        std::lock_guard<std::mutex> g(lock);
        if (known)
            return paths.count(path) != 0;
    }
    std::set<std::string> found;
    for (const device_settings &d : parse_devices(description_text()))
        found.insert(d.path);
    std::lock_guard<std::mutex> g(lock);
    if (!known) {
        paths = found;
        known = true;
    }
    return paths.count(path) != 0;
}

int connect_device(const device_settings &d, int flags)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (d.path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, d.path.c_str(), d.path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0), 0);
    if (fd < 0)
        return -1;
    // Connected while blocking, so that a busy listener cannot fail it.
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
        int e = errno == ECONNREFUSED ? ENODEV : errno;
        real_close(fd);
        errno = e;
        return -1;
    }
    if ((flags & O_NONBLOCK) && fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
        int e = errno;
        real_close(fd);
        errno = e;
        return -1;
    }
    std::lock_guard<std::mutex> g(lock);
    devices[fd] = open_device{ d.path, d.raw, {} };
    return fd;
}

bool device_path(int fd, std::string &path)
{
    std::lock_guard<std::mutex> g(lock);
    auto found = devices.find(fd);
    if (found == devices.end())
        return false;
    path = found->second.path;
    return true;
}

// Whole records only, as the kernel's evdev reads: the socket is read for
// no more than the records that fit, so anything beyond them stays in the
// socket and keeps the descriptor readable. The lock is let go while a
// blocking read waits, so that other threads' requests go on meanwhile.
ssize_t read_records(int fd, void *buffer, size_t count)
{
    constexpr size_t record = sizeof(input_event);
    std::unique_lock<std::mutex> g(lock);
    auto device = devices.find(fd);
    if (device == devices.end()) {
        errno = EBADF;
        return -1;
    }
    if (device->second.raw) {
        g.unlock();
        return real_read(fd, buffer, count);
    }
    if (count == 0)
        return 0;
    if (count < record) {
        errno = EINVAL;
        return -1;
    }
    size_t wanted = count / record * record;
    bool blocking = !(fcntl(fd, F_GETFL) & O_NONBLOCK);
    for (;;) {
        std::string &partial = device->second.partial;
        bool hung_up = false;
        int error = 0;
        while (partial.size() < wanted) {
            char chunk[4096];
            size_t ask = wanted - partial.size();
            ssize_t n = recv(fd, chunk, ask < sizeof chunk ? ask : sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                partial.append(chunk, static_cast<size_t>(n));
            } else if (n == 0) {
                hung_up = true;
                break;
            } else if (errno != EINTR) {
                error = errno;
                break;
            }
        }
        size_t whole = partial.size() / record * record;
        if (whole > 0) {
            memcpy(buffer, partial.data(), whole);
            partial.erase(0, whole);
            return static_cast<ssize_t>(whole);
        }
        if (hung_up)
            return 0;
        if (error != EAGAIN || !blocking) {
            errno = error;
            return -1;
        }
        pollfd wait = { fd, POLLIN, 0 };
        g.unlock();
        poll(&wait, 1, -1);
        g.lock();
        // Another thread may have closed the descriptor meanwhile.
        device = devices.find(fd);
        if (device == devices.end()) {
            errno = EBADF;
            return -1;
        }
    }
}

int answer_ioctl(int fd, const std::string &path, unsigned long request, void *arg)
{
    device_settings d;
    if (!find_device(path.c_str(), d)) {
        errno = ENODEV;
        return -1;
    }
    if (request == EVIOCGRAB) {
        long wanted = reinterpret_cast<long>(arg);
        std::lock_guard<std::mutex> g(lock);
        auto holder = grabs.find(path);
        int error = 0;
        if (wanted) {
            if (d.grab_error)
                error = d.grab_error;
            else if (holder != grabs.end())
                error = EBUSY;
            else
                grabs[path] = fd;
        } else if (holder == grabs.end() || holder->second != fd) {
            error = EINVAL;
        } else {
            grabs.erase(holder);
        }
        if (error)
            log_line("grab %s %ld - %d", path.c_str(), wanted, error);
        else
            log_line("grab %s %ld 0", path.c_str(), wanted);
        errno = error;
        return error ? -1 : 0;
    }
    if (_IOC_TYPE(request) == 'E' && _IOC_NR(request) == _IOC_NR(EVIOCGNAME(0)) && _IOC_DIR(request) == _IOC_READ) {
        size_t room = _IOC_SIZE(request);
        size_t length = d.name.size() + 1;
        if (length > room)
            length = room;
        memcpy(arg, d.name.c_str(), length);
        if (length > 0)
            static_cast<char *>(arg)[length - 1] = '\0';
        log_line("name %s", path.c_str());
        return static_cast<int>(length);
    }
    errno = ENOTTY;
    return -1;
}

int open_any(const char *path, int flags, mode_t mode, open_fn real)
{
    device_settings d;
    if (!listed_device(path) || !find_device(path, d))
        return real(path, flags, mode);
    int fd = connect_device(d, flags);
    if (fd >= 0)
        log_line("open %s", path);
    else
        log_line("open %s - %d", path, errno);
    return fd;
}

int ioctl_any(int fd, unsigned long request, void *arg, ioctl_fn real)
{
    std::string path;
    if (device_path(fd, path))
        return answer_ioctl(fd, path, request, arg);
    return real(fd, request, arg);
}

} // namespace

extern "C" {

ssize_t read(int fd, void *buffer, size_t count)
{
    std::string path;
    if (!device_path(fd, path))
        return real_read(fd, buffer, count);
    ssize_t n = read_records(fd, buffer, count);
    int e = errno;
    if (n >= 0)
        log_line("read %s %zu %zd", path.c_str(), count, n);
    else
        log_line("read %s %zu - %d", path.c_str(), count, e);
    errno = e;
    return n;
}

ssize_t __read_chk(int fd, void *buffer, size_t count, size_t)
{
    return read(fd, buffer, count);
}

int close(int fd)
{
    std::string path;
    if (device_path(fd, path)) {
        std::lock_guard<std::mutex> g(lock);
        devices.erase(fd);
        // The kernel ends a grab when its descriptor closes.
        auto holder = grabs.find(path);
        if (holder != grabs.end() && holder->second == fd)
            grabs.erase(holder);
        log_line("close %s", path.c_str());
    }
    return real_close(fd);
}

} // extern "C"
