// The stand-ins' own copies of the C library's time records (entry-points.h),
// built with the flags the stand-ins are built with, against the records of
// the C library's headers built for each kind of entry point: a field of a
// different width or place would have a stand-in read or write a program's
// time wrongly.

#include "entry-points.h"
#include "record-layout.h"

#include <gtest/gtest.h>

namespace {

template <typename Timespec, typename Timeval, typename Time>
TimeRecords stand_in_records()
{
    return {
        { "time_t", sizeof(Time), {} },
        { "timespec", sizeof(Timespec), { SIM_FIELD(Timespec, tv_sec), SIM_FIELD(Timespec, tv_nsec) } },
        { "timeval", sizeof(Timeval), { SIM_FIELD(Timeval, tv_sec), SIM_FIELD(Timeval, tv_usec) } },
    };
}

void expect_same_layout(const RecordLayout &stand_in, const RecordLayout &c_library)
{
    SCOPED_TRACE(c_library.name);
    EXPECT_EQ(stand_in.size, c_library.size);
    for (size_t i = 0; i < std::size(c_library.fields) && c_library.fields[i].name; i++) {
        const FieldLayout &own = stand_in.fields[i], &real = c_library.fields[i];
        SCOPED_TRACE(real.name);
        EXPECT_STREQ(own.name, real.name);
        EXPECT_EQ(own.offset, real.offset);
        EXPECT_EQ(own.size, real.size);
    }
}

void expect_same_layouts(const TimeRecords &stand_in, const TimeRecords &c_library)
{
    expect_same_layout(stand_in.time, c_library.time);
    expect_same_layout(stand_in.timespec, c_library.timespec);
    expect_same_layout(stand_in.timeval, c_library.timeval);
}

} // namespace

TEST(EntryPointRecords, ClassicRecordsAreTheCLibrarys)
{
    expect_same_layouts(stand_in_records<classic_timespec, classic_timeval, classic_time_t>(),
                        c_library_time32_records());
}

#ifdef SIM_TIME64_NAMES
TEST(EntryPointRecords, Time64RecordsAreTheCLibrarys)
{
    expect_same_layouts(stand_in_records<time64_timespec, time64_timeval, time64_time_t>(), c_library_time64_records());
}
#endif
