// Feeds the frames of a DTS file, one buffer each with its timestamp, through
// "appsrc ! CHAIN ! fakesink" and waits for the end of the stream. dcaparse
// spends about as much on searching sync words as the transcoding itself
// costs, so the benchmark frames the stream here instead.
// Usage: dts-ac3-feed FILE.dts "CHAIN"     Exit status 0 at EOS, 1 on error.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstdint>
#include <cstdio>
#include <string>

// A DTS core frame: sync word 7F FE 80 01, then FSIZE (frame bytes less one)
// in the 14 bits after the first 46 header bits; 512 samples per frame in
// FFmpeg-made streams.
static GstBuffer *next_frame(FILE *file)
{
    uint8_t header[8];
    if (fread(header, 1, sizeof header, file) != sizeof header)
        return nullptr;
    if (header[0] != 0x7f || header[1] != 0xfe || header[2] != 0x80 || header[3] != 0x01)
        return nullptr;
    gsize size = (((header[5] & 0x03) << 12) | (header[6] << 4) | (header[7] >> 4)) + 1;
    if (size < sizeof header)
        return nullptr;
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::copy(header, header + sizeof header, map.data);
    bool complete =
        fread(map.data + sizeof header, 1, size - sizeof header, file) == size - sizeof header;
    gst_buffer_unmap(buffer, &map);
    if (!complete)
        gst_clear_buffer(&buffer);
    return buffer;
}

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE.dts \"CHAIN\"\n", argv[0]);
        return 2;
    }
    FILE *file = fopen(argv[1], "rb");
    if (!file) {
        perror(argv[1]);
        return 1;
    }
    std::string description = std::string("appsrc name=src format=time block=true max-buffers=16 "
                                          "caps=\"audio/x-dts, framed=(boolean)true\" ! ")
                              + argv[2] + " ! fakesink";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        fprintf(stderr, "%s\n", error->message);
        return 1;
    }
    GstElement *src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    GstBus *bus = gst_element_get_bus(pipeline);
    bool failed = false;
    for (uint64_t k = 0; GstBuffer *buffer = next_frame(file); k++) {
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale_int(k * 512, GST_SECOND, 48000);
        if (gst_app_src_push_buffer(GST_APP_SRC(src), buffer) != GST_FLOW_OK) {
            failed = true;  // the error message on the bus says why
            break;
        }
    }
    fclose(file);
    gst_app_src_end_of_stream(GST_APP_SRC(src));

    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *err = nullptr;
        gst_message_parse_error(message, &err, nullptr);
        fprintf(stderr, "%s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), err->message);
        g_error_free(err);
        failed = true;
    }
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return failed ? 1 : 0;
}
