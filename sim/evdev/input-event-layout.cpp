// Prints struct input_event as this tree's programs lay it out, one line a
// field ("NAME OFFSET SIZE", the whole record first), so that the test
// helpers' own copy of the record (zynsim.evdev) can be checked against it.

#include <cstddef>
#include <cstdio>
#include <linux/input.h>

#define PRINT_FIELD(name, member)                                                                                      \
    printf("%s %zu %zu\n", name, offsetof(input_event, member), sizeof(static_cast<input_event *>(nullptr)->member))

int main()
{
    printf("record 0 %zu\n", sizeof(input_event));
    PRINT_FIELD("sec", input_event_sec);
    PRINT_FIELD("usec", input_event_usec);
    PRINT_FIELD("type", type);
    PRINT_FIELD("code", code);
    PRINT_FIELD("value", value);
    return 0;
}
