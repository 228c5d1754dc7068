// Cable channel search on the quartz2 tuner: one request per plan entry, one
// "OK" or "FAILED" line per entry on standard error.

#include "cable-plan.h"
#include "qz2-record.h"
#include "qz2-tool.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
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
    int index = 1;

    // SIGINT keeps its default effect during this first second.
    sleep(1);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, nullptr);

    uint32_t sr_low = 6875000;
    uint32_t sr_high = 6900000;
    // An option given last has no value and is ignored.
    for (int i = 1; i + 1 < argc; i++) {
        if (strcasecmp(argv[i], "--idx") == 0) {
            index = qz2_parse_int(argv[++i]);
        } else if (strcasecmp(argv[i], "--sr") == 0) {
            uint32_t v = static_cast<uint32_t>(qz2_parse_int(argv[++i]));
            if (v > sr_high)
                sr_high = v;
            if (v < sr_low)
                sr_low = v;
        }
    }
    // 1 MS/s of margin on each side, saturating instead of wrapping: a wrapped
    // upper edge would make every channel fail without a word.
    sr_high = sr_high > UINT32_MAX - 1000000 ? UINT32_MAX : sr_high + 1000000;
    sr_low = sr_low < 1000000 ? 0 : sr_low - 1000000;

    int fd = qz2_open_device(index);
    if (fd < 0)
        return -1;

    for (const cable_channel &ch : cable_plan) {
        if (stop_requested)
            break;
        search_channel(fd, ch, sr_low, sr_high);
    }
    close(fd);
    return 0;
}
