// Cable channel search on the quartz2 tuner: one request per plan entry, one
// "OK" or "FAILED" line per entry on standard error.

#include "cable-plan.h"
#include "qz2-record.h"
#include "qz2-tool.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

static volatile sig_atomic_t stop_requested;

static void onInterrupt(int)
{
    stop_requested = 1;
}

static const char *modulation_word(int32_t found_mod)
{
    switch (found_mod) {
    case 16: return "QAM16";
    case 32: return "QAM32";
    case 64: return "QAM64";
    case 128: return "QAM128";
    case 256: return "QAM256";
    default: return "QAMAUTO";
    }
}

static void search_channel(int fd, const cable_channel &ch, uint32_t sr_low, uint32_t sr_high)
{
    qz2_record rec;
    memset(&rec, 0, sizeof rec);
    rec.system = 0;
    rec.start_hz = ch.centre_khz * 1000 - ch.bandwidth_hz / 2;
    rec.end_hz = ch.centre_khz * 1000 + ch.bandwidth_hz / 2;
    rec.sr_min = sr_low;
    rec.sr_max = sr_high;
    // The result is not checked: a failed or interrupted request leaves the
    // cleared output words, which read as nothing found.
    (void)ioctl(fd, QZ2_IOCTL_SEARCH, &rec);

    const char *mod = modulation_word(rec.found_mod);
    char line[96];
    if (rec.found_hz != 0 && rec.found_sr != 0) {
        int32_t khz = qz2_round_to_mhz(rec.found_hz) * 1000;
        int32_t sr = rec.found_sr / 1000 >= 6898 ? 6900000 : 6875000;
        snprintf(line, sizeof line, "OK %d %d FEC_AUTO %s INVERSION_AUTO\n", khz, sr, mod);
    } else {
        snprintf(line, sizeof line, "FAILED %d %d\n", ch.centre_khz, ch.bandwidth_hz);
    }
    qz2_answer(line);
}

int main(int argc, char **argv)
{
    stop_requested = 0;

    // SIGINT keeps its default effect during this first second.
    sleep(1);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, nullptr);

    qz2_cable_options o = qz2_parse_cable_options(argc, argv);
    int fd = qz2_open_device(o.index);
    if (fd < 0)
        return -1;

    for (const cable_channel &ch : cable_plan) {
        if (stop_requested)
            break;
        search_channel(fd, ch, o.sr_low, o.sr_high);
    }
    close(fd);
    return 0;
}
