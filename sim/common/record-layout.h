// A record as one compilation lays it out: its size and the offset and size
// of each field that a stand-in reads or writes. Compilations with other
// flags (32-bit or 64-bit time_t) report theirs through this, so that a test
// can set the stand-in's copy of a record beside the C library's own.
#pragma once

#include <cstddef>

struct FieldLayout {
    const char *name;
    size_t offset, size;
};

struct RecordLayout {
    const char *name;
    size_t size;
    FieldLayout fields[2];   // a null name ends the list
};

#define SIM_FIELD(type, field)                                                                                         \
    FieldLayout                                                                                                        \
    {                                                                                                                  \
        #field, offsetof(type, field), sizeof(type::field)                                                             \
    }

// The time records of the C library's entry points of one kind.
struct TimeRecords {
    RecordLayout time, timespec, timeval;
};

// As the C library's headers lay them out with 32-bit time_t (where time_t
// is 64 bits, with the C library's only size) and with 64-bit time_t.
TimeRecords c_library_time32_records();
TimeRecords c_library_time64_records();
