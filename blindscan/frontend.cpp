/*
 * Wraps the frontend's ioctl calls so that callers get a negative errno instead of -1, and builds
 * the property list for one tuning. The wrappers repeat a call interrupted by a signal; other
 * failures go back at once.
 */
#include "frontend.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>

void frontend_path(uint32_t tuner, char (&path)[kPathMax])
{
    snprintf(path, sizeof path, "/dev/dvb/adapter0/frontend%d", static_cast<int32_t>(tuner));
}

int device_ioctl(int fd, unsigned long request, void *arg)
{
    int result;
    do
        result = ioctl(fd, request, arg);
    while (result == -1 && errno == EINTR);
    return result < 0 ? -errno : result;
}

int frontend_ioctl(int fd, unsigned long request, void *arg)
{
    const int result = device_ioctl(fd, request, arg);
    return result < 0 ? result : 0;
}

// For requests whose argument is the number itself, not a pointer to it.
int frontend_ioctl_value(int fd, unsigned long request, unsigned long value)
{
    int result;
    do
        result = ioctl(fd, request, value);
    while (result == -1 && errno == EINTR);
    return result == -1 ? -errno : 0;
}

void frontend_build_tune_list(TuneList &tune, uint32_t ifKhz, uint32_t symbolRate, bool withStreamId)
{
    // DTV_CLEAR comes first so that no property of an earlier tuning survives. The rate goes out
    // in S/s: 27500 becomes 27500000.
    const dtv_property head[] = {
        {.cmd = DTV_CLEAR},
        {.cmd = DTV_DELIVERY_SYSTEM, .u = {.data = SYS_DVBS2}},
        {.cmd = DTV_FREQUENCY, .u = {.data = ifKhz}},
        {.cmd = DTV_SYMBOL_RATE, .u = {.data = symbolRate * 1000}},
        {.cmd = DTV_INNER_FEC, .u = {.data = FEC_AUTO}},
        {.cmd = DTV_INVERSION, .u = {.data = INVERSION_AUTO}},
        {.cmd = DTV_ROLLOFF, .u = {.data = ROLLOFF_AUTO}},
        {.cmd = DTV_PILOT, .u = {.data = PILOT_AUTO}},
    };
    tune = {};
    uint32_t n = 0;
    for (const dtv_property &p : head)
        tune.props[n++] = p;
    if (withStreamId)
        tune.props[n++] = {.cmd = DTV_STREAM_ID, .u = {.data = NO_STREAM_ID_FILTER}};
    tune.props[n++] = {.cmd = DTV_TUNE};
    // list.props points into tune itself, so a copied TuneList would still refer to the original's
    // array.
    tune.list = {.num = n, .props = tune.props};
}
