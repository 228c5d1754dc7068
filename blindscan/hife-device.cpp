#include "hife-device.h"

#include <sys/ioctl.h>

#include <cerrno>

#include "lines.h"
#include "lnb-diseqc.h"

// The result when it is 0 or more, else -errno; retried after a signal.
static int hifeRequest(int fd, unsigned long request, void *arg)
{
    int result;
    do
        result = ioctl(fd, request, arg);
    while (result == -1 && errno == EINTR);
    return result < 0 ? -errno : result;
}

int hife_select_tuner(int hifeFd, uint32_t tuner)
{
    uint32_t word = tuner;
    int result = hifeRequest(hifeFd, HIFE_SELECT_TUNER, &word);
    return result < 0 ? result : 0;
}

static int startScan(int fd, const HifeScanRequest *request)
{
    // The driver may write into the record; the caller's copy is sent again
    // on a retry.
    HifeScanRequest copy = *request;
    int result = hifeRequest(fd, HIFE_SCAN, &copy);
    return result < 0 ? result : 0;
}

static int pollResults(int fd)
{
    return hifeRequest(fd, HIFE_RESULTS, nullptr);
}

static int readResults(int fd, HifeResult *table)
{
    return hifeRequest(fd, HIFE_RESULTS, table);
}

const HifeDevice kHifeDriver = {startScan, pollResults, readResults, setupLnbForPass, sleepMs};
