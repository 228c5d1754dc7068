// The DVB v5 frontend: its device path, the ioctl wrappers, and the
// property list of one steps-mode tuning.
#pragma once

#include <linux/dvb/frontend.h>
#include <sys/ioctl.h>

#include <cstdint>

constexpr int kPathMax = 64;

// "/dev/dvb/adapter0/frontend%ld" with the tuner number.
void frontend_path(uint32_t tuner, char (&path)[kPathMax]);

// The request's own result (0 or more) or -errno; retried only when a signal
// interrupted it (the scan thread blocks the scanner's signals, so that is
// rare).
int device_ioctl(int fd, unsigned long request, void *arg);

// The same for a frontend request: 0 or -errno.
int frontend_ioctl(int fd, unsigned long request, void *arg);
int frontend_ioctl_value(int fd, unsigned long request, unsigned long value);

constexpr int kTuneListMax = 10;

struct TuneList {
    dtv_property props[kTuneListMax];
    dtv_properties list;
};

// DVB-S2 with everything automatic, DTV_STREAM_ID (no filter) when
// withStreamId, DTV_TUNE last: nine or ten entries.
void frontend_build_tune_list(TuneList &tune, uint32_t ifKhz, uint32_t symbolRate, bool withStreamId);
