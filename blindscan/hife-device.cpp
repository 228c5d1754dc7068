#include "hife-device.h"

#include "frontend.h"
#include "lines.h"
#include "lnb-diseqc.h"

int hife_select_tuner(int hifeFd, uint32_t tuner)
{
    uint32_t word = tuner;
    int result = device_ioctl(hifeFd, HIFE_SELECT_TUNER, &word);
    return result < 0 ? result : 0;
}

static int startScan(int fd, const HifeScanRequest *request)
{
    // The driver may write into the record; the caller's copy is sent again
    // on a retry.
    HifeScanRequest copy = *request;
    int result = device_ioctl(fd, HIFE_SCAN, &copy);
    return result < 0 ? result : 0;
}

static int pollResults(int fd)
{
    return device_ioctl(fd, HIFE_RESULTS, nullptr);
}

static int readResults(int fd, HifeResult *table)
{
    return device_ioctl(fd, HIFE_RESULTS, table);
}

const HifeDevice kHifeDriver = {startScan, pollResults, readResults, setupLnbForPass, sleepMs};
