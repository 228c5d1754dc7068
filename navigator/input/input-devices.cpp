#include "input/input-devices.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <glib-unix.h>

#include "host/host-messages.h"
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
        g_unix_fd_add(run.input_devices[i], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      read_input_events, nullptr);
}

gboolean read_input_events(gint fd, GIOCondition condition, gpointer)
{
    // Not built yet: events are drained untranslated so that the watch does
    // not spin, and a device that went away loses its watch.
    input_event events[16];
    for (;;) {
        ssize_t length = read(fd, events, sizeof events);
        if (length > 0)
            continue;
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0 && errno == EAGAIN)
            break;
        return G_SOURCE_REMOVE;
    }
    if (condition & (G_IO_HUP | G_IO_ERR))
        return G_SOURCE_REMOVE;
    return G_SOURCE_CONTINUE;
}

void grab_input_devices(bool)
{
    // Not built yet: devices are never grabbed.
}
