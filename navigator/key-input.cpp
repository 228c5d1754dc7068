#include "key-input.h"

#include "run-state.h"

#include <cerrno>
#include <cstdio>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

void grab_input_devices(bool grab)
{
    for (int i = 0; i < run.input_device_count; i++) {
        if (ioctl(run.input_devices[i], EVIOCGRAB, grab ? 1 : 0) == 0 || !grab)
            continue;
        // One write, so the line reaches a reader whole.
        char line[64];
        int length = snprintf(line, sizeof line, "ZYN-NAV AVERTISMENT apucare %d\n", errno);
        if (write(STDERR_FILENO, line, static_cast<size_t>(length)) < 0) {
            // Nothing more can be said about a failed warning.
        }
    }
}

// Key translation and the keyboard events come with the key maps; until then
// a key reaches nobody.

void translate_key(uint32_t, int32_t)
{
}

void send_key_event(uint32_t, uint32_t, bool)
{
}
