// zyndtsac3-launch: runs a GStreamer pipeline description to its end, as
// gst-launch-1.0 does, for the host tests. Debian's gst-launch-1.0 exists for
// the machine's own processor only, and a plugin loads only into a GStreamer
// of its own processor: this program is built in every tree beside the
// plugin, so that a 32-bit plugin runs in a 32-bit process under the emulator.
//
//     zyndtsac3-launch [-v] ELEMENT [! ELEMENT]...
//
// -v prints every property change in the pipeline on standard output, as
// gst-launch-1.0 -v does (caps of each pad, last-message of an identity).
// Exit status: 0 at end of stream, 1 on an error (printed on standard error
// as gst-launch-1.0 prints it), 2 on a wrong command line.

#include <gst/gst.h>

#include <cstdio>
#include <cstring>

namespace {

void print_error(GstMessage *message)
{
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    g_autofree gchar *path = gst_object_get_path_string(GST_MESSAGE_SRC(message));
    fprintf(stderr, "ERROR: from element %s: %s\n", path, error->message);
    if (debug)
        fprintf(stderr, "Additional debug info:\n%s\n", debug);
}

// Prints a property change as gst-launch-1.0 -v does: strings and caps as
// plain text, nothing for a property that has no value (caps at teardown).
void print_change(GstObject *, GstObject *origin, GParamSpec *property, gpointer)
{
    if (!(property->flags & G_PARAM_READABLE))
        return;
    g_auto(GValue) value = G_VALUE_INIT;
    g_value_init(&value, property->value_type);
    g_object_get_property(G_OBJECT(origin), property->name, &value);
    g_autofree gchar *text = nullptr;
    if (G_VALUE_HOLDS_STRING(&value))
        text = g_value_dup_string(&value);
    else if (GST_VALUE_HOLDS_CAPS(&value))
        text = gst_value_get_caps(&value) ? gst_caps_to_string(gst_value_get_caps(&value)) : nullptr;
    else
        text = gst_value_serialize(&value);
    if (text) {
        g_autofree gchar *path = gst_object_get_path_string(origin);
        g_print("%s: %s = %s\n", path, property->name, text);
    }
}

// Plays the pipeline until end of stream or the first error.
int play(GstElement *pipeline)
{
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    // A failed state change has posted its error already, or posts none.
    bool started = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    g_autoptr(GstMessage) message = gst_bus_timed_pop_filtered(
        bus, started ? GST_CLOCK_TIME_NONE : 0, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    int status = 1;
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS)
        status = 0;
    else if (message)
        print_error(message);
    else
        fprintf(stderr, "ERROR: the pipeline did not start.\n");
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    bool verbose = argc > 1 && strcmp(argv[1], "-v") == 0;
    char **description = argv + 1 + (verbose ? 1 : 0);
    if (!*description) {
        fprintf(stderr, "usage: %s [-v] ELEMENT [! ELEMENT]...\n", argv[0]);
        return 2;
    }

    g_autoptr(GError) error = nullptr;
    GstElement *pipeline = gst_parse_launchv(const_cast<const gchar **>(description), &error);
    if (error) {
        // Even a pipeline built around a missing element is refused.
        fprintf(stderr, "ERROR: erroneous pipeline: %s\n", error->message);
        if (pipeline)
            gst_object_unref(pipeline);
        return 2;
    }
    // A lone element comes back as it is; it plays inside a pipeline.
    if (!GST_IS_PIPELINE(pipeline)) {
        GstElement *element = pipeline;
        pipeline = gst_pipeline_new(nullptr);
        gst_bin_add(GST_BIN(pipeline), element);
    }
    if (verbose)
        g_signal_connect(pipeline, "deep-notify", G_CALLBACK(print_change), nullptr);

    int status = play(pipeline);
    gst_object_unref(pipeline);
    return status;
}
