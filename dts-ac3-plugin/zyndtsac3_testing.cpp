/*
 * Feeds DTS frames made by ffmpeg to the zyndtsac3 element in a GstHarness and gathers what comes
 * of it: buffers, events, bus errors, debug lines and GLib warnings. A test takes frames from
 * dts_frames, wraps them with dts_buffer and pushes them through a Harness, whose constructor runs
 * setup_gstreamer so that the element is registered. The debug log function and the pad probe
 * append to their lists under a mutex, and readers get a copy taken under the same mutex. Pulled
 * buffers and events belong to the caller, who can drop them with unref_all.
 */
#include "zyndtsac3_testing.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

namespace zyntest {

void setup_gstreamer()
{
    // Threads that arrive during the first call wait in g_once_init_enter until g_once_init_leave,
    // so none returns before the element is registered.
    static gsize done = 0;
    if (!g_once_init_enter(&done))
        return;
    // Only the element under test: no registry, no system plugins.
    g_setenv("GST_REGISTRY_DISABLE", "yes", TRUE);
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", TRUE);
    g_setenv("GST_PLUGIN_PATH_1_0", "", TRUE);
    gst_init(nullptr, nullptr);
    // The DEBUG threshold set below is meant for recorders; without GST_DEBUG the default printer
    // is removed so that those lines do not fill stderr.
    if (!g_getenv("GST_DEBUG"))
        gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_set_active(TRUE);
    // The threshold is kept as a pattern, so it also takes effect for a category that is created
    // later.
    gst_debug_set_threshold_for_name("zyndtsac3", GST_LEVEL_DEBUG);
    gst_plugin_zyndtsac3_register();
    g_once_init_leave(&done, 1);
}

// Frames of a DTS stream: a core frame starts with the sync word 7F FE 80 01
// and gives its size less one in the 14 bits FSIZE after 46 header bits.
static std::vector<Frame> split_frames(const std::vector<uint8_t> &data)
{
    std::vector<Frame> frames;
    size_t at = 0;
    // Eight bytes reach past the sync word and FSIZE, which ends in b[7]; a shorter tail is
    // dropped.
    while (at + 8 <= data.size()) {
        const uint8_t *b = data.data() + at;
        if (!(b[0] == 0x7f && b[1] == 0xfe && b[2] == 0x80 && b[3] == 0x01))
            break;
        // Bit 46 is the second lowest of b[5], so FSIZE takes two bits there, all of b[6] and the
        // upper half of b[7]. Bytes 00 7F F0 give 2032 + 15 + 1 = 2048.
        size_t size = (((b[5] & 0x03) << 12) | (b[6] << 4) | (b[7] >> 4)) + 1;
        if (at + size > data.size())
            break;
        frames.emplace_back(b, b + size);
        at += size;
    }
    return frames;
}

// Tone frequencies a channel apart; the fourth channel of 5.1 is the LFE, so
// it gets a low tone.
static std::string tone_expressions(int channels)
{
    static const int hz[] = {440, 660, 880, 60, 1100, 1320};
    std::string exprs;
    for (int c = 0; c < channels; c++) {
        int f = channels == 6 ? hz[c] : hz[c == 3 ? 4 : c];
        // aevalsrc wants one expression per channel, parted by bars: stereo gives
        // "0.4*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)".
        exprs += (c ? "|" : "") + std::string("0.4*sin(2*PI*") + std::to_string(f) + "*t)";
    }
    return exprs;
}

// A layout outside the table gives 0, which dts_frames turns into a failed expectation.
static int layout_channels(const std::string &layout)
{
    static const std::map<std::string, int> channels = {
        {"mono", 1}, {"stereo", 2}, {"quad(side)", 4}, {"5.0(side)", 5}, {"5.1(side)", 6}};
    auto it = channels.find(layout);
    return it == channels.end() ? 0 : it->second;
}

// Runs ffmpeg once for each combination of rate, layout and length and keeps the result, even an
// empty one after a failure. The references stay valid because a std::map does not move its
// entries when others are added. The map has no lock, so calls must not overlap.
const std::vector<Frame> &dts_frames(int rate, const char *layout, double seconds)
{
    static std::map<std::tuple<int, std::string, double>, std::vector<Frame>> made;
    auto key = std::make_tuple(rate, std::string(layout), seconds);
    auto found = made.find(key);
    if (found != made.end())
        return found->second;

    int channels = layout_channels(layout);
    EXPECT_GT(channels, 0) << layout;
    char *path = nullptr;
    int fd = g_file_open_tmp("zyndtsac3-XXXXXX.dts", &path, nullptr);
    EXPECT_GE(fd, 0);
    // Only the unique name is needed: ffmpeg opens the file itself, and -y lets it overwrite the
    // empty one.
    close(fd);
    std::string source = "aevalsrc=exprs=" + tone_expressions(channels) + ":s=" + std::to_string(rate) +
                         ":d=" + std::to_string(seconds) + ":c=" + layout;
    // No shell is involved, so the bars and parentheses in the source need no quoting. "-strict
    // -2" admits experimental encoders, which dca is.
    const char *argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",  "lavfi", "-i",   source.c_str(),
                          "-c:a",   "dca",          "-strict",   "-2",    "-f", "dts", path,    nullptr};
    gint status = -1;
    GError *error = nullptr;
    gboolean ran = g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                nullptr, nullptr, &status, &error);
    EXPECT_TRUE(ran) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "ffmpeg failed for " << source;
    g_clear_error(&error);

    gchar *contents = nullptr;
    gsize length = 0;
    // A failed read leaves contents null and length 0, so the split finds nothing and the frame
    // count below fails the test.
    g_file_get_contents(path, &contents, &length, nullptr);
    g_unlink(path);
    g_free(path);
    std::vector<uint8_t> data(contents, contents + length);
    g_free(contents);

    auto &frames = made[key] = split_frames(data);
    // One second at 48000 Hz is 48000 / 512, about 94 frames.
    EXPECT_GT(frames.size(), 10u) << source;
    return frames;
}

// The bytes are copied, so the buffer does not depend on the cached frame. An empty frame gives a
// buffer without any memory.
GstBuffer *dts_buffer(const Frame &frame, GstClockTime pts, bool discont)
{
    GstBuffer *buffer = frame.empty() ? gst_buffer_new() : gst_buffer_new_memdup(frame.data(), frame.size());
    GST_BUFFER_PTS(buffer) = pts;
    if (discont)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    return buffer;
}

// Joins the frames into one buffer, whose single timestamp is that of the first frame.
GstBuffer *dts_buffer(const std::vector<Frame> &frames, GstClockTime pts)
{
    Frame joined;
    for (const Frame &frame : frames)
        joined.insert(joined.end(), frame.begin(), frame.end());
    return dts_buffer(joined, pts);
}

LogRecorder::LogRecorder()
{
    // The mutex must be ready before the function is added, since another thread may log at once.
    g_mutex_init(&lock_);
    gst_debug_add_log_function(log_function, this, nullptr);
}

LogRecorder::~LogRecorder()
{
    // Removal goes by this object's address, so other recorders stay, and comes before the mutex
    // that log_function locks is cleared.
    gst_debug_remove_log_function_by_data(this);
    g_mutex_clear(&lock_);
}

void LogRecorder::log_function(GstDebugCategory *category, GstDebugLevel level, const gchar *, const gchar *, gint,
                               GObject *, GstDebugMessage *message, gpointer user_data)
{
    if (strcmp(gst_debug_category_get_name(category), "zyndtsac3") != 0)
        return;
    auto *self = static_cast<LogRecorder *>(user_data);
    g_mutex_lock(&self->lock_);
    // The message belongs to GStreamer and lasts only for this call, so its text is copied.
    self->lines_.push_back({level, gst_debug_message_get(message)});
    g_mutex_unlock(&self->lock_);
}

std::vector<LogLine> LogRecorder::lines() const
{
    g_mutex_lock(&lock_);
    std::vector<LogLine> copy = lines_;
    g_mutex_unlock(&lock_);
    return copy;
}

bool LogRecorder::has(GstDebugLevel level, const std::string &text) const
{
    // The loop walks a copy, so the lock is not held while comparing. Level and whole text must
    // match, unlike in count_containing.
    for (const LogLine &line : lines())
        if (line.level == level && line.text == text)
            return true;
    return false;
}

int LogRecorder::count_containing(const std::string &part) const
{
    int n = 0;
    for (const LogLine &line : lines())
        n += line.text.find(part) != std::string::npos;
    return n;
}

// setup_gstreamer comes first because gst_harness_new finds the element by name. Probe and bus are
// in place before the caps, since setting those already sends events through the element.
Harness::Harness(bool with_caps)
{
    setup_gstreamer();
    g_mutex_init(&lock_);
    h = gst_harness_new("zyndtsac3");
    GstPad *src = gst_element_get_static_pad(h->element, "src");
    // DATA_DOWNSTREAM does not cover flush events, so they are asked for separately.
    gst_pad_add_probe(src,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      record_flow, this, nullptr);
    gst_object_unref(src);
    bus_ = gst_bus_new();
    gst_element_set_bus(h->element, bus_);
    if (with_caps)
        gst_harness_set_src_caps_str(h, "audio/x-dts, framed = (boolean) true");
}

// Teardown stops the element before the lock its probe uses is cleared. Flushing the bus then
// drops unread messages.
Harness::~Harness()
{
    gst_harness_teardown(h);
    gst_bus_set_flushing(bus_, TRUE);
    gst_object_unref(bus_);
    g_mutex_clear(&lock_);
}

GstPadProbeReturn Harness::record_flow(GstPad *, GstPadProbeInfo *info, gpointer user_data)
{
    auto *self = static_cast<Harness *>(user_data);
    std::string what = "buffer";
    if (GST_PAD_PROBE_INFO_TYPE(info) & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH))
        what = GST_EVENT_TYPE_NAME(GST_PAD_PROBE_INFO_EVENT(info));
    g_mutex_lock(&self->lock_);
    self->flow_.push_back(what);
    g_mutex_unlock(&self->lock_);
    return GST_PAD_PROBE_OK;
}

std::vector<std::string> Harness::flow() const
{
    g_mutex_lock(&lock_);
    std::vector<std::string> copy = flow_;
    g_mutex_unlock(&lock_);
    return copy;
}

GLibWarnings::GLibWarnings()
{
    previous_ = g_log_set_default_handler(handler, this);
    previous_data_ = nullptr;
}

GLibWarnings::~GLibWarnings()
{
    g_log_set_default_handler(previous_, previous_data_);
}

void GLibWarnings::handler(const gchar *, GLogLevelFlags level, const gchar *message, gpointer user_data)
{
    // The level is a set of bits that may also carry flags such as "fatal", hence the mask. Other
    // levels are dropped silently.
    if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))
        static_cast<GLibWarnings *>(user_data)->messages_.emplace_back(message);
}

int GLibWarnings::count_containing(const std::string &part) const
{
    int n = 0;
    for (const std::string &message : messages_)
        n += message.find(part) != std::string::npos;
    return n;
}

// Timestamps count from the start of the vector, not from `first`: frame 3 at 48000 Hz is at 1536
// samples, 32 ms after offset. Each is worked out from the total, so rounding does not add up. A
// range past the end throws, and the first result other than OK ends the pushing.
GstFlowReturn Harness::push_frames(const std::vector<Frame> &frames, size_t first, size_t count, int rate,
                                   GstClockTime offset)
{
    for (size_t k = first; k < first + count; k++) {
        GstFlowReturn ret = push(dts_buffer(frames.at(k), offset + samples_ns(k * 512, rate)));
        if (ret != GST_FLOW_OK)
            return ret;
    }
    return GST_FLOW_OK;
}

static GstEvent *time_segment()
{
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    return gst_event_new_segment(&segment);
}

void Harness::flush(bool new_segment)
{
    push_event(gst_event_new_flush_start());
    // TRUE resets the running time. The flush also removes the segment stored on the pads, so data
    // needs a new one.
    push_event(gst_event_new_flush_stop(TRUE));
    if (new_segment)
        push_event(time_segment());
}

void Harness::restart_stream()
{
    push_event(gst_event_new_stream_start("zyndtsac3-again"));
    push_event(time_segment());
}

std::vector<GstBuffer *> Harness::pull_all()
{
    std::vector<GstBuffer *> buffers;
    while (GstBuffer *buffer = gst_harness_try_pull(h))
        buffers.push_back(buffer);
    return buffers;
}

std::vector<GstEvent *> Harness::pull_events()
{
    std::vector<GstEvent *> events;
    while (GstEvent *event = gst_harness_try_pull_event(h))
        events.push_back(event);
    return events;
}

// Empties the same queue as pull_events, so an event is seen by only one of the two; flow() keeps
// its record.
std::vector<std::string> Harness::event_names()
{
    std::vector<std::string> names;
    for (GstEvent *event : pull_events()) {
        names.emplace_back(GST_EVENT_TYPE_NAME(event));
        gst_event_unref(event);
    }
    return names;
}

std::vector<ElementError> Harness::errors()
{
    std::vector<ElementError> found;
    // Popping with a filter discards other messages on the way, and an error is reported by one
    // call only.
    while (GstMessage *message = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR)) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(h->element));
        found.push_back({error->domain, error->code, error->message, debug ? debug : ""});
        g_error_free(error);
        g_free(debug);
        gst_message_unref(message);
    }
    return found;
}

void unref_all(std::vector<GstBuffer *> &buffers)
{
    for (GstBuffer *buffer : buffers)
        gst_buffer_unref(buffer);
    buffers.clear();
}

void unref_all(std::vector<GstEvent *> &events)
{
    for (GstEvent *event : events)
        gst_event_unref(event);
    events.clear();
}

// Reads the first five bytes; the outputs stay untouched when it returns false.
bool ac3_header(GstBuffer *buffer, int *rate, int *kbps)
{
    static const int rates[] = {48000, 44100, 32000, 0};
    static const int bitrates[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
    uint8_t header[5] = {};
    if (gst_buffer_extract(buffer, 0, header, sizeof header) != sizeof header)
        return false;
    if (header[0] != 0x0b || header[1] != 0x77)
        return false;
    // The fifth byte holds fscod in its top two bits and frmsizecod in the other six. 1E gives 0,
    // so 48000 Hz, and 30, so entry 15, 448 kb/s.
    int fscod = header[4] >> 6;
    int frmsizecod = header[4] & 0x3f;
    if (rate)
        *rate = rates[fscod];
    if (kbps)
        *kbps = frmsizecod / 2 < 19 ? bitrates[frmsizecod / 2] : 0;
    return true;
}

}  // namespace zyntest
