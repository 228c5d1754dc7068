#include "host-channel.h"

#include "host-commands.h"
#include "host-line-reader.h"
#include "run-state.h"

static host_line_reader host_reader;

static bool on_host_line(char *line, void *)
{
    return run_host_command(line);
}

static gboolean end_host_commands()
{
    host_reader_release(&host_reader);
    quit_main_loop(0);
    return G_SOURCE_REMOVE;
}

gboolean handle_host_command(GIOChannel *channel, GIOCondition condition, gpointer)
{
    // A closed or failed channel ends the run even with input still
    // waiting; standard input closed before start (invalid) counts alike,
    // or poll would report it at every turn of the loop.
    if (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL))
        return end_host_commands();
    switch (host_reader_read(&host_reader, g_io_channel_unix_get_fd(channel), on_host_line,
                             nullptr)) {
    case HOST_READ_MORE:
        return G_SOURCE_CONTINUE;
    case HOST_READ_STOPPED:
        // "iesire" has ended the run; nothing more is read.
        return G_SOURCE_REMOVE;
    case HOST_READ_END:
        break;
    }
    return end_host_commands();
}

GIOChannel *watch_host_commands()
{
    // The channel only carries the watch: the reader reads the descriptor
    // itself, in binary, into its own wiped buffer.
    GIOChannel *channel = g_io_channel_unix_new(0);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP | G_IO_NVAL),
                   handle_host_command, nullptr);
    return channel;
}
