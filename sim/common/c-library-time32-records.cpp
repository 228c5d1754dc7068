// Built without 64-bit time (-U_TIME_BITS -U_FILE_OFFSET_BITS): the
// C library's own time records of its classic entry points.

#include "record-layout.h"

#include <sys/time.h>
#include <time.h>

static_assert(sizeof(time_t) == sizeof(long), "built with 64-bit time on a 32-bit system");

TimeRecords c_library_time32_records()
{
    return {
        { "time_t", sizeof(time_t), {} },
        { "timespec", sizeof(timespec), { SIM_FIELD(timespec, tv_sec), SIM_FIELD(timespec, tv_nsec) } },
        { "timeval", sizeof(timeval), { SIM_FIELD(timeval, tv_sec), SIM_FIELD(timeval, tv_usec) } },
    };
}
