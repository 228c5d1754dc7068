#include "input/input-devices.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <glib-unix.h>

#include "host/host-messages.h"
#include "input/key-input.h"
#include "run-state.h"
#include "unique-fd.h"

void open_input_devices()
{
    for (gchar **path = options.intrare; path && *path; path++) {
        unique_fd fd(open(*path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.is_valid()) {
            write_stderr_line("ZYN-NAV EROARE intrare %d\n", errno);
            continue;
        }
        // Past the sixteenth, the device is closed again.
        if (run.input_device_count == NAV_MAX_INPUT_DEVICES)
            continue;
        // Kept open until the process ends.
        run.input_devices[run.input_device_count++] = fd.release();
    }
}

void watch_input_devices()
{
    for (int i = 0; i < run.input_device_count; i++)
        g_unix_fd_add(run.input_devices[i],
                      static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), read_input_events,
                      nullptr);
}

gboolean read_input_events(gint fd, GIOCondition condition, gpointer)
{
    // A device that went away keeps its descriptor; it is never watched again.
    if (condition & (G_IO_HUP | G_IO_ERR))
        return G_SOURCE_REMOVE;
    // Whole records of the system's own layout, at most 16 a wake-up; the
    // rest waits for the next one.
    input_event events[16];
    ssize_t length = read(fd, events, sizeof events);
    if (length == 0)
        return G_SOURCE_REMOVE;
    if (length < 0)
        return errno == EAGAIN ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    if (run.hidden)
        return G_SOURCE_CONTINUE;
    size_t count = static_cast<size_t>(length) / sizeof(input_event);
    for (size_t i = 0; i < count; i++)
        if (events[i].type == EV_KEY)
            translate_key(events[i].code, events[i].value);
    return G_SOURCE_CONTINUE;
}

void grab_input_devices(bool grab)
{
    for (int i = 0; i < run.input_device_count; i++)
        if (ioctl(run.input_devices[i], EVIOCGRAB, grab ? 1 : 0) < 0 && grab)
            write_stderr_line("ZYN-NAV AVERTISMENT apucare %d\n", errno);
}
