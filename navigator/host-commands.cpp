#include "host-commands.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <glib-unix.h>

#include "run-state.h"

static guint host_command_watch;

void watch_host_commands()
{
    host_command_watch =
        g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      handle_host_command, nullptr);
}

gboolean handle_host_command(gint fd, GIOCondition, gpointer)
{
    // The command set comes with the command channel. Until then input is
    // read as bytes and dropped (wiped: it may carry credentials), and only
    // the end of input matters: it ends the run like "iesire".
    char bytes[4096];
    ssize_t length;
    do {
        length = read(fd, bytes, sizeof bytes);
    } while (length < 0 && errno == EINTR);
    if (length > 0) {
        explicit_bzero(bytes, static_cast<size_t>(length));
        return G_SOURCE_CONTINUE;
    }
    if (length < 0 && errno == EAGAIN)
        return G_SOURCE_CONTINUE;
    host_command_watch = 0;
    quit_main_loop(0);
    return G_SOURCE_REMOVE;
}

void release_host_command_channel()
{
    if (host_command_watch) {
        g_source_remove(host_command_watch);
        host_command_watch = 0;
    }
}
