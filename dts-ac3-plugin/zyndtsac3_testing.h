// Test support for the zyndtsac3 element: DTS input made with FFmpeg's own
// encoder at test time, a GstHarness wrapper that also collects the element's
// bus messages, and a recorder of the element's debug log.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" void gst_plugin_zyndtsac3_register(void);
extern "C" const GstPluginDesc *gst_plugin_zyndtsac3_get_desc(void);

namespace zyntest {

// Initialises GStreamer once for the test program, without the system's
// plugins, and registers the element statically.
void setup_gstreamer();

using Frame = std::vector<uint8_t>;

// Framed DTS of `seconds` of tones (a different one in each channel), made by
// FFmpeg's DTS encoder: one entry per core frame of 512 samples.
const std::vector<Frame> &dts_frames(int rate, const char *layout, double seconds = 1.0);

// Nanoseconds of `samples` at `rate`, rounded down.
inline GstClockTime samples_ns(uint64_t samples, int rate)
{
    return gst_util_uint64_scale_int(samples, GST_SECOND, rate);
}

GstBuffer *dts_buffer(const Frame &frame, GstClockTime pts = GST_CLOCK_TIME_NONE, bool discont = false);
GstBuffer *dts_buffer(const std::vector<Frame> &frames, GstClockTime pts = GST_CLOCK_TIME_NONE);

// One line of the element's debug category.
struct LogLine {
    GstDebugLevel level;
    std::string text;
};

// Records the element's log lines (category "zyndtsac3", DEBUG and above)
// for as long as it lives.
class LogRecorder {
public:
    LogRecorder();
    ~LogRecorder();
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    std::vector<LogLine> lines() const;
    bool has(GstDebugLevel level, const std::string &text) const;
    int count_containing(const std::string &part) const;

private:
    static void log_function(GstDebugCategory *category, GstDebugLevel level, const gchar *file, const gchar *function,
                             gint line, GObject *object, GstDebugMessage *message, gpointer user_data);
    mutable GMutex lock_;
    std::vector<LogLine> lines_;
};

struct ElementError {
    GQuark domain;
    int code;
    std::string text;
    std::string debug;  // GStreamer's own: the source location and the element's path
};

// The element in a GstHarness, with a bus that keeps its error messages.
class Harness {
public:
    explicit Harness(bool with_caps = true);
    ~Harness();
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    GstHarness *h;
    GstElement *element() const { return h->element; }

    GstFlowReturn push(GstBuffer *buffer) { return gst_harness_push(h, buffer); }
    GstFlowReturn push_frames(const std::vector<Frame> &frames, size_t first, size_t count, int rate,
                              GstClockTime offset = 0);
    bool push_event(GstEvent *event) { return gst_harness_push_event(h, event); }
    bool eos() { return push_event(gst_event_new_eos()); }
    // A flushing seek as upstream makes it: flush-start, flush-stop and,
    // unless told otherwise, a new segment.
    void flush(bool new_segment = true);
    // After a return to READY: stream-start and segment again, as upstream
    // sends them when it starts anew.
    void restart_stream();

    // Every buffer waiting at the harness' sink, in order; the caller owns them.
    std::vector<GstBuffer *> pull_all();
    // Every event waiting at the harness' sink, as type names in order.
    std::vector<std::string> event_names();
    // Every event waiting at the harness' sink; the caller owns them.
    std::vector<GstEvent *> pull_events();
    std::vector<ElementError> errors();
    // What left the element's source pad so far, in order: "buffer" or the
    // event's type name.
    std::vector<std::string> flow() const;

private:
    static GstPadProbeReturn record_flow(GstPad *pad, GstPadProbeInfo *info, gpointer user_data);
    GstBus *bus_;
    mutable GMutex lock_;
    std::vector<std::string> flow_;
};

// Counts GLib warnings and criticals (any domain) for as long as it lives,
// instead of printing them.
class GLibWarnings {
public:
    GLibWarnings();
    ~GLibWarnings();
    GLibWarnings(const GLibWarnings &) = delete;
    GLibWarnings &operator=(const GLibWarnings &) = delete;

    int count_containing(const std::string &part) const;
    const std::vector<std::string> &messages() const { return messages_; }

private:
    static void handler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer user_data);
    GLogFunc previous_;
    gpointer previous_data_;
    std::vector<std::string> messages_;
};

void unref_all(std::vector<GstBuffer *> &buffers);
void unref_all(std::vector<GstEvent *> &events);

// Whether the buffer starts with an AC3 sync frame header; its sample rate
// and bit rate (kb/s) as the header gives them.
bool ac3_header(GstBuffer *buffer, int *rate = nullptr, int *kbps = nullptr);

}  // namespace zyntest
