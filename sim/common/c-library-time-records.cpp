// The C library's own time records, as its headers lay them out under this
// compilation's flags: built without 64-bit time, the records of its classic
// entry points; where time_t is 32 bits by default, built once more with
// 64-bit time, those of its 64-bit time entry points.

#include "record-layout.h"

#include <cstdint>
#include <sys/time.h>
#include <time.h>

#ifdef __USE_TIME64_REDIRECTS
static_assert(sizeof(time_t) == sizeof(int64_t), "built without 64-bit time");
TimeRecords c_library_time64_records()
#else
static_assert(sizeof(time_t) == sizeof(long), "built with 64-bit time on a 32-bit system");
TimeRecords c_library_time32_records()
#endif
{
    return {
        { "time_t", sizeof(time_t), {} },
        { "timespec", sizeof(timespec), { SIM_FIELD(timespec, tv_sec), SIM_FIELD(timespec, tv_nsec) } },
        { "timeval", sizeof(timeval), { SIM_FIELD(timeval, tv_sec), SIM_FIELD(timeval, tv_usec) } },
    };
}
