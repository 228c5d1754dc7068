#include "commands/host-commands.h"

#include "commands/host-command-dispatch.h"
#include "host/host-line-reader.h"
#include "run-state.h"

#include <glib-unix.h>
#include <unistd.h>

static host_line_reader host_reader;
static guint host_command_watch;

static bool on_host_line(char *line, void *)
{
    return run_host_command(line);
}

static gboolean end_host_commands()
{
    host_reader_release(&host_reader);
    host_command_watch = 0;
    quit_main_loop(0);
    return G_SOURCE_REMOVE;
}

// The watch callback; returns whether the watch stays.
static gboolean handle_host_command(gint fd, GIOCondition condition, gpointer)
{
    // A closed or failed channel ends the run even with input still waiting.
    if (condition & (G_IO_ERR | G_IO_HUP))
        return end_host_commands();
    switch (host_reader_read(&host_reader, fd, on_host_line, nullptr)) {
    case HOST_READ_MORE:
        return G_SOURCE_CONTINUE;
    case HOST_READ_STOPPED:
        // "iesire" has ended the run; nothing more is read.
        host_command_watch = 0;
        return G_SOURCE_REMOVE;
    case HOST_READ_END:
        break;
    }
    return end_host_commands();
}

void watch_host_commands()
{
    host_command_watch =
        g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
                      handle_host_command, nullptr);
}

void release_host_command_channel()
{
    if (host_command_watch) {
        g_source_remove(host_command_watch);
        host_command_watch = 0;
    }
    host_reader_release(&host_reader);
}
