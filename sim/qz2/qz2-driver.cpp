// Stand-in for the quartz2 tuner driver, preloaded into the tools.
//
// ZYN_QZ2_SIM names a description file, one directive a line:
//   devices 1 3                       indexes served as /dev/zl_qz2_NN
//   cable HZ SR QAM                   a cable carrier
//   terrestrial HZ SR DS COUNT [ID:TYPE ...]
//                                     a transmitter; DS 1 DVB-T (no PLP list),
//                                     2 DVB-T2 with COUNT pipes (missing pairs
//                                     are filled in as I:1)
//   reply N HZ SR MOD                 request N answers exactly these words
//   fail N                            request N fails with EIO
//   delay_ms MS                       every request takes this long
//   sigint N                          SIGINT arrives during request N
//   sigint_cut N                      SIGINT during request N cuts it short
//   log PATH                          one line per request with its input words
// Requests are counted from 1 across the process.

#include "entry-points.h"
#include "ioctl-variants.h"
#include "next-symbol.h"
#include "open-variants.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// Written from the driver's side, independently of the tools' header.
struct record {
    // Words 0 to 4 carry the request: system, start, end, lowest and highest symbol rate. The
    // answer goes into 5 to 7, with 256 pipe ids from 12 and 256 pipe types from 268, which end
    // exactly at 524.
    int32_t word[524];
};
static_assert(sizeof(record) == 2096);
// The record's size is part of the request number, so a caller with a record of another size gets
// ENOTTY from ioctl_any.
constexpr unsigned long search_request = _IOW('J', 2, record);

struct carrier {
    int32_t hz, sr, qam;
};
struct transmitter {
    int32_t hz, sr, system, count;
    std::vector<std::pair<int32_t, int32_t>> pipes;
};
struct reply {
    long n;
    int32_t hz, sr, mod;
};

struct sim_state {
    bool loaded = false;
    std::set<int> devices;
    std::vector<carrier> carriers;
    std::vector<transmitter> transmitters;
    std::vector<reply> replies;
    // 0 means never, as the first request is number 1.
    long fail_at = 0, sigint_at = 0, sigint_cut_at = 0;
    long delay_ms = 0;
    std::string log_path;
    // The descriptors handed out by open_device; ioctl_any serves these and passes on the rest.
    std::set<int> open_fds;
    long requests = 0;
};

sim_state sim;
std::mutex sim_lock;

void load_description()
{
    if (sim.loaded)
        return;
    // Set first, so the description is tried once per process. The caller holds sim_lock.
    sim.loaded = true;
    const char *path = getenv("ZYN_QZ2_SIM");
    FILE *f = path ? fopen(path, "re") : nullptr;
    if (!f)
        return;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        char *save = nullptr;
        char *word = strtok_r(line, " \t\n", &save);
        if (!word || word[0] == '#')
            continue;
        auto next = [&]() {
            char *w = strtok_r(nullptr, " \t\n", &save);
            // A missing word reads as 0, so a cable line with only a frequency gets symbol rate
            // and QAM 0.
            return w ? w : (char *)"0";
        };
        // Base 0 takes prefixes: 0x10 is 16, and 010 is 8.
        auto num = [&]() { return strtol(next(), nullptr, 0); };
        std::string key = word;
        if (key == "devices") {
            for (char *w; (w = strtok_r(nullptr, " \t\n", &save));)
                sim.devices.insert(atoi(w));
        } else if (key == "cable") {
            carrier c;
            c.hz = num();
            c.sr = num();
            c.qam = num();
            sim.carriers.push_back(c);
        } else if (key == "terrestrial") {
            transmitter t;
            t.hz = num();
            t.sr = num();
            t.system = num();
            t.count = num();
            for (char *w; (w = strtok_r(nullptr, " \t\n", &save));) {
                int32_t id = 0, type = 0;
                sscanf(w, "%d:%d", &id, &type);
                t.pipes.emplace_back(id, type);
            }
            // Goes on from the pairs given: COUNT 3 with the single pair 5:1 adds 1:1 and 2:1.
            // COUNT itself is kept as written, though filling stops at 256.
            for (int32_t i = (int32_t)t.pipes.size(); i < t.count && i < 256; i++)
                t.pipes.emplace_back(i, 1);
            sim.transmitters.push_back(t);
        } else if (key == "reply") {
            reply r;
            r.n = num();
            r.hz = num();
            r.sr = num();
            r.mod = num();
            sim.replies.push_back(r);
        } else if (key == "fail") {
            sim.fail_at = num();
        } else if (key == "delay_ms") {
            sim.delay_ms = num();
        } else if (key == "sigint") {
            sim.sigint_at = num();
        } else if (key == "sigint_cut") {
            sim.sigint_cut_at = num();
        } else if (key == "log") {
            sim.log_path = next();
        }
    }
    fclose(f);
}

int device_index(const char *path)
{
    int index = 0, end = 0;
    // %n gives the number of characters read, so anything after the number is refused: 01 and 1
    // both mean index 1, while 1x gives -1.
    if (sscanf(path, "/dev/zl_qz2_%d%n", &index, &end) != 1 || path[end] != '\0')
        return -1;
    return index;
}

void log_request(const record &rec, bool cleared)
{
    if (sim.log_path.empty())
        return;
    // Opened and closed for each request, so a line is in the file before the request is answered.
    FILE *f = fopen(sim.log_path.c_str(), "ae");
    if (!f)
        return;
    fprintf(f, "%ld system=%d start=%d end=%d sr_min=%u sr_max=%u cleared=%d\n", sim.requests, rec.word[0], rec.word[1],
            rec.word[2], (uint32_t)rec.word[3], (uint32_t)rec.word[4], cleared ? 1 : 0);
    fclose(f);
}

// Sleeps like a driver waiting for its demodulator; false when a signal cut
// the wait short.
bool driver_wait(long ms)
{
    struct timespec t = { ms / 1000, (ms % 1000) * 1000000 };
    // Not resumed after a signal, since the cut itself is what the caller reports as EINTR.
    return nanosleep(&t, nullptr) == 0;
}

// The first carrier in the description's order that fits wins. With none, the answer words stay as
// the caller sent them and the request still succeeds.
void answer_cable(record &rec)
{
    int32_t start = rec.word[1], end = rec.word[2];
    // Compared as unsigned, so a highest rate of -1 reads as 4294967295 and sets no upper limit.
    uint32_t sr_min = rec.word[3], sr_max = rec.word[4];
    for (const carrier &c : sim.carriers) {
        if (c.hz < start || c.hz > end)
            continue;
        if ((uint32_t)c.sr < sr_min || (uint32_t)c.sr > sr_max)
            continue;
        rec.word[5] = c.hz;
        rec.word[6] = c.sr;
        rec.word[7] = c.qam;
        return;
    }
}

void answer_terrestrial(record &rec)
{
    int32_t system = rec.word[0], hz = rec.word[1];
    if (system != 1 && system != 2)
        return;
    for (const transmitter &t : sim.transmitters) {
        // A tuner locks on a transmitter within half a megahertz.
        if (hz < t.hz - 500000 || hz > t.hz + 500000)
            continue;
        rec.word[5] = t.hz;
        rec.word[6] = t.sr;
        // Goes by the transmitter's own system, not the one asked for, so a DVB-T2 request can
        // also be answered with -1.
        if (t.system == 1) {
            rec.word[7] = -1;
            return;
        }
        rec.word[7] = t.count;
        for (size_t i = 0; i < t.pipes.size() && i < 256; i++) {
            rec.word[12 + i] = t.pipes[i].first;
            rec.word[268 + i] = t.pipes[i].second;
        }
        return;
    }
}

int serve_request(void *arg)
{
    record &rec = *static_cast<record *>(arg);
    long n;
    {
        std::lock_guard<std::mutex> g(sim_lock);
        // The number is copied under the lock, as another thread may raise sim.requests while this
        // request waits.
        n = ++sim.requests;
        bool cleared = true;
        // True only if the caller sent each answer word, 5 to 523, as zero; this is just logged.
        for (int i = 5; i < 524; i++)
            cleared = cleared && rec.word[i] == 0;
        log_request(rec, cleared);
    }
    // This signal does not end the request by itself, but it may cut the delay below short.
    if (n == sim.sigint_at)
        kill(getpid(), SIGINT);
    if (n == sim.sigint_cut_at) {
        kill(getpid(), SIGINT);
        errno = EINTR;
        return -1;
    }
    if (sim.delay_ms > 0 && !driver_wait(sim.delay_ms)) {
        errno = EINTR;
        return -1;
    }
    if (n == sim.fail_at) {
        errno = EIO;
        return -1;
    }
    // Fixed replies come after the delay and the failure, and before the carriers and
    // transmitters, which they replace for that request.
    for (const reply &r : sim.replies) {
        if (r.n == n) {
            rec.word[5] = r.hz;
            rec.word[6] = r.sr;
            rec.word[7] = r.mod;
            return 0;
        }
    }
    if (rec.word[0] == 0)
        answer_cable(rec);
    else
        answer_terrestrial(rec);
    return 0;
}

int open_device(const char *path, int flags)
{
    int index = device_index(path);
    std::lock_guard<std::mutex> g(sim_lock);
    load_description();
    if (!sim.devices.count(index)) {
        errno = ENOENT;
        return -1;
    }
    if ((flags & O_ACCMODE) != O_RDWR) {
        errno = EACCES;
        return -1;
    }
    static int (*real_open)(const char *, int, ...);
    // A real descriptor on /dev/null holds the number, so no other file gets it while the device
    // is open.
    int fd = next_symbol(real_open, own_offset_name("open", "open64"))("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0)
        sim.open_fds.insert(fd);
    return fd;
}

bool is_device_path(const char *path)
{
    // Only the prefix is compared, so a malformed device name fails in open_device and does not
    // reach the C library.
    return path && strncmp(path, "/dev/zl_qz2_", 12) == 0;
}

int open_any(const char *path, int flags, mode_t mode, open_fn real)
{
    if (is_device_path(path))
        return open_device(path, flags);
    return real(path, flags, mode);
}

int ioctl_any(int fd, unsigned long request, void *arg, ioctl_fn real)
{
    bool ours;
    {
        // Released before the request is served, because serve_request takes the same lock, which
        // cannot be taken twice.
        std::lock_guard<std::mutex> g(sim_lock);
        ours = sim.open_fds.count(fd) != 0;
    }
    if (!ours)
        return real(fd, request, arg);
    if (request != search_request) {
        errno = ENOTTY;
        return -1;
    }
    return serve_request(arg);
}

} // namespace

extern "C" {

int close(int fd)
{
    {
        std::lock_guard<std::mutex> g(sim_lock);
        // Forgotten before the real close: once the number is free, another thread could get it
        // for a new device, and erasing it then would drop that one.
        sim.open_fds.erase(fd);
    }
    static int (*real)(int);
    return next_symbol(real, "close")(fd);
}

} // extern "C"
