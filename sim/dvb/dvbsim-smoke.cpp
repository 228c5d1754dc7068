// A small frontend client for the stand-in's own host tests: runs the steps
// given as arguments against real ioctls and prints one line per step.
//
//   open:N[:ro|rw][:block]   info   close   tone:on|off|N   voltage:13|18|off|N
//   diseqc:HEX   burst:A|B|N   tune:IF:SR[:DVBS|DVBS2]   props:COUNT (empty list)
//   lock:MS (FE_READ_STATUS every 10 ms)   events   poll:MS   get:NAME
//   sleep:MS   now   link (the descriptor's /proc link)   sigwait:MS
//   threads:MS:MS (two threads sleeping)   legacy:IF:SR
//   watchdog:MS (a thread reads the status while the main thread waits for
//   signals in 250 ms steps; after MS it exits whatever the thread does)

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <linux/dvb/frontend.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// Shared by the steps: step_open sets it, and a failed open puts -1 back.
int fe_fd = -1;

// Empty fields are kept, so positions stay fixed: "open:0::block" gives "open", "0", "" and
// "block", with the last still at index 3. Even an empty string yields one part, so main can read
// p[0] without a check.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Base 0 lets strtol take decimal, 0x hex and leading-zero octal: "0x10" is 16 and "010" is 8. A
// missing field gives the fallback, while text without digits gives 0.
long number(const std::vector<std::string> &p, size_t i, long fallback = 0)
{
    return i < p.size() ? strtol(p[i].c_str(), nullptr, 0) : fallback;
}

// Monotonic time, so differences are not disturbed when the wall clock is set. Fractions of a
// millisecond are cut off.
int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(long ms)
{
    // The split keeps tv_nsec below one second, as nanosleep requires: 1250 ms becomes 1 s and
    // 250000000 ns.
    timespec ts = { ms / 1000, (ms % 1000) * 1000000 };
    // On EINTR nanosleep writes the time left into its second argument. Passing the same record
    // twice makes the retry sleep just the remainder, not the full length again.
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

// "0" or the error name.
std::string outcome(int r)
{
    // A descriptor counts as success too, so step_open prints "0" and not the descriptor's number.
    if (r >= 0)
        return "0";
    // Reads errno, so nothing that may change it can come between the failing call and this one.
    // strerrorname_np returns null for a number it does not know, and then the number itself is
    // printed.
    const char *name = strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

int fe_ioctl(unsigned long request, void *arg)
{
    return ioctl(fe_fd, request, arg);
}

// For requests that carry their value in the argument itself, such as FE_SET_TONE, where fe_ioctl
// would pass a pointer.
int fe_ioctl_value(unsigned long request, unsigned long value)
{
    return ioctl(fe_fd, request, value);
}

void step_open(const std::vector<std::string> &p)
{
    std::string path = "/dev/dvb/adapter0/frontend" + std::to_string(number(p, 1));
    int flags = (p.size() > 2 && p[2] == "ro") ? O_RDONLY : O_RDWR;
    // Blocking is recognised in the fourth field, so the mode has to be spelled out:
    // "open:0:rw:block". Otherwise the descriptor is nonblocking, which step_events needs to come
    // to an end once the queue is empty.
    if (!(p.size() > 3 && p[3] == "block"))
        flags |= O_NONBLOCK;
    fe_fd = open(path.c_str(), flags | O_CLOEXEC);
    printf("open %s\n", outcome(fe_fd).c_str());
}

void step_info()
{
    dvb_frontend_info info = {};
    int r = fe_ioctl(FE_GET_INFO, &info);
    if (r < 0) {
        printf("info %s\n", outcome(r).c_str());
        return;
    }
    printf("info name=%s type=%d fmin=%u fmax=%u srmin=%u srmax=%u caps=0x%x\n", info.name, int(info.type),
           info.frequency_min, info.frequency_max, info.symbol_rate_min, info.symbol_rate_max, unsigned(info.caps));
}

void step_tone(const std::vector<std::string> &p)
{
    // A number goes to the driver unchecked, so values outside the enum can be tried. SEC_TONE_ON
    // is 0, so "tone:0" means on.
    unsigned long v = p[1] == "on"    ? (unsigned long)SEC_TONE_ON
                      : p[1] == "off" ? (unsigned long)SEC_TONE_OFF
                                      : number(p, 1);
    printf("tone %s\n", outcome(fe_ioctl_value(FE_SET_TONE, v)).c_str());
}

void step_voltage(const std::vector<std::string> &p)
{
    // "13" and "18" are matched as names before number() is tried, and send the enum values 0 and
    // 1. Other numbers go through raw, so "voltage:2" is the same as off.
    unsigned long v = p[1] == "13"    ? (unsigned long)SEC_VOLTAGE_13
                      : p[1] == "18"  ? (unsigned long)SEC_VOLTAGE_18
                      : p[1] == "off" ? (unsigned long)SEC_VOLTAGE_OFF
                                      : number(p, 1);
    printf("voltage %s\n", outcome(fe_ioctl_value(FE_SET_VOLTAGE, v)).c_str());
}

void step_diseqc(const std::vector<std::string> &p)
{
    dvb_diseqc_master_cmd cmd = {};
    const std::string &hex = p[1];
    // Two digits make a byte: "E01038F0" gives length 4. An odd last digit is dropped.
    cmd.msg_len = static_cast<uint8_t>(hex.size() / 2);
    // The copy stops at the six bytes msg can hold, while msg_len keeps the length given: seven
    // bytes are announced as 7 with the first six filled in.
    for (size_t i = 0; i < hex.size() / 2 && i < sizeof cmd.msg; i++)
        cmd.msg[i] = static_cast<uint8_t>(strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    int64_t start = now_ms();
    int r = fe_ioctl(FE_DISEQC_SEND_MASTER_CMD, &cmd);
    printf("diseqc %s ms=%lld\n", outcome(r).c_str(), (long long)(now_ms() - start));
}

void step_burst(const std::vector<std::string> &p)
{
    unsigned long v = p[1] == "A" ? (unsigned long)SEC_MINI_A : p[1] == "B" ? (unsigned long)SEC_MINI_B : number(p, 1);
    printf("burst %s\n", outcome(fe_ioctl_value(FE_DISEQC_SEND_BURST, v)).c_str());
}

// The frequency is passed on as given, but the symbol rate is given in thousands: 27500 is sent as
// 27500000. Any system other than DVBS, or none, selects DVB-S2.
void step_tune(const std::vector<std::string> &p)
{
    uint32_t sys = (p.size() > 3 && p[3] == "DVBS") ? SYS_DVBS : SYS_DVBS2;
    // Properties are handled in order: DTV_CLEAR first drops earlier settings, and DTV_TUNE comes
    // last because it applies those collected before it.
    dtv_property props[] = {
        { .cmd = DTV_CLEAR },
        { .cmd = DTV_DELIVERY_SYSTEM, .u = { .data = sys } },
        { .cmd = DTV_FREQUENCY, .u = { .data = uint32_t(number(p, 1)) } },
        { .cmd = DTV_SYMBOL_RATE, .u = { .data = uint32_t(number(p, 2)) * 1000 } },
        { .cmd = DTV_INNER_FEC, .u = { .data = FEC_AUTO } },
        { .cmd = DTV_INVERSION, .u = { .data = INVERSION_AUTO } },
        { .cmd = DTV_ROLLOFF, .u = { .data = ROLLOFF_AUTO } },
        { .cmd = DTV_PILOT, .u = { .data = PILOT_AUTO } },
        { .cmd = DTV_TUNE },
    };
    dtv_properties list = { .num = static_cast<__u32>(std::size(props)), .props = props };
    printf("tune %s\n", outcome(fe_ioctl(FE_SET_PROPERTY, &list)).c_str());
}

// The same tuning through the older single-record call, which has no field for a delivery system,
// roll-off or pilot.
void step_legacy(const std::vector<std::string> &p)
{
    dvb_frontend_parameters params = {};
    params.frequency = uint32_t(number(p, 1));
    params.inversion = INVERSION_AUTO;
    params.u.qpsk.symbol_rate = uint32_t(number(p, 2)) * 1000;
    params.u.qpsk.fec_inner = FEC_AUTO;
    printf("legacy %s\n", outcome(fe_ioctl(FE_SET_FRONTEND, &params)).c_str());
}

void step_props(const std::vector<std::string> &p)
{
    // Every entry is a valid query, so the outcome turns on the count alone. A hundred entries
    // leave room to go past the API's limit of 64 properties per call.
    std::vector<dtv_property> props(100);
    for (auto &prop : props)
        prop.cmd = DTV_API_VERSION;
    dtv_properties list = { .num = uint32_t(number(p, 1)), .props = props.data() };
    printf("props %s\n", outcome(fe_ioctl(FE_GET_PROPERTY, &list)).c_str());
}

void step_lock(const std::vector<std::string> &p)
{
    int64_t start = now_ms(), limit = number(p, 1);
    for (;;) {
        // Cleared on each round, so a failed read does not report the bits of an earlier one.
        fe_status_t status = fe_status_t(0);
        if (fe_ioctl(FE_READ_STATUS, &status) == 0 && (status & FE_HAS_LOCK)) {
            uint16_t snr = 0;
            fe_ioctl(FE_READ_SNR, &snr);
            printf("lock ms=%lld snr=%u\n", (long long)(now_ms() - start), unsigned(snr));
            return;
        }
        // Tested after the read, so "lock:0" still makes one attempt.
        if (now_ms() - start >= limit) {
            printf("nolock status=0x%x\n", unsigned(status));
            return;
        }
        sleep_ms(10);
    }
}

void step_events()
{
    std::string line = "events";
    for (;;) {
        dvb_frontend_event ev = {};
        // The first failure ends the loop and its name closes the line, as in "events 0x1f EAGAIN"
        // for one queued event and then an empty queue.
        if (fe_ioctl(FE_GET_EVENT, &ev) < 0) {
            line += " " + outcome(-1);
            break;
        }
        char buf[64];
        snprintf(buf, sizeof buf, " 0x%x", unsigned(ev.status));
        line += buf;
    }
    printf("%s\n", line.c_str());
}

void step_poll(const std::vector<std::string> &p)
{
    pollfd pfd = { fe_fd, POLLIN | POLLPRI, 0 };
    int64_t start = now_ms();
    int r = poll(&pfd, 1, int(number(p, 1)));
    printf("poll r=%d revents=0x%x ms=%lld\n", r, unsigned(pfd.revents), (long long)(now_ms() - start));
}

void step_get(const std::vector<std::string> &p)
{
    struct Named {
        const char *name;
        uint32_t cmd;
    } names[] = { { "api", DTV_API_VERSION }, { "delsys", DTV_DELIVERY_SYSTEM },
                  { "freq", DTV_FREQUENCY },  { "sr", DTV_SYMBOL_RATE },
                  { "cnr", DTV_STAT_CNR },    { "enum", DTV_ENUM_DELSYS },
                  { "voltage", DTV_VOLTAGE }, { "tone", DTV_TONE },
                  { "bogus", 9999 } };
    // A name not in the table leaves cmd at 0, and the request is still sent.
    dtv_property prop = {};
    for (const Named &n : names) {
        if (p[1] == n.name)
            prop.cmd = n.cmd;
    }
    dtv_properties list = { .num = 1, .props = &prop };
    int r = fe_ioctl(FE_GET_PROPERTY, &list);
    if (r < 0) {
        printf("get %s %s\n", p[1].c_str(), outcome(r).c_str());
    } else if (prop.cmd == DTV_STAT_CNR) {
        printf("get cnr scale=%u value=%lld\n", unsigned(prop.u.st.stat[0].scale), (long long)prop.u.st.stat[0].svalue);
    } else if (prop.cmd == DTV_ENUM_DELSYS) {
        std::string line = "get enum";
        // Each byte is one delivery system number, so a DVB-S and DVB-S2 tuner prints "get enum 5
        // 6".
        for (uint32_t i = 0; i < prop.u.buffer.len; i++)
            line += " " + std::to_string(prop.u.buffer.data[i]);
        printf("%s\n", line.c_str());
    } else {
        printf("get %s %u\n", p[1].c_str(), prop.u.data);
    }
}

void step_link()
{
    char path[64], target[512];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fe_fd);
    // readlink does not terminate its result, so one byte is held back for the zero. On failure
    // the target is printed empty.
    ssize_t n = readlink(path, target, sizeof target - 1);
    target[n < 0 ? 0 : n] = '\0';
    printf("link %s\n", target);
}

void step_sigwait(const std::vector<std::string> &p)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    // Blocked first so that SIGUSR1 stays pending for sigtimedwait; unblocked, its default action
    // would end the program. A timeout prints r=-1 and EAGAIN.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    long ms = number(p, 1);
    timespec ts = { ms / 1000, (ms % 1000) * 1000000 };
    int64_t start = now_ms();
    int r = sigtimedwait(&set, nullptr, &ts);
    printf("sigwait r=%d %s ms=%lld\n", r, outcome(r).c_str(), (long long)(now_ms() - start));
}

void *sleeper(void *arg)
{
    sleep_ms(*static_cast<long *>(arg));
    return nullptr;
}

void step_threads(const std::vector<std::string> &p)
{
    long a = number(p, 1), b = number(p, 2);
    int64_t start = now_ms();
    pthread_t t;
    pthread_create(&t, nullptr, sleeper, &a);
    sleep_ms(b);
    // Taken before the join, so it covers the main thread's sleep alone. With sleeps that overlap,
    // "threads:300:100" gives about 100 for main and 300 for both. The join also keeps a alive
    // while sleeper reads it.
    int64_t main_done = now_ms() - start;
    pthread_join(t, nullptr);
    printf("threads main=%lld both=%lld\n", (long long)main_done, (long long)(now_ms() - start));
}

// The line appears once the ioctl has come back, so its absence shows that the call is still held.
void *status_reader(void *)
{
    fe_status_t status;
    fe_ioctl(FE_READ_STATUS, &status);
    printf("reader returned\n");
    return nullptr;
}

void step_watchdog(const std::vector<std::string> &p)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // Done before the thread is created, because a new thread inherits the mask. SIGTERM then
    // waits for sigtimedwait in either thread's case, and taking it ends one step early but still
    // counts as a wake.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t t;
    pthread_create(&t, nullptr, status_reader, nullptr);
    int64_t start = now_ms(), limit = number(p, 1);
    int wakes = 0;
    // The limit itself is included: with exact steps, "watchdog:1000" goes round at 0, 250, 500,
    // 750 and 1000 ms, giving 5 wakes and ms=1250.
    while (now_ms() - start <= limit) {
        timespec step = { 0, 250000000 };
        sigtimedwait(&set, nullptr, &step);
        wakes++;
    }
    printf("watchdog ms=%lld wakes=%d\n", (long long)(now_ms() - start), wakes);
    // _exit does not flush stdio, so output still buffered would be lost without this. It ends the
    // process without joining the reader, so later steps do not run.
    fflush(stdout);
    _exit(4);
}

} // namespace

int main(int argc, char **argv)
{
    // Line buffering makes each step's line appear at once, even when stdout is a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; i++) {
        std::vector<std::string> p = split(argv[i], ':');
        const std::string &what = p[0];
        if (what == "open")
            step_open(p);
        else if (what == "close")
            printf("close %s\n", outcome(close(fe_fd)).c_str());
        else if (what == "info")
            step_info();
        else if (what == "tone")
            step_tone(p);
        else if (what == "voltage")
            step_voltage(p);
        else if (what == "diseqc")
            step_diseqc(p);
        else if (what == "burst")
            step_burst(p);
        else if (what == "tune")
            step_tune(p);
        else if (what == "legacy")
            step_legacy(p);
        else if (what == "props")
            step_props(p);
        else if (what == "lock")
            step_lock(p);
        else if (what == "events")
            step_events();
        else if (what == "poll")
            step_poll(p);
        else if (what == "get")
            step_get(p);
        else if (what == "sleep")
            sleep_ms(number(p, 1));
        else if (what == "now")
            printf("now %lld\n", (long long)now_ms());
        else if (what == "link")
            step_link();
        else if (what == "sigwait")
            step_sigwait(p);
        else if (what == "threads")
            step_threads(p);
        else if (what == "watchdog")
            step_watchdog(p);
        else {
            // Steps before the unknown one have already run, and those after it are skipped.
            fprintf(stderr, "unknown step %s\n", argv[i]);
            return 2;
        }
    }
    // A step whose call failed has printed its error name and does not change the exit status.
    return 0;
}
