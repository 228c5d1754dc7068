// Terrestrial tuning on the quartz2 tuner: one request, one "OK" line with the
// physical layer pipes found, or one "FAILED" line, on standard error.

#include "qz2-record.h"
#include "qz2-tool.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

// Set by SIGINT but never read: a signal may only cut the request short.
static volatile sig_atomic_t stop_requested;

static void onInterrupt(int)
{
    stop_requested = 1;
}

static bool answer_is_ok(int32_t system, const qz2_record &rec)
{
    if (rec.found_hz == 0)
        return false;
    if (system == 1)
        return rec.found_mod == -1;
    if (system == 2)
        return rec.found_mod != -1;
    return false;
}

static std::string ok_line(int32_t system, const qz2_record &rec)
{
    // The record holds 256 pipes: a larger count is shown as the 256 listed.
    int32_t pairs = rec.found_mod > 256 ? 256 : rec.found_mod;
    char field[64];
    snprintf(field, sizeof field, "OK %d %d %d %d ", qz2_round_to_mhz(rec.found_hz) * 1000000,
             rec.found_sr, system, pairs);
    std::string line = field;
    for (int32_t i = 0; i < pairs; i++) {
        snprintf(field, sizeof field, "%d:%d ", rec.plp_id[i], rec.plp_type[i]);
        line += field;
    }
    line += '\n';
    return line;
}

int main(int argc, char **argv)
{
    stop_requested = 0;

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, nullptr);

    qz2_terrestrial_options o = qz2_parse_terrestrial_options(argc, argv);
    int system = o.system, freq = o.freq, bandwidth = o.bandwidth;
    if (system == 0 || freq == 0 || bandwidth == 0)
        return -1;

    int fd = qz2_open_device(o.index);
    if (fd < 0)
        return -1;

    qz2_record rec;
    memset(&rec, 0, sizeof rec);
    rec.system = system;
    rec.start_hz = freq;
    rec.end_hz = freq;
    rec.sr_min = static_cast<uint32_t>(bandwidth);
    (void)ioctl(fd, QZ2_IOCTL_SEARCH, &rec);

    if (answer_is_ok(system, rec)) {
        qz2_answer(ok_line(system, rec));
    } else {
        char line[64];
        snprintf(line, sizeof line, "FAILED %d %d %d\n", freq, bandwidth, system);
        qz2_answer(line);
    }
    close(fd);
    return 0;
}
