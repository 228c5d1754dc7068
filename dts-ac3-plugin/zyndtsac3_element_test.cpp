// The zyndtsac3 element as GStreamer uses it: registration, pads and
// property, then real DTS (made by FFmpeg at test time) through a GstHarness.
// FFmpeg's DTS frames hold 512 samples and an AC3 frame 1536, so every third
// frame completes an output buffer.
#include "zyndtsac3_testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace zyntest;

namespace {

// The stream tests push DTS frames into a Harness, then pull the buffers, events, element errors
// and log lines that came out and compare them with times and counts worked out beforehand. Those
// numbers rest on two facts: three frames fill one output buffer, and at 48 kHz such a buffer
// lasts 32 ms, so leftovers of a test that pushes four frames are 512 samples. The Registration
// tests ask the factory, the plugin descriptor or a bare element instead. Pulled buffers and
// events belong to the caller, so tests copy or check what they need before unref_all.
constexpr GstClockTime MS = GST_MSECOND;
// The fraction of a nanosecond is cut off. Three of these add up to 31999998 ns, 2 ns short of an
// output buffer, so expected times come from samples_ns on the whole sample count or from 32 * MS,
// not from repeated addition.
const GstClockTime FRAME_48K = samples_ns(512, 48000);  // 10666666 ns

// A buffer without a timestamp shows up as GST_CLOCK_TIME_NONE, which lets a test expect a missing
// stamp in the same list as real ones. The caller still owns the buffers afterwards.
std::vector<GstClockTime> timestamps(const std::vector<GstBuffer *> &buffers)
{
    std::vector<GstClockTime> pts;
    for (GstBuffer *buffer : buffers)
        pts.push_back(GST_BUFFER_PTS(buffer));
    return pts;
}

std::vector<bool> disconts(const std::vector<GstBuffer *> &buffers)
{
    std::vector<bool> marks;
    for (GstBuffer *buffer : buffers)
        marks.push_back(GST_BUFFER_IS_DISCONT(buffer));
    return marks;
}

// Pulls and releases what reached the harness' sink; returns how many buffers.
size_t drop_output(Harness &h)
{
    std::vector<GstBuffer *> out = h.pull_all();
    size_t n = out.size();
    unref_all(out);
    return n;
}

std::string caps_of(GstEvent *event)
{
    // The caps are borrowed from the event and must not be unreferenced here. The text from
    // gst_caps_to_string is ours, so it is copied into a std::string and then freed.
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    gchar *text = gst_caps_to_string(caps);
    std::string result = text;
    g_free(text);
    return result;
}

// Events that reached the harness' sink, as names; caps events as their caps.
std::vector<std::string> described_events(Harness &h)
{
    std::vector<std::string> names;
    std::vector<GstEvent *> events = h.pull_events();
    for (GstEvent *event : events)
        names.push_back(GST_EVENT_TYPE(event) == GST_EVENT_CAPS ? caps_of(event) : GST_EVENT_TYPE_NAME(event));
    // The names are std::string copies by now, so they outlive the events. Pulling empties the
    // harness' list, and a later call therefore returns only what arrived since.
    unref_all(events);
    return names;
}

// Returned by reference, so calling it for every single frame copies nothing. Index k matters to
// the tests, because push_frames stamps frame k at k * 512 samples after its start time.
const std::vector<Frame> &stereo48()
{
    return dts_frames(48000, "stereo");
}

// Memory that can be neither mapped nor copied, so a buffer of it cannot be
// read at all.
struct UnmappableAllocator {
    // GObject needs the parent instance as the first member, because it casts between the two
    // types by address. The class struct below follows the same rule.
    GstAllocator parent;
};
struct UnmappableAllocatorClass {
    GstAllocatorClass parent_class;
};
// The macro declares unmappable_allocator_init and unmappable_allocator_class_init itself and
// defines unmappable_allocator_get_type, so the two functions below must keep exactly these names
// and signatures.
G_DEFINE_TYPE(UnmappableAllocator, unmappable_allocator, GST_TYPE_ALLOCATOR)

void unmappable_allocator_class_init(UnmappableAllocatorClass *klass)
{
    // Releases the GstMemory that unmappable_buffer takes from g_new0, hence g_free. There is no
    // payload to release, as no bytes ever stood behind the memory.
    GST_ALLOCATOR_CLASS(klass)->free = [](GstAllocator *, GstMemory *memory) { g_free(memory); };
}

void unmappable_allocator_init(UnmappableAllocator *self)
{
    GstAllocator *allocator = GST_ALLOCATOR(self);
    allocator->mem_type = "ZynUnmappable";
    // A null address is how a map function reports failure. GStreamer then tries to map a copy of
    // the memory, so mem_copy has to fail as well or the buffer might become readable after all.
    allocator->mem_map = [](GstMemory *, gsize, GstMapFlags) -> gpointer { return nullptr; };
    allocator->mem_unmap = [](GstMemory *) {};
    allocator->mem_copy = [](GstMemory *, gssize, gssize) -> GstMemory * { return nullptr; };
    // Tells GStreamer that this allocator's memory is not made through the generic alloc call,
    // which fits a class that sets only the free function.
    GST_OBJECT_FLAG_SET(allocator, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

GstBuffer *unmappable_buffer()
{
    // Created on the first call and kept for the rest of the process, so it outlives each memory
    // that refers to it.
    static GstAllocator *allocator = GST_ALLOCATOR(g_object_new(unmappable_allocator_get_type(), nullptr));
    GstMemory *memory = g_new0(GstMemory, 1);
    // Sixteen bytes are claimed, with no alignment, offset or parent. The size is not zero, so the
    // buffer looks like one with data and the failure can only come from mapping it.
    gst_memory_init(memory, GstMemoryFlags(0), allocator, nullptr, 16, 0, 0, 16);
    GstBuffer *buffer = gst_buffer_new();
    // The buffer takes over the memory, and the caller gets the only reference to the buffer.
    // Pushing it into the harness hands that reference on.
    gst_buffer_append_memory(buffer, memory);
    return buffer;
}

// Fixture behind all the suites. Each suite name below is an alias of it, which GoogleTest treats
// as a suite of its own, so setup_gstreamer runs once per suite and has to tolerate being called
// again in the same process.
class Element : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_gstreamer(); }
};

}  // namespace

// ---------------------------------------------------------------------------
// Registration, pads and property

using Registration = Element;

TEST_F(Registration, FactoryCarriesTheElementsMetadataAndRank)
{
    GstElementFactory *factory = gst_element_factory_find("zyndtsac3");
    ASSERT_NE(factory, nullptr);
    // The rank is checked both as one above PRIMARY and as the plain number 257 (256 + 1), so a
    // change of either the constant or the offset is noticed. Autoplugging prefers the higher rank
    // among elements that fit.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), guint(GST_RANK_PRIMARY + 1));
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), 257u);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME), "DTS recodat in AC3");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS), "Codec/Decoder/Audio");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_DESCRIPTION),
                 "Decodeaza nucleul DTS si il codeaza in AC3 pentru iesirea digitala");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_AUTHOR),
                 "Tarnwick Software pentru Zynwave");
    EXPECT_STREQ(g_type_name(gst_element_factory_get_element_type(factory)), "GstZynDtsAc3");
    EXPECT_EQ(g_type_parent(gst_element_factory_get_element_type(factory)), GST_TYPE_ELEMENT);

    // The order matters: the loop walks this array and the factory's template list side by side,
    // sink first and src second.
    struct Expected {
        const char *name;
        GstPadDirection direction;
        const char *caps;
    } expected[] = {
        {"sink", GST_PAD_SINK, "audio/x-dts, framed = (boolean) true"},
        {"src", GST_PAD_SRC,
         "audio/x-ac3, framed = (boolean) true, alignment = (string) frame, "
         "rate = (int) { 32000, 44100, 48000 }, channels = (int) [ 1, 6 ]"},
    };
    const GList *templates = gst_element_factory_get_static_pad_templates(factory);
    // Must stop the test on a mismatch, because the loop takes two steps through the list without
    // looking for its end. The list belongs to the factory, which is why the factory is released
    // only after the loop.
    ASSERT_EQ(g_list_length(const_cast<GList *>(templates)), 2u);
    for (const Expected &e : expected) {
        auto *t = static_cast<GstStaticPadTemplate *>(templates->data);
        EXPECT_STREQ(t->name_template, e.name);
        EXPECT_EQ(t->direction, e.direction);
        EXPECT_EQ(t->presence, GST_PAD_ALWAYS);
        GstCaps *caps = gst_static_caps_get(&t->static_caps);
        GstCaps *want = gst_caps_from_string(e.caps);
        // Strict equality, not mere compatibility: an additional field, a wider channel range or a
        // fourth rate would fail here even though such caps would still intersect with the
        // expected ones.
        EXPECT_TRUE(gst_caps_is_strictly_equal(caps, want)) << e.name;
        gst_caps_unref(caps);
        gst_caps_unref(want);
        templates = templates->next;
    }
    gst_object_unref(factory);
}

TEST_F(Registration, PluginDescriptorNamesTheGStreamerItWasBuiltAgainst)
{
    // GST_PLUGIN_DEFINE generates this function. The version macros are those of the headers the
    // test was compiled with, so the plugin and the test have to be built against the same major
    // and minor version.
    const GstPluginDesc *desc = gst_plugin_zyndtsac3_get_desc();
    EXPECT_EQ(desc->major_version, GST_VERSION_MAJOR);
    EXPECT_EQ(desc->minor_version, GST_VERSION_MINOR);
    EXPECT_STREQ(desc->name, "zyndtsac3");
    EXPECT_STREQ(desc->description, "DTS recodat in AC3 pentru iesirea digitala");
    EXPECT_NE(desc->plugin_init, nullptr);
    EXPECT_STREQ(desc->version, "1.0");
    EXPECT_STREQ(desc->license, "GPL");
    EXPECT_STREQ(desc->source, "zyndtsac3");
    EXPECT_STREQ(desc->package, "zyndtsac3");
    EXPECT_TRUE(g_str_has_prefix(desc->origin, "https://"));
    EXPECT_EQ(desc->release_datetime, nullptr);

    // The static registration used the same values.
    GstPlugin *plugin = gst_registry_find_plugin(gst_registry_get(), "zyndtsac3");
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(gst_plugin_get_description(plugin), desc->description);
    EXPECT_STREQ(gst_plugin_get_version(plugin), "1.0");
    EXPECT_STREQ(gst_plugin_get_license(plugin), "GPL");
    EXPECT_STREQ(gst_plugin_get_source(plugin), "zyndtsac3");
    EXPECT_STREQ(gst_plugin_get_package(plugin), "zyndtsac3");
    EXPECT_STREQ(gst_plugin_get_origin(plugin), desc->origin);
    gst_object_unref(plugin);

    // Looks the category up without creating it, so null means that the element's debug category
    // was never registered. The log checks in the later tests depend on that category's messages.
    GstDebugCategory *category = _gst_debug_get_category("zyndtsac3");
    ASSERT_NE(category, nullptr);
    EXPECT_STREQ(gst_debug_category_get_description(category), "DTS recodat in AC3");
    EXPECT_EQ(gst_debug_category_get_color(category), 0u);
}

TEST_F(Registration, PadsHaveTheirFunctionsAndFixedSourceCaps)
{
    GstElement *element = gst_element_factory_make("zyndtsac3", nullptr);
    ASSERT_NE(element, nullptr);
    GstPad *sink = gst_element_get_static_pad(element, "sink");
    GstPad *src = gst_element_get_static_pad(element, "src");
    ASSERT_NE(sink, nullptr);
    ASSERT_NE(src, nullptr);
    // The handlers are compared by the names GStreamer's debug system knows for the function
    // pointers. Renaming zyn_chain or zyn_eveniment in the element therefore means changing this
    // test too.
    EXPECT_STREQ(GST_DEBUG_FUNCPTR_NAME(GST_PAD_CHAINFUNC(sink)), "zyn_chain");
    EXPECT_STREQ(GST_DEBUG_FUNCPTR_NAME(GST_PAD_EVENTFUNC(sink)), "zyn_eveniment");
    EXPECT_EQ(GST_PAD_QUERYFUNC(sink), gst_pad_query_default);
    EXPECT_EQ(GST_PAD_QUERYFUNC(src), gst_pad_query_default);
    // With fixed caps, a query on the source pad answers with the caps already set on it rather
    // than with the template. The sink does not proxy, since its DTS caps say nothing valid about
    // the AC3 side.
    EXPECT_TRUE(GST_PAD_IS_FIXED_CAPS(src));
    EXPECT_FALSE(GST_PAD_IS_PROXY_CAPS(sink));
    gst_object_unref(sink);
    gst_object_unref(src);
    gst_object_unref(element);
}

TEST_F(Registration, BitrateProperty)
{
    GstElement *element = gst_element_factory_make("zyndtsac3", nullptr);
    GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "bitrate");
    ASSERT_NE(pspec, nullptr);
    // Has to hold before the G_PARAM_SPEC_INT cast below, as range would otherwise point at a spec
    // of another type.
    ASSERT_EQ(G_PARAM_SPEC_VALUE_TYPE(pspec), G_TYPE_INT);
    EXPECT_EQ(pspec->param_id, 1u);
    EXPECT_STREQ(g_param_spec_get_nick(pspec), "Debitul AC3");
    EXPECT_STREQ(g_param_spec_get_blurb(pspec), "Debitul AC3 in biti pe secunda");
    GParamSpecInt *range = G_PARAM_SPEC_INT(pspec);
    EXPECT_EQ(range->minimum, 192000);
    EXPECT_EQ(range->maximum, 640000);
    EXPECT_EQ(range->default_value, 640000);
    // The mask leaves out flags this test has no opinion on. Only read, write and the static
    // string flags are required.
    EXPECT_EQ(pspec->flags & (G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS), G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

    gint bitrate = 0;
    g_object_get(element, "bitrate", &bitrate, nullptr);
    EXPECT_EQ(bitrate, 640000);
    g_object_set(element, "bitrate", 192000, nullptr);
    g_object_get(element, "bitrate", &bitrate, nullptr);
    EXPECT_EQ(bitrate, 192000);

    {
        GLibWarnings warnings;
        // GObject validates the value against the spec before it calls the element. 100000 lies
        // below 192000, so GObject warns and the setter is not run; the value is neither stored
        // nor clamped, and the property still reads 192000.
        g_object_set(element, "bitrate", 100000, nullptr);
        EXPECT_EQ(warnings.count_containing("out of range"), 1);
    }
    g_object_get(element, "bitrate", &bitrate, nullptr);
    EXPECT_EQ(bitrate, 192000);

    // An id the element does not know: GLib's invalid-property warning.
    {
        GLibWarnings warnings;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_INT);
        g_value_set_int(&value, 256000);
        // Property functions are called directly because g_object_set looks properties up by name
        // and could not deliver an unknown id. One set and one get give the two warnings expected
        // below.
        G_OBJECT_GET_CLASS(element)->set_property(G_OBJECT(element), 7, &value, pspec);
        G_OBJECT_GET_CLASS(element)->get_property(G_OBJECT(element), 7, &value, pspec);
        EXPECT_EQ(warnings.count_containing("invalid property id 7"), 2);
        g_value_unset(&value);
    }
    g_object_get(element, "bitrate", &bitrate, nullptr);
    EXPECT_EQ(bitrate, 192000);
    gst_object_unref(element);
}

// ---------------------------------------------------------------------------
// Event order

using Events = Element;

TEST_F(Events, CapsComeBeforeTheHeldSegment)
{
    // Stands before the harness so that it is in place for the stream events the harness sends
    // while it is being built.
    GLibWarnings warnings;
    Harness h;
    // The harness sent stream-start, caps and segment: only stream-start is through.
    EXPECT_EQ(described_events(h), std::vector<std::string>{"stream-start"});

    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(described_events(h),
              (std::vector<std::string>{
                  "audio/x-ac3, framed=(boolean)true, alignment=(string)frame, rate=(int)48000, channels=(int)2",
                  "segment"}));
    // flow() keeps the whole history, buffers included, in order of arrival. Pulling events does
    // not shorten it, so stream-start appears here although it was already taken above.
    EXPECT_EQ(h.flow(), (std::vector<std::string>{"stream-start", "caps", "segment", "buffer"}));
    EXPECT_EQ(warnings.count_containing("misordering"), 0);
}

TEST_F(Events, ASecondSegmentBeforeCapsReplacesTheFirst)
{
    Harness h;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.base = 7 * GST_SECOND;
    // The harness has sent a segment with base 0 already and the element still holds it, as no
    // caps are out. The new one takes its place, so only one segment may follow the caps and it
    // must carry the 7 s base.
    ASSERT_TRUE(h.push_event(gst_event_new_segment(&segment)));
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);

    EXPECT_EQ(h.flow(), (std::vector<std::string>{"stream-start", "caps", "segment", "buffer"}));
    std::vector<GstEvent *> events = h.pull_events();
    ASSERT_EQ(events.size(), 3u);
    const GstSegment *kept = nullptr;
    // The parsed segment points into the event, so kept may only be read before unref_all.
    gst_event_parse_segment(events[2], &kept);
    EXPECT_EQ(kept->base, 7 * GST_SECOND);
    unref_all(events);
}

TEST_F(Events, ASegmentAfterCapsGoesStraightOn)
{
    Harness h;
    // One frame is too little for an output buffer but enough to open the encoder, which sends the
    // caps and then the held segment. From then on nothing needs holding, and the second segment
    // passes at once.
    ASSERT_EQ(h.push_frames(stereo48(), 0, 1, 48000), GST_FLOW_OK);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.base = 3 * GST_SECOND;
    ASSERT_TRUE(h.push_event(gst_event_new_segment(&segment)));
    EXPECT_EQ(h.flow(), (std::vector<std::string>{"stream-start", "caps", "segment", "segment"}));
}

TEST_F(Events, EndOfStreamBeforeAnyAudioDropsTheHeldSegment)
{
    GLibWarnings warnings;
    Harness h;
    // No frame was decoded, so there are no caps to send. Letting the segment out now would put it
    // ahead of the caps, which GStreamer reports as misordering; the element drops it and forwards
    // only the end of stream.
    ASSERT_TRUE(h.eos());
    EXPECT_EQ(described_events(h), (std::vector<std::string>{"stream-start", "eos"}));
    EXPECT_EQ(warnings.count_containing("misordering"), 0);
}

TEST_F(Events, UpstreamCapsNeverReachDownstream)
{
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    // The rate differs from the running 48000 Hz on purpose. The output format follows the decoded
    // audio, not these caps, so the event is accepted and leads neither to new caps nor to a
    // reopened encoder.
    GstCaps *caps = gst_caps_from_string("audio/x-dts, framed = (boolean) true, rate = (int) 44100");
    EXPECT_TRUE(h.push_event(gst_event_new_caps(caps)));
    gst_caps_unref(caps);
    for (const std::string &event : described_events(h))
        EXPECT_EQ(event.find("audio/x-dts"), std::string::npos) << event;
    EXPECT_EQ(h.flow(), (std::vector<std::string>{"stream-start", "caps", "segment", "buffer"}));
}

TEST_F(Events, OtherEventsAreForwarded)
{
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 1, 48000), GST_FLOW_OK);
    // The event takes over the structure, and push_event takes over the event, so neither is
    // released here.
    GstStructure *s = gst_structure_new_empty("zyn-test");
    EXPECT_TRUE(h.push_event(gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s)));
    EXPECT_EQ(h.flow().back(), "custom-downstream");
}

// ---------------------------------------------------------------------------
// Timestamps

using Timestamps = Element;

TEST_F(Timestamps, RunOnInEvenStepsAtEachRate)
{
    // A step is 1536 samples at the given rate, cut to whole nanoseconds: 1536 / 44100 s is
    // 34829931.97 ns and becomes 34829931.
    struct Case {
        int rate;
        GstClockTime step;
    } cases[] = {{32000, 48000000}, {44100, 34829931}, {48000, 32000000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        Harness h;
        const auto &frames = dts_frames(c.rate, "stereo");
        ASSERT_EQ(h.push_frames(frames, 0, 60, c.rate), GST_FLOW_OK);
        std::vector<GstBuffer *> out = h.pull_all();
        ASSERT_EQ(out.size(), 20u);
        for (size_t i = 0; i < out.size(); i++) {
            // Output times add up the cut step instead of copying the input stamps. At 44100 Hz
            // this loses about 1 ns per buffer, some 19 ns by the last one, far below the 100 ms
            // that would count as a jump.
            EXPECT_EQ(GST_BUFFER_PTS(out[i]), i * c.step) << i;
            EXPECT_EQ(GST_BUFFER_DURATION(out[i]), c.step);
            EXPECT_FALSE(GST_BUFFER_IS_DISCONT(out[i]));
            EXPECT_FALSE(GST_BUFFER_DTS_IS_VALID(out[i]));
            EXPECT_EQ(GST_BUFFER_OFFSET(out[i]), GST_BUFFER_OFFSET_NONE);
            int rate = 0;
            EXPECT_TRUE(ac3_header(out[i], &rate));
            EXPECT_EQ(rate, c.rate);
        }
        unref_all(out);
    }
}

TEST_F(Timestamps, FirstFrameGivesTheFirstTimestamp)
{
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000, 10 * MS), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(timestamps(out), std::vector<GstClockTime>{10 * MS});
    unref_all(out);
}

// Frames 0-2 fill the first AC3 frame exactly, so frame 3 meets an empty queue
// and a timeline at 32 ms: exactly 100 ms later is no jump, 101 ms is one.
TEST_F(Timestamps, OnlyMoreThanHundredMillisecondsRestartsTheTimeline)
{
    struct Case {
        GstClockTime late;
        GstClockTime second;
        bool jump;
    } cases[] = {{100 * MS, 32 * MS, false}, {101 * MS, 133 * MS, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.late);
        // Made anew for each case, so the counts below start from zero, and made before the
        // harness, so it is destroyed after it.
        LogRecorder log;
        Harness h;
        ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[3], 32 * MS + c.late)), GST_FLOW_OK);
        // Frames 4 and 5 carry no stamp and simply continue from frame 3. The second buffer's time
        // thus depends on frame 3 alone: 32 ms if its lateness is tolerated, 32 + 101 = 133 ms if
        // the timeline restarts.
        ASSERT_EQ(h.push(dts_buffer(stereo48()[4])), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[5])), GST_FLOW_OK);
        std::vector<GstBuffer *> out = h.pull_all();
        EXPECT_EQ(timestamps(out), (std::vector<GstClockTime>{0, c.second}));
        EXPECT_EQ(disconts(out), (std::vector<bool>{false, c.jump}));
        EXPECT_EQ(log.count_containing("salt de"), c.jump ? 1 : 0);
        if (c.jump) {
            EXPECT_TRUE(log.has(GST_LEVEL_INFO, "salt de 101 ms: coada golita"));
            EXPECT_TRUE(log.has(GST_LEVEL_DEBUG, "DISCONT la 0:00:00.133000000"));
        }
        unref_all(out);
    }
}

// Frame 4 meets 512 queued samples: it is expected 32 ms + 512 samples on.
TEST_F(Timestamps, QueuedSamplesCountTowardsTheExpectedTimestamp)
{
    // That is 42666666 ns. If the queue were left out of the sum, a frame 100 ms late would seem
    // to be 110.67 ms late and would restart the timeline by mistake.
    const GstClockTime expected = 32 * MS + FRAME_48K;
    {
        Harness h;
        ASSERT_EQ(h.push_frames(stereo48(), 0, 4, 48000), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[4], expected + 100 * MS)), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[5])), GST_FLOW_OK);
        std::vector<GstBuffer *> out = h.pull_all();
        // Tolerated lateness leaves no trace: frames 3, 4 and 5 form one buffer at 32 ms, and the
        // 100 ms offset is not carried into the output.
        EXPECT_EQ(timestamps(out), (std::vector<GstClockTime>{0, 32 * MS}));
        EXPECT_EQ(disconts(out), (std::vector<bool>{false, false}));
        unref_all(out);
    }
    {
        LogRecorder log;
        Harness h;
        ASSERT_EQ(h.push_frames(stereo48(), 0, 4, 48000), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[4], expected + 101 * MS)), GST_FLOW_OK);
        // The 512 samples of frame 3 were dropped: frame 5 completes nothing.
        ASSERT_EQ(h.push(dts_buffer(stereo48()[5])), GST_FLOW_OK);
        std::vector<GstBuffer *> out = h.pull_all();
        EXPECT_EQ(timestamps(out), std::vector<GstClockTime>{0});
        unref_all(out);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[6])), GST_FLOW_OK);
        out = h.pull_all();
        // The restarted timeline begins with frame 4, so its own stamp, 42666666 ns + 101 ms =
        // 143666666 ns, becomes the buffer's time. Frames 4, 5 and 6 supply the samples.
        EXPECT_EQ(timestamps(out), std::vector<GstClockTime>{expected + 101 * MS});
        EXPECT_EQ(disconts(out), std::vector<bool>{true});
        EXPECT_TRUE(log.has(GST_LEVEL_INFO, "salt de 101 ms: coada golita"));
        unref_all(out);
    }
}

TEST_F(Timestamps, HundredAndFiftyMillisecondsEarlierRestartsTheTimeline)
{
    LogRecorder log;
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 30, 48000), GST_FLOW_OK);  // ten buffers, timeline at 320 ms
    // 170 ms against an expected 320 ms is a distance of -150 ms. The limit applies in both
    // directions, so the output time is allowed to go back from 288 ms to 170 ms, marked as a
    // discontinuity.
    ASSERT_EQ(h.push(dts_buffer(stereo48()[30], 170 * MS)), GST_FLOW_OK);
    ASSERT_EQ(h.push(dts_buffer(stereo48()[31])), GST_FLOW_OK);
    ASSERT_EQ(h.push(dts_buffer(stereo48()[32])), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(GST_BUFFER_PTS(out[9]), 288 * MS);
    EXPECT_EQ(GST_BUFFER_PTS(out[10]), 170 * MS);
    EXPECT_TRUE(GST_BUFFER_IS_DISCONT(out[10]));
    EXPECT_TRUE(log.has(GST_LEVEL_INFO, "salt de -150 ms: coada golita"));
    unref_all(out);
}

// With the timeline unknown, a stamped frame places the samples already queued
// before it: two unstamped frames hold 1024 samples (21333333 ns).
TEST_F(Timestamps, UnknownTimelineCountsBackOverQueuedSamples)
{
    // The first case gives 30000000 - 21333333 = 8666667 ns. In the second, 20 ms is less than the
    // queued 21333333 ns, and the result is held at 0 because an unsigned clock time would wrap to
    // a huge value.
    struct Case {
        GstClockTime stamp;
        GstClockTime first;
    } cases[] = {{30 * MS, 30 * MS - 21333333}, {20 * MS, 0}};
    for (const Case &c : cases) {
        Harness h;
        ASSERT_EQ(h.push(dts_buffer(stereo48()[0])), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[2], c.stamp)), GST_FLOW_OK);
        std::vector<GstBuffer *> out = h.pull_all();
        EXPECT_EQ(timestamps(out), std::vector<GstClockTime>{c.first});
        unref_all(out);
    }
}

TEST_F(Timestamps, InputWithoutTimestampsGivesOutputWithDurationsOnly)
{
    Harness h;
    for (int k = 0; k < 9; k++)
        ASSERT_EQ(h.push(dts_buffer(stereo48()[k])), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    ASSERT_EQ(out.size(), 3u);
    for (GstBuffer *buffer : out) {
        // The timeline stays unknown while no frame is stamped, yet the duration follows from the
        // sample count alone and is still set.
        EXPECT_FALSE(GST_BUFFER_PTS_IS_VALID(buffer));
        EXPECT_EQ(GST_BUFFER_DURATION(buffer), 32 * MS);
    }
    unref_all(out);
}

TEST_F(Timestamps, InputDiscontinuityMarksTheNextOutputBuffer)
{
    LogRecorder log;
    Harness h;
    const auto &frames = stereo48();
    ASSERT_EQ(h.push(dts_buffer(frames[0], 1500 * MS, true)), GST_FLOW_OK);
    // Frame 6 is the first of the third group of three, so its flag belongs to the buffer at 1500
    // + 64 = 1564 ms. Frame 0 marks the first buffer in the same way, and the middle one stays
    // unmarked.
    for (int k = 1; k < 9; k++)
        ASSERT_EQ(h.push(dts_buffer(frames[k], 1500 * MS + samples_ns(k * 512, 48000), k == 6)), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(timestamps(out), (std::vector<GstClockTime>{1500 * MS, 1532 * MS, 1564 * MS}));
    EXPECT_EQ(disconts(out), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(log.has(GST_LEVEL_DEBUG, "DISCONT la 0:00:01.500000000"));
    EXPECT_TRUE(log.has(GST_LEVEL_DEBUG, "DISCONT la 0:00:01.564000000"));
    unref_all(out);
}

TEST_F(Timestamps, DiscontinuityWithoutTimestampIsLoggedAsNines)
{
    LogRecorder log;
    Harness h;
    ASSERT_EQ(h.push(dts_buffer(stereo48()[0], GST_CLOCK_TIME_NONE, true)), GST_FLOW_OK);
    // A single frame does not fill a buffer, so only draining at the end of the stream produces
    // the marked one. Its missing time is printed by GStreamer's time format as a row of nines.
    ASSERT_TRUE(h.eos());
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(disconts(out), std::vector<bool>{true});
    EXPECT_TRUE(log.has(GST_LEVEL_DEBUG, "DISCONT la 99:99:99.999999999"));
    unref_all(out);
}

// Near the top of the clock's range nothing may wrap: distances saturate and
// a timeline that would pass the end becomes unknown.
TEST_F(Timestamps, JumpsAcrossTheWholeClockRange)
{
    // Two seconds below the last valid time: near the top, but with room for the 32 ms buffer that
    // comes first.
    const GstClockTime top = GST_CLOCK_TIME_NONE - 1 - 2 * GST_SECOND;
    {
        LogRecorder log;
        Harness h;
        ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000, top), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[3], 0)), GST_FLOW_OK);
        const GstClockTime expected = top + 32 * MS;
        // The distance back to 0 is about 1.8e19 ns, twice what a signed 64-bit number holds. The
        // log must show its full size in milliseconds, with the minus sign written separately from
        // the unsigned value.
        EXPECT_TRUE(
            log.has(GST_LEVEL_INFO, "salt de -" + std::to_string(expected / GST_MSECOND) + " ms: coada golita"));
    }
    {
        LogRecorder log;
        Harness h;
        ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[3], top)), GST_FLOW_OK);
        // The same span forwards: the timeline stands at 32 ms after the first buffer, so that
        // much is taken off before the conversion to milliseconds.
        EXPECT_TRUE(
            log.has(GST_LEVEL_INFO, "salt de " + std::to_string((top - 32 * MS) / GST_MSECOND) + " ms: coada golita"));
    }
}

TEST_F(Timestamps, TimelineThatWouldPassTheEndOfTheRangeBecomesUnknown)
{
    Harness h;
    // Only 10 ms of valid clock remain after this stamp. The first buffer can carry it, but its
    // end, 32 ms later, is out of range, and the unstamped frames that follow cannot set the
    // timeline again.
    const GstClockTime last = GST_CLOCK_TIME_NONE - 1 - 10 * MS;
    ASSERT_EQ(h.push(dts_buffer(stereo48()[0], last)), GST_FLOW_OK);
    for (int k = 1; k < 6; k++)
        ASSERT_EQ(h.push(dts_buffer(stereo48()[k])), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(timestamps(out), (std::vector<GstClockTime>{last, GST_CLOCK_TIME_NONE}));
    unref_all(out);
}

// ---------------------------------------------------------------------------
// Flush and end of stream

using Flush = Element;

TEST_F(Flush, DropsTheQueueAndMarksTheNextBuffer)
{
    LogRecorder log;
    Harness h;
    const auto &frames = stereo48();
    ASSERT_EQ(h.push_frames(frames, 0, 4, 48000), GST_FLOW_OK);  // one buffer out, 512 samples queued
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(out.size(), 1u);
    unref_all(out);

    h.flush();
    EXPECT_TRUE(log.has(GST_LEVEL_DEBUG, "golire: coada, decodorul si codorul uitate"));

    ASSERT_EQ(h.push(dts_buffer(frames[10], 500 * MS)), GST_FLOW_OK);
    // Together with frame 10 this makes 1024 samples. Had the 512 samples from before the flush
    // survived, this frame would complete a buffer and the check below would fail.
    ASSERT_EQ(h.push(dts_buffer(frames[11])), GST_FLOW_OK);
    EXPECT_EQ(drop_output(h), 0u);  // the old 512 samples are gone
    ASSERT_EQ(h.push(dts_buffer(frames[12])), GST_FLOW_OK);
    out = h.pull_all();
    EXPECT_EQ(timestamps(out), std::vector<GstClockTime>{500 * MS});
    EXPECT_EQ(disconts(out), std::vector<bool>{true});
    unref_all(out);

    // The same caps again: not pushed a second time.
    EXPECT_EQ(h.flow(), (std::vector<std::string>{"stream-start", "caps", "segment", "buffer", "flush-start",
                                                  "flush-stop", "segment", "buffer"}));
    // The encoder was opened twice, once before and once after the flush, although the flow above
    // holds a single caps event. Opening the encoder and sending caps are separate matters.
    EXPECT_EQ(log.count_containing("AC3 48000 Hz, 2 canale"), 2);
}

// Upstream that sends no new segment after the flush: the held one still
// follows the caps. (GStreamer itself warns of data before a segment then.)
TEST_F(Flush, KeepsAHeldSegment)
{
    // Collects the warning GStreamer gives for data before a segment, which is expected here and
    // not checked.
    GLibWarnings warnings;
    Harness h;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.base = 7 * GST_SECOND;
    ASSERT_TRUE(h.push_event(gst_event_new_segment(&segment)));
    // With false, no new segment follows the flush, so the one with the 7 s base is the only
    // candidate. At this point it is still held inside the element, not yet stored on the source
    // pad.
    h.flush(false);
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(h.flow(),
              (std::vector<std::string>{"stream-start", "flush-start", "flush-stop", "caps", "segment", "buffer"}));
    std::vector<GstEvent *> events = h.pull_events();
    ASSERT_EQ(events.size(), 5u);
    const GstSegment *kept = nullptr;
    // Index 4, because stream-start, flush-start, flush-stop and caps come first.
    gst_event_parse_segment(events[4], &kept);
    EXPECT_EQ(kept->base, 7 * GST_SECOND);
    unref_all(events);
}

TEST_F(Flush, ClearsTheErrorState)
{
    Harness h;
    ASSERT_EQ(h.push(dts_buffer(dts_frames(22050, "stereo")[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    // A good frame is refused as well, which shows that the error state and not the frame decides.
    // The flush below is what lifts it.
    ASSERT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    h.flush();
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(out.size(), 1u);
    unref_all(out);
}

using EndOfStream = Element;

TEST_F(EndOfStream, DrainsTheQueuePaddedWithSilence)
{
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 10, 48000), GST_FLOW_OK);  // 5120 samples
    EXPECT_EQ(drop_output(h), 3u);
    ASSERT_TRUE(h.eos());
    std::vector<GstBuffer *> out = h.pull_all();
    ASSERT_EQ(out.size(), 1u);
    // Three buffers used 4608 of the 5120 samples, leaving 512. They are filled up with 1024
    // samples of silence and sent at 3 * 32 = 96 ms with the full 32 ms duration, ahead of the
    // end-of-stream event.
    EXPECT_EQ(GST_BUFFER_PTS(out[0]), 96 * MS);
    EXPECT_EQ(GST_BUFFER_DURATION(out[0]), 32 * MS);
    EXPECT_TRUE(ac3_header(out[0]));
    EXPECT_EQ(h.flow().back(), "eos");
    unref_all(out);
}

TEST_F(EndOfStream, InErrorStateForwardsWithoutDraining)
{
    Harness h;
    ASSERT_EQ(h.push(dts_buffer(dts_frames(22050, "stereo")[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    ASSERT_TRUE(h.eos());
    EXPECT_EQ(drop_output(h), 0u);
    // The held segment is missing here too: the encoder never opened, so no caps were sent for it
    // to follow.
    EXPECT_EQ(h.flow(), (std::vector<std::string>{"stream-start", "eos"}));
}

// ---------------------------------------------------------------------------
// Rate and layout changes

using Changes = Element;

TEST_F(Changes, NewRateDrainsTheOldEncoderAndOpensANewOne)
{
    LogRecorder log;
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 4, 48000), GST_FLOW_OK);
    // The first frame at 44100 Hz finds 512 samples left at 48000 Hz. They cannot share an AC3
    // frame with the new rate, so they are padded and sent before the new caps, which makes four
    // buffers from ten input frames.
    ASSERT_EQ(h.push_frames(dts_frames(44100, "stereo"), 0, 6, 44100, 200 * MS), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    ASSERT_EQ(out.size(), 4u);
    int rates[4] = {};
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(ac3_header(out[i], &rates[i]));
    EXPECT_EQ(std::vector<int>(rates, rates + 4), (std::vector<int>{48000, 48000, 44100, 44100}));
    EXPECT_EQ(timestamps(out), (std::vector<GstClockTime>{0, 32 * MS, 200 * MS, 200 * MS + 34829931}));
    // The new audio starts at 200 ms, well over 100 ms past the old timeline, yet it counts
    // neither as a jump nor as a discontinuity: a newly opened encoder takes its start from the
    // frame's stamp.
    EXPECT_EQ(disconts(out), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(GST_BUFFER_DURATION(out[1]), 32 * MS);
    EXPECT_EQ(GST_BUFFER_DURATION(out[2]), 34829931u);
    unref_all(out);

    EXPECT_EQ(h.flow(), (std::vector<std::string>{"stream-start", "caps", "segment", "buffer", "buffer", "caps",
                                                  "buffer", "buffer"}));
    std::vector<std::string> events = described_events(h);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3],
              "audio/x-ac3, framed=(boolean)true, alignment=(string)frame, rate=(int)44100, channels=(int)2");
    EXPECT_TRUE(log.has(GST_LEVEL_INFO, "AC3 44100 Hz, 2 canale, 640000 b/s, ac3"));
    EXPECT_EQ(log.count_containing("salt de"), 0);
}

TEST_F(Changes, NewLayoutDrainsTheOldEncoderAndOpensANewOne)
{
    LogRecorder log;
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 4, 48000), GST_FLOW_OK);
    ASSERT_EQ(h.push_frames(dts_frames(48000, "5.1(side)"), 4, 3, 48000), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    // The drained buffer at 32 ms nominally lasts until 64 ms because of its padding. The new
    // layout still starts at its own stamp, 42666666 ns, rather than being pushed back behind the
    // silence.
    EXPECT_EQ(timestamps(out), (std::vector<GstClockTime>{0, 32 * MS, samples_ns(4 * 512, 48000)}));
    EXPECT_EQ(disconts(out), (std::vector<bool>{false, false, false}));
    unref_all(out);
    std::vector<std::string> events = described_events(h);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3],
              "audio/x-ac3, framed=(boolean)true, alignment=(string)frame, rate=(int)48000, channels=(int)6");
    EXPECT_TRUE(log.has(GST_LEVEL_INFO, "AC3 48000 Hz, 6 canale, 640000 b/s, ac3"));
}

TEST_F(Changes, EveryLayoutFFmpegMakesIsCarried)
{
    for (const char *layout : {"mono", "stereo", "quad(side)", "5.0(side)", "5.1(side)"}) {
        SCOPED_TRACE(layout);
        Harness h;
        // Three frames of each layout must yield one buffer, so a layout that the decoder, the
        // encoder or the output caps cannot take shows up as a failure under its name.
        ASSERT_EQ(h.push_frames(dts_frames(48000, layout), 0, 3, 48000), GST_FLOW_OK);
        std::vector<GstBuffer *> out = h.pull_all();
        EXPECT_EQ(out.size(), 1u);
        unref_all(out);
    }
}

// ---------------------------------------------------------------------------
// The bit rate

using Bitrate = Element;

TEST_F(Bitrate, TakesEffectWhenTheEncoderIsNextOpened)
{
    // Reads the rate from the AC3 headers themselves instead of the property, which would show the
    // new value even while the encoder still runs with the old one.
    auto kbps_of = [](Harness &h) {
        std::vector<int> kbps;
        std::vector<GstBuffer *> out = h.pull_all();
        for (GstBuffer *buffer : out) {
            int k = 0;
            ac3_header(buffer, nullptr, &k);
            kbps.push_back(k);
        }
        unref_all(out);
        return kbps;
    };
    LogRecorder log;
    Harness h;
    const auto &frames = stereo48();
    ASSERT_EQ(h.push_frames(frames, 0, 3, 48000), GST_FLOW_OK);
    g_object_set(h.element(), "bitrate", 192000, nullptr);
    ASSERT_EQ(h.push_frames(frames, 3, 3, 48000), GST_FLOW_OK);
    // The second buffer was encoded after the property changed and still has 640 kbit/s, because
    // an open encoder keeps the rate it was opened with.
    EXPECT_EQ(kbps_of(h), (std::vector<int>{640, 640}));

    // A flush reopens the encoder.
    h.flush();
    ASSERT_EQ(h.push_frames(frames, 6, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(kbps_of(h), std::vector<int>{192});
    EXPECT_TRUE(log.has(GST_LEVEL_INFO, "AC3 48000 Hz, 2 canale, 192000 b/s, ac3"));

    // So does a new rate.
    g_object_set(h.element(), "bitrate", 256000, nullptr);
    // The queue is empty, since the previous three frames filled their buffer exactly. The rate
    // change thus drains nothing, and only one buffer, already at 256 kbit/s, is expected below.
    ASSERT_EQ(h.push_frames(dts_frames(44100, "stereo"), 0, 3, 44100), GST_FLOW_OK);
    EXPECT_EQ(kbps_of(h), std::vector<int>{256});

    // And a return to READY.
    g_object_set(h.element(), "bitrate", 320000, nullptr);
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    // Going to READY deactivates the pads and clears the events stored on them, so the stream has
    // to be introduced again before any frame is pushed.
    h.restart_stream();
    ASSERT_EQ(h.push_frames(frames, 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(kbps_of(h), std::vector<int>{320});
}

// ---------------------------------------------------------------------------
// Errors and states

using Errors = Element;

TEST_F(Errors, RateThatAc3CannotCarry)
{
    LogRecorder log;
    Harness h;
    const auto &frames = dts_frames(22050, "stereo");
    // The failure comes with the first frame, when the encoder is to be opened, and not only when
    // an output buffer would be complete.
    EXPECT_EQ(h.push(dts_buffer(frames[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    std::vector<ElementError> errors = h.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].domain, GST_STREAM_ERROR);
    EXPECT_EQ(errors[0].code, GST_STREAM_ERROR_FORMAT);
    EXPECT_EQ(errors[0].text, "Rata sunetului DTS (22050 Hz) nu exista in AC3.");
    // No debug text of the element's own: only GStreamer's source location.
    EXPECT_NE(errors[0].debug.find("gstzyndtsac3.cpp("), std::string::npos) << errors[0].debug;
    EXPECT_NE(errors[0].debug.find("codor_deschide"), std::string::npos) << errors[0].debug;
    // GStreamer puts an element's own debug text on a new line after the source location. No line
    // break therefore means that no such text was given.
    EXPECT_EQ(errors[0].debug.find('\n'), std::string::npos) << errors[0].debug;
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "error: Rata sunetului DTS (22050 Hz) nu exista in AC3."));

    // Every later buffer is refused, without another message.
    EXPECT_EQ(h.push(dts_buffer(frames[1])), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0])), GST_FLOW_NOT_NEGOTIATED);
    // The earlier call to errors() took the first message away, so an empty list proves that the
    // refused buffers posted none.
    EXPECT_TRUE(h.errors().empty());
    EXPECT_EQ(drop_output(h), 0u);
}

// GStreamer keeps caps that downstream refuses as sticky and reports the
// refusal when the first buffer is pushed: that buffer's chain call returns
// NOT_NEGOTIATED, and so does each later one that completes an AC3 frame.
TEST_F(Errors, CapsRefusedDownstreamFailTheBufferPushes)
{
    Harness h;
    gst_harness_set_sink_caps_str(h.h, "audio/x-ac3, rate = (int) 32000");
    const auto &frames = stereo48();
    EXPECT_EQ(h.push_frames(frames, 0, 2, 48000), GST_FLOW_OK);
    EXPECT_EQ(h.push_frames(frames, 2, 1, 48000), GST_FLOW_NOT_NEGOTIATED);
    // Frames that only fill the queue succeed again after the refusal, so this failure is not
    // remembered by the element, unlike an unsupported rate. Each completed buffer meets the
    // refusal anew.
    EXPECT_EQ(h.push_frames(frames, 3, 2, 48000), GST_FLOW_OK);
    EXPECT_EQ(h.push_frames(frames, 5, 1, 48000), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_TRUE(h.errors().empty());
    EXPECT_EQ(drop_output(h), 0u);
}

// Caps that cannot even be stored on the source pad (it is flushing) fail
// the encoder's opening: no message, and every buffer is refused until a flush.
TEST_F(Errors, CapsThatCannotBeSetStopTheStreamWithoutAMessage)
{
    Harness h;
    GstPad *src = gst_element_get_static_pad(h.element(), "src");
    // Pad flags may only be changed under the object lock. The flag is set by hand so that just
    // the source pad refuses events, while the sink pad still accepts buffers.
    GST_OBJECT_LOCK(src);
    GST_PAD_SET_FLUSHING(src);
    GST_OBJECT_UNLOCK(src);
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    GST_OBJECT_LOCK(src);
    GST_PAD_UNSET_FLUSHING(src);
    GST_OBJECT_UNLOCK(src);
    gst_object_unref(src);
    // The pad works again by now, so this refusal comes from the error state that the failed
    // opening left behind. The flush below clears it.
    EXPECT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_TRUE(h.errors().empty());

    h.flush();
    EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(out.size(), 1u);
    unref_all(out);
}

TEST_F(Errors, DamagedFrameIsDroppedAndTheStreamGoesOn)
{
    LogRecorder log;
    Harness h;
    Frame damaged(1000, 0x55);
    EXPECT_EQ(h.push(dts_buffer(damaged, 0)), GST_FLOW_OK);
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "cadrul DTS: Invalid data found when processing input"));
    EXPECT_EQ(h.push(dts_buffer(Frame{}, 0)), GST_FLOW_OK);
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "cadrul DTS: Invalid argument"));
    // Both bad inputs were stamped 0 and gave no samples, so the queue is empty and these three
    // frames produce exactly one buffer.
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(out.size(), 1u);
    unref_all(out);
    EXPECT_TRUE(h.errors().empty());
}

TEST_F(Errors, BufferThatCannotBeReadIsAnError)
{
    Harness h;
    // Mapping fails before anything is decoded, so unlike a damaged frame, which is dropped with
    // FLOW_OK, this one returns an error to upstream.
    EXPECT_EQ(h.push(unmappable_buffer()), GST_FLOW_ERROR);
    // Nothing sticks: the next buffer goes through.
    EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(out.size(), 1u);
    unref_all(out);
}

// The packet allocator takes an int and adds 64 bytes of padding; larger
// buffers are refused before anything is read from them, so the one byte
// behind them is never read.
TEST_F(Errors, BufferTooLargeForAPacketIsAnError)
{
    Harness h;
    static uint8_t never_read;
    // The first size is the border case: with 64 bytes of padding it comes to INT_MAX exactly and
    // must already be refused. The second would overflow an int once the padding is added.
    std::vector<gsize> sizes = {gsize(INT_MAX) - 64, gsize(INT_MAX)};
#if GLIB_SIZEOF_SIZE_T > 4
    // Narrowed to an int this would be 100, a packet far smaller than the copy.
    sizes.push_back((gsize(1) << 32) + 100);
#endif
    for (gsize size : sizes) {
        // Wraps the one static byte under a false size without allocating anything. The null
        // notify means that nothing is freed when the buffer goes, and the push takes over the
        // buffer.
        GstBuffer *huge =
            gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, &never_read, size, 0, size, nullptr, nullptr);
        EXPECT_EQ(h.push(huge), GST_FLOW_ERROR) << size;
    }
    EXPECT_TRUE(h.errors().empty());
}

using States = Element;

TEST_F(States, ReadyReleasesEverythingAndClearsTheErrorState)
{
    LogRecorder log;
    Harness h;
    ASSERT_EQ(h.push(dts_buffer(dts_frames(22050, "stereo")[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    h.flush();  // leaves DISCONT pending, which READY clears again
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    h.restart_stream();

    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000, 5 * GST_SECOND), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    EXPECT_EQ(timestamps(out), std::vector<GstClockTime>{5 * GST_SECOND});
    // Shows that the mark left pending by the flush was cleared by READY. Otherwise this first
    // buffer would be flagged, as it is after a flush alone.
    EXPECT_EQ(disconts(out), std::vector<bool>{false});
    unref_all(out);
}

TEST_F(States, ReadyAndBackOpensAFreshDecoder)
{
    Harness h;
    const auto &frames = stereo48();
    ASSERT_EQ(h.push_frames(frames, 0, 4, 48000), GST_FLOW_OK);
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    h.restart_stream();
    // The 512 samples queued before went with the old encoder.
    ASSERT_EQ(h.push_frames(frames, 10, 2, 48000), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    // This one buffer dates from before the state change, made of frames 0 to 2. Frames 10 and 11
    // bring 1024 samples; a leftover 512 would have turned them into a second buffer here.
    EXPECT_EQ(out.size(), 1u);
    unref_all(out);
    ASSERT_EQ(h.push_frames(frames, 12, 1, 48000), GST_FLOW_OK);
    out = h.pull_all();
    // The time is that of frame 10, 5120 samples or 106666666 ns, and not a continuation of the
    // old timeline at 32 ms.
    EXPECT_EQ(timestamps(out), std::vector<GstClockTime>{samples_ns(10 * 512, 48000)});
    unref_all(out);
}
