// Built with -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 where time_t is 32 bits
// by default: the C library's own time records of its 64-bit time entry
// points.

#include "record-layout.h"

#include <cstdint>
#include <sys/time.h>
#include <time.h>

static_assert(sizeof(time_t) == sizeof(int64_t), "built without 64-bit time");

TimeRecords c_library_time64_records()
{
    return {
        { "time_t", sizeof(time_t), {} },
        { "timespec", sizeof(timespec), { SIM_FIELD(timespec, tv_sec), SIM_FIELD(timespec, tv_nsec) } },
        { "timeval", sizeof(timeval), { SIM_FIELD(timeval, tv_sec), SIM_FIELD(timeval, tv_usec) } },
    };
}
