// The element's paths that Debian's libavcodec never takes: missing codecs,
// failing allocations and openings, other sample formats and layouts. This
// program is linked with --wrap for the libavcodec calls the element makes
// (see CMakeLists.txt); each wrapper passes the call on unless a test has
// armed a failure or a change for it.
#include "zyndtsac3_testing.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace zyntest;

namespace {

// Timestamps in the expectations are nanoseconds. One AC-3 frame holds 1536 samples, which at
// 48000 Hz last 32 x MS, and three DTS frames of 512 samples fill it exactly. That is why three
// pushed frames make one output throughout these tests.
constexpr GstClockTime MS = GST_MSECOND;

// What the wrappers do instead of passing the call on.
struct Injection {
    // Calls that fail: name -> calls still let through first. A name ends
    // in ":decoder" or ":encoder" where the element uses the call for both.
    std::map<std::string, int> fail_after;
    std::set<std::string> fail_always;
    // A name listed here makes the lookup wrappers return null for as long as it stays in the set,
    // unlike a fail_after entry, which is used up by one failure.
    std::set<std::string> missing_codecs;       // "dca", "ac3", "ac3_fixed"
    bool decoder_ignores_core_only = false;
    enum class Layouts { Real, Fail, MonoOnly, None } layouts = Layouts::Real;
    std::function<void(AVFrame *)> on_frame;     // changes each decoded frame
    bool split_frames = false;                   // each decoded frame becomes two halves
    bool short_queue_write = false;              // the queue takes one sample too few
    // A copy of the first channel of the first frame written to the queue.
    std::vector<uint8_t> first_written;
    // Copies of the planes of the last frame sent to the encoder.
    std::vector<std::vector<uint8_t>> last_sent;
    int last_sent_samples = 0;
    // Owned here between two calls of the avcodec_receive_frame wrapper. A test can end with a
    // half still waiting, so the fixture frees it before the struct is replaced.
    AVFrame *pending_half = nullptr;
    // Counts attempts to open a decoder, failed ones included, because the wrapper adds to it
    // before it looks for an armed failure.
    int decoder_openings = 0;

    // Decides whether the call now being made must fail, and uses up the armed count as it does
    // so. A name that nobody armed costs nothing and leaves no entry behind, since the lookup is
    // by find and not by operator[].
    bool fails(const std::string &name)
    {
        if (fail_always.count(name))
            return true;
        auto it = fail_after.find(name);
        if (it == fail_after.end())
            return false;
        // The test reads the count before lowering it. With 1 armed, the first call sees 1, passes
        // and leaves 0; the second sees 0 and fails.
        if (it->second-- > 0)
            return false;
        // Dropping the entry makes the failure happen once. The retry that many tests make next
        // therefore succeeds without any disarming.
        fail_after.erase(it);
        return true;
    }
};

// Global because the wrappers have the C signatures of the calls they replace and no other way to
// reach the state of the running test.
Injection inject;

// Builds the suffix that keeps decoder and encoder calls apart in fail_after. A null codec counts
// as a decoder.
const char *side(const AVCodec *codec)
{
    return codec && av_codec_is_encoder(codec) ? ":encoder" : ":decoder";
}

}  // namespace

extern "C" {
// With the linker's --wrap, a call to a listed function goes to its __wrap_ name, and the __real_
// name reaches the library's own function. Both names must match the listed symbol exactly, and a
// new wrapper needs its own entry in the link options.
const AVCodec *__real_avcodec_find_decoder(enum AVCodecID id);
const AVCodec *__real_avcodec_find_encoder_by_name(const char *name);
AVCodecContext *__real_avcodec_alloc_context3(const AVCodec *codec);
AVPacket *__real_av_packet_alloc(void);
AVFrame *__real_av_frame_alloc(void);
int __real_avcodec_open2(AVCodecContext *context, const AVCodec *codec, AVDictionary **options);
int __real_avcodec_receive_frame(AVCodecContext *context, AVFrame *frame);
int __real_avcodec_get_supported_config(const AVCodecContext *context, const AVCodec *codec, enum AVCodecConfig config,
                                        unsigned flags, const void **out, int *count);
AVAudioFifo *__real_av_audio_fifo_alloc(enum AVSampleFormat format, int channels, int samples);
int __real_av_audio_fifo_write(AVAudioFifo *fifo, void *const *data, int samples);
int __real_av_frame_get_buffer(AVFrame *frame, int align);
int __real_av_frame_make_writable(AVFrame *frame);
int __real_avcodec_send_frame(AVCodecContext *context, const AVFrame *frame);
void *__real_av_calloc(size_t count, size_t size);
void *__real_av_malloc_array(size_t count, size_t size);

const AVCodec *__wrap_avcodec_find_decoder(enum AVCodecID id)
{
    // The id is not looked at: while "dca" is in the set, a lookup of any decoder finds nothing.
    return inject.missing_codecs.count("dca") ? nullptr : __real_avcodec_find_decoder(id);
}

const AVCodec *__wrap_avcodec_find_encoder_by_name(const char *name)
{
    return inject.missing_codecs.count(name) ? nullptr : __real_avcodec_find_encoder_by_name(name);
}

AVCodecContext *__wrap_avcodec_alloc_context3(const AVCodec *codec)
{
    return inject.fails(std::string("avcodec_alloc_context3") + side(codec)) ? nullptr
                                                                             : __real_avcodec_alloc_context3(codec);
}

AVPacket *__wrap_av_packet_alloc(void)
{
    return inject.fails("av_packet_alloc") ? nullptr : __real_av_packet_alloc();
}

AVFrame *__wrap_av_frame_alloc(void)
{
    return inject.fails("av_frame_alloc") ? nullptr : __real_av_frame_alloc();
}

int __wrap_avcodec_open2(AVCodecContext *context, const AVCodec *codec, AVDictionary **options)
{
    if (!av_codec_is_encoder(codec))
        inject.decoder_openings++;
    // The failure comes before the real call, so the context stays unopened and the caller still
    // has to free it.
    if (inject.fails(std::string("avcodec_open2") + side(codec)))
        return AVERROR(EINVAL);
    // avcodec_open2 removes the options it has used from the dictionary and leaves the unknown
    // ones. Opening with an empty dictionary succeeds, yet the caller finds its option still
    // there, just as with a decoder that does not know it.
    if (!av_codec_is_encoder(codec) && inject.decoder_ignores_core_only) {
        AVDictionary *none = nullptr;  // the caller's dictionary keeps "core_only"
        return __real_avcodec_open2(context, codec, &none);
    }
    return __real_avcodec_open2(context, codec, options);
}

int __wrap_avcodec_receive_frame(AVCodecContext *context, AVFrame *frame)
{
    // The waiting half goes out before the decoder is asked again, so both halves come from the
    // same packet. It is neither split again nor passed to on_frame.
    if (inject.pending_half) {
        // av_frame_move_ref overwrites its destination without releasing it, so the caller's frame
        // must come in empty. The source is left blank, and the next line frees that shell and
        // sets the pointer to null, which ends the split.
        av_frame_move_ref(frame, inject.pending_half);
        av_frame_free(&inject.pending_half);
        return 0;
    }
    int ret = __real_avcodec_receive_frame(context, frame);
    // Anything but 0 goes back untouched, including the EAGAIN that tells the caller to send more
    // data.
    if (ret != 0)
        return ret;
    if (inject.split_frames) {
        // The second half goes out on the next call, as a second frame of the
        // same packet would.
        int half = frame->nb_samples / 2;
        // The clone refers to the same sample memory but has its own plane pointers, so moving
        // them forward below leaves the first half's pointers alone. A frame of 512 samples gives
        // 256 and 256, with the second half starting 1024 bytes into each plane. The step assumes
        // planar float.
        inject.pending_half = av_frame_clone(frame);
        for (int c = 0; c < frame->ch_layout.nb_channels; c++)
            inject.pending_half->extended_data[c] += half * sizeof(float);
        // Subtracting, rather than using half again, keeps the last sample of an odd count: 5
        // becomes 2 and 3.
        inject.pending_half->nb_samples = frame->nb_samples - half;
        frame->nb_samples = half;
    }
    // Runs after the split, so with split_frames on it sees a frame that is already shortened.
    if (inject.on_frame)
        inject.on_frame(frame);
    return 0;
}

int __wrap_avcodec_get_supported_config(const AVCodecContext *context, const AVCodec *codec, enum AVCodecConfig config,
                                        unsigned flags, const void **out, int *count)
{
    // Static because the caller gets a pointer to it and reads it after this function has
    // returned.
    static const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // The injected answers do not depend on which config is asked for. They make sense for a query
    // about channel layouts; a query about sample formats would get the same layout pointer.
    switch (inject.layouts) {
    case Injection::Layouts::Fail:
        return AVERROR(EINVAL);
    case Injection::Layouts::MonoOnly:
        *out = &mono;
        *count = 1;
        return 0;
    case Injection::Layouts::None:
        *out = nullptr;
        *count = 0;
        return 0;
    case Injection::Layouts::Real:
        break;
    }
    return __real_avcodec_get_supported_config(context, codec, config, flags, out, count);
}

AVAudioFifo *__wrap_av_audio_fifo_alloc(enum AVSampleFormat format, int channels, int samples)
{
    return inject.fails("av_audio_fifo_alloc") ? nullptr : __real_av_audio_fifo_alloc(format, channels, samples);
}

int __wrap_av_audio_fifo_write(AVAudioFifo *fifo, void *const *data, int samples)
{
    // Only the first write since the last reset is kept, and it is copied before the queue takes
    // it. Tests can so compare what the element wrote after any sample conversion. For 512 samples
    // the copy is 2048 bytes of channel 0.
    if (inject.first_written.empty()) {
        // Both encoder formats take 4 bytes a sample.
        const auto *bytes = static_cast<const uint8_t *>(data[0]);
        inject.first_written.assign(bytes, bytes + samples * 4);
    }
    // The real queue stores 511 of 512 samples and returns 511, so the element can notice the loss
    // only by comparing the result with the count it asked for.
    if (inject.short_queue_write)
        return __real_av_audio_fifo_write(fifo, data, samples - 1);
    return __real_av_audio_fifo_write(fifo, data, samples);
}

int __wrap_av_frame_get_buffer(AVFrame *frame, int align)
{
    return inject.fails("av_frame_get_buffer") ? AVERROR(ENOMEM) : __real_av_frame_get_buffer(frame, align);
}

int __wrap_av_frame_make_writable(AVFrame *frame)
{
    return inject.fails("av_frame_make_writable") ? AVERROR(ENOMEM) : __real_av_frame_make_writable(frame);
}

int __wrap_avcodec_send_frame(AVCodecContext *context, const AVFrame *frame)
{
    // An injected failure returns before the copies are made, so last_sent still describes the
    // frame before it.
    if (inject.fails("avcodec_send_frame"))
        return AVERROR(EINVAL);
    // The copies are taken before the encoder gets the frame, and the old ones are dropped first,
    // so that last_sent has one entry per channel of this frame.
    inject.last_sent.clear();
    for (int c = 0; c < frame->ch_layout.nb_channels; c++) {
        const uint8_t *bytes = frame->extended_data[c];
        inject.last_sent.emplace_back(bytes, bytes + frame->nb_samples * 4);
    }
    inject.last_sent_samples = frame->nb_samples;
    return __real_avcodec_send_frame(context, frame);
}

void *__wrap_av_calloc(size_t count, size_t size)
{
    return inject.fails("av_calloc") ? nullptr : __real_av_calloc(count, size);
}

void *__wrap_av_malloc_array(size_t count, size_t size)
{
    return inject.fails("av_malloc_array") ? nullptr : __real_av_malloc_array(count, size);
}
}

namespace {

// Replaces a decoded planar float frame by one of `format` holding the same
// number of samples, filled by `fill` (channel, index, sample pointer).
void convert_frame(AVFrame *frame, AVSampleFormat format, const std::function<void(int, int, uint8_t *)> &fill)
{
    // The __real_ calls keep this helper from using up a failure that a test has armed for the
    // element's own av_frame_alloc or av_frame_get_buffer.
    AVFrame *other = __real_av_frame_alloc();
    other->format = format;
    other->nb_samples = frame->nb_samples;
    other->sample_rate = frame->sample_rate;
    av_channel_layout_copy(&other->ch_layout, &frame->ch_layout);
    // Format, sample count and layout have to be set by now, because av_frame_get_buffer sizes the
    // planes from them. ASSERT_EQ leaves only this function, not the test, and needs it to return
    // void.
    ASSERT_EQ(__real_av_frame_get_buffer(other, 0), 0);
    int bytes = av_get_bytes_per_sample(format);
    // One plane per channel is filled, so the format must be a planar one.
    for (int c = 0; c < frame->ch_layout.nb_channels; c++)
        for (int i = 0; i < frame->nb_samples; i++)
            fill(c, i, other->extended_data[c] + i * bytes);
    // The old samples must be released before the move, which would overwrite their references.
    // Only format, sample count, rate and layout were carried over; other properties of the
    // decoded frame, such as its timestamp, are lost.
    av_frame_unref(frame);
    av_frame_move_ref(frame, other);
    av_frame_free(&other);
}

// Reads the captured bytes as values of T, from the first sample on. T must be the 4-byte type of
// the encoder in use, and count must not exceed the samples of the first write. If nothing was
// written, the test fails and zeros come back.
template <typename T>
std::vector<T> first_written_as(size_t count)
{
    std::vector<T> values(count);
    EXPECT_FALSE(inject.first_written.empty());
    if (!inject.first_written.empty())
        memcpy(values.data(), inject.first_written.data(), count * sizeof(T));
    return values;
}

const std::vector<Frame> &stereo48()
{
    return dts_frames(48000, "stereo");
}

// Gives each test a clean set of injections. It resets before the test and again after it, since
// on_frame may hold references to the finished test's local variables.
class Seam : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_gstreamer(); }
    void SetUp() override { inject = Injection(); }
    void TearDown() override
    {
        // The struct holds a raw pointer, so assigning a new Injection over it would leak the
        // frame.
        if (inject.pending_half)
            av_frame_free(&inject.pending_half);
        inject = Injection();
    }

    // Expects exactly one error since the last look. Tests call this after each of two failing
    // buffers, so it relies on errors() handing over only what is new. The ASSERT on the size
    // stops the function before errors[0] is read from an empty list.
    static void expect_error(Harness &h, GQuark domain, int code, const std::string &text)
    {
        std::vector<ElementError> errors = h.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].domain, domain);
        EXPECT_EQ(errors[0].code, code);
        EXPECT_EQ(errors[0].text, text);
    }

    // Takes out what the element has produced so far, checks that each buffer starts as an AC-3
    // frame, releases it and returns the count.
    static size_t outputs(Harness &h)
    {
        std::vector<GstBuffer *> out = h.pull_all();
        size_t n = out.size();
        for (GstBuffer *buffer : out)
            EXPECT_TRUE(ac3_header(buffer));
        unref_all(out);
        return n;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Decoder side

TEST_F(Seam, MissingDecoderIsAnErrorForEachBuffer)
{
    LogRecorder log;
    Harness h;
    inject.missing_codecs = {"dca"};
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_ERROR);
    expect_error(h, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "Decodorul DTS lipseste din libavcodec.");
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "error: Decodorul DTS lipseste din libavcodec."));
    EXPECT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_ERROR);
    expect_error(h, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "Decodorul DTS lipseste din libavcodec.");

    // No flush comes between the failure and this push: a missing decoder is looked up again for
    // the next buffer.
    inject.missing_codecs.clear();
    EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 1u);
}

// Any decoder allocation that fails releases the others: the next buffer
// opens a whole decoder instead of using half of one.
TEST_F(Seam, PartlyFailedDecoderAllocationsAreReleasedAndRetried)
{
    for (const char *call : {"avcodec_alloc_context3:decoder", "av_packet_alloc", "av_frame_alloc"}) {
        SCOPED_TRACE(call);
        Harness h;
        // A count of 0 fails the first call of that name, which belongs to the decoder. The entry
        // is then gone, so the push below allocates normally. An allocation failure gives
        // GST_FLOW_ERROR but posts no message.
        inject.fail_after[call] = 0;
        EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_ERROR);
        EXPECT_TRUE(h.errors().empty());
        EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
        EXPECT_EQ(outputs(h), 1u);
    }
}

TEST_F(Seam, DecoderThatDoesNotTakeCoreOnlyIsAnErrorForEachBuffer)
{
    LogRecorder log;
    Harness h;
    // The codec itself opens without an error here. The element has to refuse it because of the
    // option left in the dictionary, which is where "Option not found" in the log comes from.
    inject.decoder_ignores_core_only = true;
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_ERROR);
    expect_error(h, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "Decodorul DTS nu a pornit cu core_only.");
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "decodorul DTS: Option not found"));
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "error: Decodorul DTS nu a pornit cu core_only."));
    // The opening is tried again, with the same outcome.
    EXPECT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_ERROR);
    expect_error(h, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "Decodorul DTS nu a pornit cu core_only.");
}

TEST_F(Seam, FailedDecoderOpeningIsReleasedSoFlushAndRetryAreSafe)
{
    LogRecorder log;
    Harness h;
    inject.fail_after["avcodec_open2:decoder"] = 0;
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_ERROR);
    expect_error(h, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "Decodorul DTS nu a pornit cu core_only.");
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "decodorul DTS: Invalid argument"));

    // The flush comes between the failed opening and the retry, when a half-opened context left
    // behind would be touched.
    h.flush();  // no decoder to flush
    EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 1u);
    EXPECT_TRUE(h.errors().empty());
}

TEST_F(Seam, DecoderIsOpenedOnceAndAgainAfterReady)
{
    Harness h;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 6, 48000), GST_FLOW_OK);
    h.flush();  // flushed, not closed
    ASSERT_EQ(h.push_frames(stereo48(), 6, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(inject.decoder_openings, 1);

    // Going down to READY must close the decoder, which the second opening proves. It also
    // deactivates the pads, so the stream has to be started again before more data is pushed.
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(gst_element_set_state(h.element(), GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
    h.restart_stream();
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(inject.decoder_openings, 2);
    // Nine frames before the state change are 4608 samples, or three outputs, and the three after
    // it make the fourth.
    EXPECT_EQ(outputs(h), 4u);
}

TEST_F(Seam, BufferThatDecodesIntoTwoFramesFillsTheQueueWithBoth)
{
    Harness h;
    // Six buffers become twelve frames of 256 samples, 3072 in all, which is two outputs. An
    // element that took one frame per buffer would queue 1536 samples and make only one.
    inject.split_frames = true;
    ASSERT_EQ(h.push_frames(stereo48(), 0, 6, 48000), GST_FLOW_OK);
    std::vector<GstBuffer *> out = h.pull_all();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(GST_BUFFER_PTS(out[0]), 0u);
    EXPECT_EQ(GST_BUFFER_PTS(out[1]), 32 * MS);
    unref_all(out);
}

// ---------------------------------------------------------------------------
// Encoder choice and opening

TEST_F(Seam, FixedPointEncoderWhenTheFloatOneIsMissing)
{
    LogRecorder log;
    Harness h;
    inject.missing_codecs = {"ac3"};
    // Covers the edges of the scaling by 2^31: 0.5 becomes 1073741824, and -1.0 is exactly
    // INT32_MIN. 1.0 would be 2147483648, one more than fits, so it is held at INT32_MAX, as 1.5
    // is. NAN becomes 0.
    const float values[] = {1.5f, -1.0f, 0.5f, NAN, -1.5f, 0.25f, -0.5f, 0.0f, 1.0f, -0.75f};
    inject.on_frame = [&](AVFrame *frame) {
        for (size_t i = 0; i < std::size(values); i++)
            reinterpret_cast<float *>(frame->extended_data[0])[i] = values[i];
    };
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_TRUE(log.has(GST_LEVEL_INFO, "AC3 48000 Hz, 2 canale, 640000 b/s, ac3_fixed"));
    EXPECT_EQ(outputs(h), 1u);
    EXPECT_EQ(first_written_as<int32_t>(std::size(values)),
              (std::vector<int32_t>{INT32_MAX, INT32_MIN, 1073741824, 0, INT32_MIN, 536870912, -1073741824, 0,
                                    INT32_MAX, -1610612736}));
}

TEST_F(Seam, IntegerFramesAreScaledForTheFloatEncoder)
{
    Harness h;
    // The way back divides by 2^31, so 1073741824 gives 0.5. INT32_MAX gives exactly 1.0f, because
    // a float cannot hold 2147483647 and rounds it up to 2^31.
    const int32_t values[] = {1073741824, INT32_MIN, 0, INT32_MAX, -536870912};
    inject.on_frame = [&](AVFrame *frame) {
        convert_frame(frame, AV_SAMPLE_FMT_S32P, [&](int, int i, uint8_t *sample) {
            *reinterpret_cast<int32_t *>(sample) = values[i % std::size(values)];
        });
    };
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 1u);
    EXPECT_EQ(first_written_as<float>(std::size(values)), (std::vector<float>{0.5f, -1.0f, 0.0f, 1.0f, -0.25f}));
}

TEST_F(Seam, IntegerFramesGoStraightToTheFixedPointEncoder)
{
    Harness h;
    inject.missing_codecs = {"ac3"};
    inject.on_frame = [](AVFrame *frame) {
        // The samples count up from 0 in channel 0 and from 1000 in channel 1, so any scaling or
        // mixed-up channel would show in the first three values.
        convert_frame(frame, AV_SAMPLE_FMT_S32P,
                      [](int c, int i, uint8_t *sample) { *reinterpret_cast<int32_t *>(sample) = c * 1000 + i; });
    };
    ASSERT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 1u);
    EXPECT_EQ(first_written_as<int32_t>(3), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(Seam, UnknownSampleFormatIsAnErrorThatDoesNotStick)
{
    Harness h;
    inject.on_frame = [](AVFrame *frame) {
        convert_frame(frame, AV_SAMPLE_FMT_S16P, [](int, int, uint8_t *sample) { memset(sample, 0, 2); });
    };
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_ERROR);
    // 6 is the number of AV_SAMPLE_FMT_S16P in FFmpeg's list of sample formats.
    expect_error(h, GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, "Formatul esantioanelor DTS (6) nu e cunoscut.");

    inject.on_frame = nullptr;
    EXPECT_EQ(h.push_frames(stereo48(), 1, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 1u);
}

TEST_F(Seam, TemporaryPlanesThatCannotBeAllocatedAreAnError)
{
    for (const char *call : {"av_calloc", "av_malloc_array"}) {
        SCOPED_TRACE(call);
        Harness h;
        // The fixed-point encoder takes integers while the decoder gives floats, so the conversion
        // that needs temporary planes has to run.
        inject.missing_codecs = {"ac3"};
        inject.fail_after[call] = 0;
        EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_ERROR);
        EXPECT_TRUE(h.errors().empty());
        EXPECT_EQ(h.push_frames(stereo48(), 1, 3, 48000), GST_FLOW_OK);
        EXPECT_EQ(outputs(h), 1u);
        inject = Injection();
    }
}

TEST_F(Seam, NoAc3EncoderAtAll)
{
    LogRecorder log;
    Harness h;
    inject.missing_codecs = {"ac3", "ac3_fixed"};
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    expect_error(h, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "Codorul AC3 lipseste din libavcodec.");
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "error: Codorul AC3 lipseste din libavcodec."));
    inject.missing_codecs.clear();
    // The encoders can be found again by now, yet the buffer is still refused and no second error
    // is posted. Unlike a missing decoder, a failed encoder setup is remembered.
    EXPECT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_TRUE(h.errors().empty());
}

TEST_F(Seam, LayoutTheEncoderCannotTake)
{
    // A list without the stream's layout and a query that fails must end alike, with the same
    // message. A new Harness is needed for each round because the refusal lasts.
    for (auto layouts : {Injection::Layouts::MonoOnly, Injection::Layouts::Fail}) {
        Harness h;
        inject.layouts = layouts;
        EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_NOT_NEGOTIATED);
        expect_error(h, GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT,
                     "Asezarea canalelor DTS (stereo) nu se poate coda in AC3.");
        EXPECT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_NOT_NEGOTIATED);
    }
    {
        Harness h;
        inject.layouts = Injection::Layouts::MonoOnly;
        EXPECT_EQ(h.push(dts_buffer(dts_frames(48000, "5.1(side)")[0], 0)), GST_FLOW_NOT_NEGOTIATED);
        expect_error(h, GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT,
                     "Asezarea canalelor DTS (5.1(side)) nu se poate coda in AC3.");
    }
}

TEST_F(Seam, EncoderWithoutALayoutListTakesAnyLayout)
{
    Harness h;
    // The query succeeds with a null list, which has to be read as no restriction and not as no
    // layout at all.
    inject.layouts = Injection::Layouts::None;
    EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 1u);
}

TEST_F(Seam, EncoderThatDoesNotOpen)
{
    LogRecorder log;
    Harness h;
    inject.fail_after["avcodec_open2:encoder"] = 0;
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_NOT_NEGOTIATED);
    expect_error(h, GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "Codorul AC3 nu a pornit.");
    EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "codorul AC3: Invalid argument"));
    // The armed failure was used up by the first buffer, so this refusal comes from the element's
    // memory of it. The flush below clears that memory, and the encoder then opens.
    EXPECT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_NOT_NEGOTIATED);
    EXPECT_TRUE(h.errors().empty());

    h.flush();
    EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 1u);
}

// The encoder's own allocations: failures stop the stream without a message.
TEST_F(Seam, EncoderAllocationsThatFailStopTheStreamUntilAFlush)
{
    struct Case {
        const char *call;
        int let_through;
    } cases[] = {
        {"avcodec_alloc_context3:encoder", 0},
        {"av_frame_alloc", 1},  // the decoder's frame comes first
        {"av_audio_fifo_alloc", 0},
        {"av_frame_get_buffer", 0},
    };
    // Each round fails one allocation once. The second push is refused although the call would now
    // succeed, and after the flush three frames give a normal output.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        Harness h;
        inject.fail_after[c.call] = c.let_through;
        EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_NOT_NEGOTIATED);
        EXPECT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_NOT_NEGOTIATED);
        EXPECT_TRUE(h.errors().empty());
        h.flush();
        EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_OK);
        EXPECT_EQ(outputs(h), 1u);
        inject = Injection();
    }
}

TEST_F(Seam, QueueThatTakesTooFewSamplesIsAnError)
{
    Harness h;
    inject.short_queue_write = true;
    EXPECT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_ERROR);
    EXPECT_TRUE(h.errors().empty());
}

TEST_F(Seam, EncodingFailuresAreErrors)
{
    {
        Harness h;
        inject.fail_after["av_frame_make_writable"] = 0;
        // Three frames are needed to reach the encoder: the queue holds only 1024 samples after
        // two, and 1536 after the third.
        EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_ERROR);
        EXPECT_TRUE(h.errors().empty());
    }
    {
        LogRecorder log;
        Harness h;
        inject.fail_after["avcodec_send_frame"] = 0;
        EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_ERROR);
        EXPECT_TRUE(log.has(GST_LEVEL_WARNING, "codarea AC3: Invalid argument"));
        EXPECT_TRUE(h.errors().empty());
    }
    {
        Harness h;
        inject.fail_after["av_packet_alloc"] = 1;  // the decoder's packet comes first
        EXPECT_EQ(h.push_frames(stereo48(), 0, 3, 48000), GST_FLOW_ERROR);
        EXPECT_TRUE(h.errors().empty());
    }
}

// ---------------------------------------------------------------------------
// Sample counts that FFmpeg's DTS frames (512 samples) never have

TEST_F(Seam, UnknownTimelineCountsBackOverAThousandQueuedSamples)
{
    struct Case {
        GstClockTime stamp;
        // The 1000 queued samples last 20833333 ns at 48000 Hz. A stamp of 30 ms on the next
        // buffer puts the first of them at 30000000 - 20833333 = 9166667. A stamp of 20 ms would
        // put it before zero, so it is held at 0.
        GstClockTime first;
    } cases[] = {{30 * MS, 9166667}, {20 * MS, 0}};
    for (const Case &c : cases) {
        Harness h;
        inject.on_frame = [](AVFrame *frame) { frame->nb_samples = 500; };
        ASSERT_EQ(h.push(dts_buffer(stereo48()[0])), GST_FLOW_OK);
        ASSERT_EQ(h.push(dts_buffer(stereo48()[1])), GST_FLOW_OK);  // 1000 samples queued
        ASSERT_EQ(h.push(dts_buffer(stereo48()[2], c.stamp)), GST_FLOW_OK);
        // Three buffers make 1500 samples, 36 short of an AC-3 frame; the fourth brings 2000 and
        // releases the one output.
        ASSERT_EQ(h.push(dts_buffer(stereo48()[3])), GST_FLOW_OK);
        std::vector<GstBuffer *> out = h.pull_all();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(GST_BUFFER_PTS(out[0]), c.first);
        unref_all(out);
    }
}

TEST_F(Seam, EndOfStreamPadsTheLastHundredSamplesWithSilence)
{
    Harness h;
    inject.on_frame = [](AVFrame *frame) {
        frame->nb_samples = 100;
        for (int i = 0; i < 100; i++)
            reinterpret_cast<float *>(frame->extended_data[0])[i] = 0.25f;
    };
    ASSERT_EQ(h.push(dts_buffer(stereo48()[0], 0)), GST_FLOW_OK);
    EXPECT_EQ(outputs(h), 0u);
    // 100 samples are far from a full frame, so nothing comes out until end of stream forces the
    // rest through with 1436 samples of silence. The output still has the full 32 ms duration.
    ASSERT_TRUE(h.eos());
    std::vector<GstBuffer *> out = h.pull_all();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(GST_BUFFER_PTS(out[0]), 0u);
    EXPECT_EQ(GST_BUFFER_DURATION(out[0]), 32 * MS);
    unref_all(out);

    ASSERT_EQ(inject.last_sent_samples, 1536);
    ASSERT_EQ(inject.last_sent.size(), 2u);
    // Looks at what was sent to the encoder, because AC-3 is lossy and the output could not be
    // compared sample by sample.
    const auto *samples = reinterpret_cast<const float *>(inject.last_sent[0].data());
    for (int i = 0; i < 1536; i++)
        ASSERT_EQ(samples[i], i < 100 ? 0.25f : 0.0f) << i;
}
