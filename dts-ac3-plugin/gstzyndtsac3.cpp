// zyndtsac3: a GStreamer plugin with one element that decodes the core of
// framed DTS with libavcodec and encodes it again as framed AC3, so that DTS
// sound can leave through the digital audio output.
//
// Data path: each input buffer is one packet for the DTS decoder; decoded
// frames go through a sample queue (an AVAudioFifo) to the AC3 encoder, whose
// packets leave one per buffer. The output timeline runs on evenly while the
// input timestamps stay within 100 ms of it; a larger jump drops the queue and
// restarts the timeline at the input timestamp with a DISCONT mark.

#include <gst/gst.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

GST_DEBUG_CATEGORY_STATIC(zyn_dts_ac3_debug);
#define GST_CAT_DEFAULT zyn_dts_ac3_debug

G_BEGIN_DECLS
#define GST_TYPE_ZYN_DTS_AC3 (gst_zyn_dts_ac3_get_type())
GST_PLUGIN_EXPORT GType gst_zyn_dts_ac3_get_type(void);
G_DECLARE_FINAL_TYPE(GstZynDtsAc3, gst_zyn_dts_ac3, GST, ZYN_DTS_AC3, GstElement)
GST_PLUGIN_EXPORT const GstPluginDesc *gst_plugin_zyndtsac3_get_desc(void);
GST_PLUGIN_EXPORT void gst_plugin_zyndtsac3_register(void);
G_END_DECLS

struct _GstZynDtsAc3 {
    GstElement parent;

    GstPad *sinkpad;
    GstPad *srcpad;
    gint bitrate;                // under the object lock: set by the application thread
    AVCodecContext *decodor;     // DTS decoder; set only while it is open
    AVCodecContext *codor;       // AC3 encoder
    AVPacket *pachet;            // input packet, reused for every buffer
    AVFrame *cadru;              // decoded frame, reused
    AVFrame *cadru_codor;        // encoder input, always one encoder frame long
    AVAudioFifo *coada;          // samples waiting for the encoder
    gint rata;                   // sample rate of the open encoder; 0 = none open
    AVChannelLayout asezare;     // channel layout of the open encoder
    GstClockTime pts_urmator;    // timestamp of the oldest queued sample, or none
    gboolean discont;            // the next output buffer carries DISCONT
    gboolean eroare;             // sticky: refuse buffers until a flush or reset
    GstEvent *segment_amanat;    // SEGMENT held back until the source pad has caps
};

enum {
    PROP_0,
    PROP_BITRATE,
};

constexpr gint BITRATE_MIN = 192000;
constexpr gint BITRATE_MAX = 640000;
constexpr gint BITRATE_DEFAULT = 640000;

// The widest distance between an input timestamp and the running timeline
// that still counts as the same timeline.
constexpr GstClockTime SALT_MAXIM = 100 * GST_MSECOND;

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-dts, framed = (boolean) true"));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-ac3, framed = (boolean) true, alignment = (string) frame, "
                                            "rate = (int) { 32000, 44100, 48000 }, channels = (int) [ 1, 6 ]"));

G_DEFINE_TYPE(GstZynDtsAc3, gst_zyn_dts_ac3, GST_TYPE_ELEMENT)

static void gst_zyn_dts_ac3_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec);
static void gst_zyn_dts_ac3_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec);
static void gst_zyn_dts_ac3_finalize(GObject *object);
static GstStateChangeReturn gst_zyn_dts_ac3_change_state(GstElement *element, GstStateChange transition);
static gboolean zyn_eveniment(GstPad *pad, GstObject *parent, GstEvent *event);
static GstFlowReturn zyn_chain(GstPad *pad, GstObject *parent, GstBuffer *buffer);
static GstFlowReturn cadru_trateaza(GstZynDtsAc3 *self, GstClockTime p);
static GstFlowReturn decodor_deschide(GstZynDtsAc3 *self);
static void decodor_elibereaza(GstZynDtsAc3 *self);
static gboolean codor_deschide(GstZynDtsAc3 *self);
static void codor_elibereaza(GstZynDtsAc3 *self);
static void resurse_elibereaza(GstZynDtsAc3 *self);
static void cadru_decodat(GstZynDtsAc3 *self, GstClockTime p);
static GstFlowReturn coada_pune(GstZynDtsAc3 *self);
static GstFlowReturn codor_scoate(GstZynDtsAc3 *self, gboolean flush);
static void uita(GstZynDtsAc3 *self);
static void eroare_av(GstZynDtsAc3 *self, const char *what, int code);

// ---------------------------------------------------------------------------
// Class and instance

static void gst_zyn_dts_ac3_class_init(GstZynDtsAc3Class *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = gst_zyn_dts_ac3_set_property;
    object_class->get_property = gst_zyn_dts_ac3_get_property;
    object_class->finalize = gst_zyn_dts_ac3_finalize;

    g_object_class_install_property(
        object_class, PROP_BITRATE,
        g_param_spec_int("bitrate", "Debitul AC3", "Debitul AC3 in biti pe secunda", BITRATE_MIN, BITRATE_MAX,
                         BITRATE_DEFAULT, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    element_class->change_state = gst_zyn_dts_ac3_change_state;
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "DTS recodat in AC3", "Codec/Decoder/Audio",
                                          "Decodeaza nucleul DTS si il codeaza in AC3 pentru iesirea digitala",
                                          "Tarnwick Software pentru Zynwave");
}

static void gst_zyn_dts_ac3_init(GstZynDtsAc3 *self)
{
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, GST_DEBUG_FUNCPTR(zyn_chain));
    gst_pad_set_event_function(self->sinkpad, GST_DEBUG_FUNCPTR(zyn_eveniment));
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    // The output caps are the element's own (AC3, rate, channels of the open
    // encoder), so the source pad answers caps queries with them alone.
    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->bitrate = BITRATE_DEFAULT;
    self->pts_urmator = GST_CLOCK_TIME_NONE;
}

static void gst_zyn_dts_ac3_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    GstZynDtsAc3 *self = GST_ZYN_DTS_AC3(object);
    switch (id) {
    case PROP_BITRATE:
        GST_OBJECT_LOCK(self);
        self->bitrate = g_value_get_int(value);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

static void gst_zyn_dts_ac3_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    GstZynDtsAc3 *self = GST_ZYN_DTS_AC3(object);
    switch (id) {
    case PROP_BITRATE:
        GST_OBJECT_LOCK(self);
        g_value_set_int(value, self->bitrate);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

static void gst_zyn_dts_ac3_finalize(GObject *object)
{
    GstZynDtsAc3 *self = GST_ZYN_DTS_AC3(object);
    resurse_elibereaza(self);
    gst_clear_event(&self->segment_amanat);
    G_OBJECT_CLASS(gst_zyn_dts_ac3_parent_class)->finalize(object);
}

static GstStateChangeReturn gst_zyn_dts_ac3_change_state(GstElement *element, GstStateChange transition)
{
    GstZynDtsAc3 *self = GST_ZYN_DTS_AC3(element);
    GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_zyn_dts_ac3_parent_class)->change_state(element, transition);

    // The parent has deactivated the pads by now: no streaming call runs.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        resurse_elibereaza(self);
        gst_clear_event(&self->segment_amanat);
        self->pts_urmator = GST_CLOCK_TIME_NONE;
        self->discont = FALSE;
        self->eroare = FALSE;
    }
    return ret;
}

// ---------------------------------------------------------------------------
// Events

static gboolean zyn_eveniment(GstPad *pad, GstObject *parent, GstEvent *event)
{
    GstZynDtsAc3 *self = GST_ZYN_DTS_AC3(parent);

    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_SEGMENT:
        // Downstream must see caps before the segment; the caps exist only
        // once the first frame has opened an encoder.
        if (gst_pad_has_current_caps(self->srcpad))
            return gst_pad_event_default(pad, parent, event);
        gst_event_replace(&self->segment_amanat, event);
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_FLUSH_STOP:
        uita(self);
        return gst_pad_event_default(pad, parent, event);
    case GST_EVENT_CAPS:
        // The output caps come from the encoder, never from upstream.
        gst_event_unref(event);
        return TRUE;
    case GST_EVENT_EOS:
        if (self->rata != 0 && !self->eroare)
            codor_scoate(self, TRUE);
        if (self->segment_amanat && !gst_pad_has_current_caps(self->srcpad))
            gst_clear_event(&self->segment_amanat);
        return gst_pad_event_default(pad, parent, event);
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

static void uita(GstZynDtsAc3 *self)
{
    GST_DEBUG_OBJECT(self, "golire: coada, decodorul si codorul uitate");
    if (self->decodor && avcodec_is_open(self->decodor))
        avcodec_flush_buffers(self->decodor);
    codor_elibereaza(self);
    self->pts_urmator = GST_CLOCK_TIME_NONE;
    self->discont = TRUE;
    self->eroare = FALSE;
}

// ---------------------------------------------------------------------------
// Resources

static void decodor_elibereaza(GstZynDtsAc3 *self)
{
    avcodec_free_context(&self->decodor);
    av_packet_free(&self->pachet);
    av_frame_free(&self->cadru);
}

static void codor_elibereaza(GstZynDtsAc3 *self)
{
    avcodec_free_context(&self->codor);
    av_frame_free(&self->cadru_codor);
    g_clear_pointer(&self->coada, av_audio_fifo_free);
    av_channel_layout_uninit(&self->asezare);
    self->rata = 0;
}

static void resurse_elibereaza(GstZynDtsAc3 *self)
{
    codor_elibereaza(self);
    decodor_elibereaza(self);
}

static void eroare_av(GstZynDtsAc3 *self, const char *what, int code)
{
    char text[64] = {};
    av_strerror(code, text, sizeof text);
    GST_WARNING_OBJECT(self, "%s: %s", what, text);
}

// ---------------------------------------------------------------------------
// Data path

static GstFlowReturn zyn_chain(GstPad *, GstObject *parent, GstBuffer *buffer)
{
    GstZynDtsAc3 *self = GST_ZYN_DTS_AC3(parent);

    if (self->eroare) {
        gst_buffer_unref(buffer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (!self->decodor) {
        GstFlowReturn ret = decodor_deschide(self);
        if (ret != GST_FLOW_OK) {
            gst_buffer_unref(buffer);
            return ret;
        }
    }
    if (GST_BUFFER_IS_DISCONT(buffer))
        self->discont = TRUE;
    GstClockTime p = GST_BUFFER_PTS(buffer);

    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    // The packet allocator takes an int size and adds its padding to it; a
    // buffer that does not fit would be narrowed and overrun the packet.
    gboolean copied = map.size < static_cast<gsize>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) &&
                      av_new_packet(self->pachet, static_cast<int>(map.size)) == 0;
    if (copied && map.size > 0)
        memcpy(self->pachet->data, map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (!copied)
        return GST_FLOW_ERROR;

    int sent = avcodec_send_packet(self->decodor, self->pachet);
    av_packet_unref(self->pachet);
    if (sent < 0) {
        // A damaged frame costs its own sound only; the stream goes on.
        eroare_av(self, "cadrul DTS", sent);
        return GST_FLOW_OK;
    }

    while (avcodec_receive_frame(self->decodor, self->cadru) == 0) {
        GstFlowReturn ret = cadru_trateaza(self, p);
        av_frame_unref(self->cadru);
        // Further frames of the same buffer have no timestamp of their own.
        p = GST_CLOCK_TIME_NONE;
        if (ret != GST_FLOW_OK)
            return ret;
    }
    return GST_FLOW_OK;
}

// Takes the decoded frame in `cadru`: an encoder for its rate and layout (the
// old one drained first when they changed), its place on the timeline, its
// samples in the queue, and the AC3 frames that completes.
static GstFlowReturn cadru_trateaza(GstZynDtsAc3 *self, GstClockTime p)
{
    const AVFrame *cadru = self->cadru;
    if (self->rata == 0 || cadru->sample_rate != self->rata ||
        av_channel_layout_compare(&cadru->ch_layout, &self->asezare) != 0) {
        if (self->rata != 0) {
            GstFlowReturn ret = codor_scoate(self, TRUE);
            if (ret != GST_FLOW_OK)
                return ret;
        }
        if (!codor_deschide(self)) {
            self->eroare = TRUE;
            return GST_FLOW_NOT_NEGOTIATED;
        }
    }
    cadru_decodat(self, p);
    GstFlowReturn ret = coada_pune(self);
    return ret == GST_FLOW_OK ? codor_scoate(self, FALSE) : ret;
}

static GstFlowReturn decodor_deschide(GstZynDtsAc3 *self)
{
    const AVCodec *dts = avcodec_find_decoder(AV_CODEC_ID_DTS);
    if (!dts) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Decodorul DTS lipseste din libavcodec."), (nullptr));
        return GST_FLOW_ERROR;
    }

    // Any failure releases the whole decoder side, so that the next buffer
    // tries the opening again instead of meeting half a decoder.
    self->decodor = avcodec_alloc_context3(dts);
    self->pachet = av_packet_alloc();
    self->cadru = av_frame_alloc();
    AVDictionary *options = nullptr;
    if (!self->decodor || !self->pachet || !self->cadru || av_dict_set(&options, "core_only", "1", 0) < 0) {
        decodor_elibereaza(self);
        return GST_FLOW_ERROR;
    }

    int ret = avcodec_open2(self->decodor, dts, &options);
    // A decoder that knows the option takes it out of the dictionary.
    gboolean core_only = av_dict_get(options, "core_only", nullptr, 0) == nullptr;
    av_dict_free(&options);
    if (ret < 0 || !core_only) {
        eroare_av(self, "decodorul DTS", ret < 0 ? ret : AVERROR_OPTION_NOT_FOUND);
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Decodorul DTS nu a pornit cu core_only."), (nullptr));
        decodor_elibereaza(self);
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

// Opens the AC3 encoder for the frame in `cadru`. On failure the caller sets
// the sticky error; what was allocated stays until the next release.
// Downstream sees the caps, then a segment held back until now.
static gboolean codor_deschide(GstZynDtsAc3 *self)
{
    AVFrame *cadru = self->cadru;
    codor_elibereaza(self);

    int rata = cadru->sample_rate;
    if (rata != 32000 && rata != 44100 && rata != 48000) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("Rata sunetului DTS (%d Hz) nu exista in AC3.", rata), (nullptr));
        return FALSE;
    }

    AVSampleFormat format = AV_SAMPLE_FMT_FLTP;
    const AVCodec *ac3 = avcodec_find_encoder_by_name("ac3");
    if (!ac3) {
        ac3 = avcodec_find_encoder_by_name("ac3_fixed");
        format = AV_SAMPLE_FMT_S32P;
    }
    if (!ac3) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Codorul AC3 lipseste din libavcodec."), (nullptr));
        return FALSE;
    }

    self->codor = avcodec_alloc_context3(ac3);
    if (!self->codor)
        return FALSE;

    const void *configs = nullptr;
    int count = 0;
    gboolean layout_ok =
        avcodec_get_supported_config(self->codor, ac3, AV_CODEC_CONFIG_CHANNEL_LAYOUT, 0, &configs, &count) >= 0;
    if (layout_ok && configs) {  // no list: any layout goes
        const auto *layouts = static_cast<const AVChannelLayout *>(configs);
        layout_ok = FALSE;
        for (int i = 0; i < count && !layout_ok; i++)
            layout_ok = av_channel_layout_compare(&layouts[i], &cadru->ch_layout) == 0;
    }
    if (!layout_ok) {
        char text[64] = {};
        av_channel_layout_describe(&cadru->ch_layout, text, sizeof text);
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("Asezarea canalelor DTS (%s) nu se poate coda in AC3.", text),
                          (nullptr));
        return FALSE;
    }

    GST_OBJECT_LOCK(self);
    gint bitrate = self->bitrate;
    GST_OBJECT_UNLOCK(self);

    AVCodecContext *codor = self->codor;
    codor->bit_rate = bitrate;
    codor->sample_fmt = format;
    codor->sample_rate = rata;
    codor->time_base = AVRational{1, rata};
    if (av_channel_layout_copy(&codor->ch_layout, &cadru->ch_layout) < 0)
        return FALSE;
    int ret = avcodec_open2(codor, ac3, nullptr);
    if (ret < 0) {
        eroare_av(self, "codorul AC3", ret);
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("Codorul AC3 nu a pornit."), (nullptr));
        return FALSE;
    }

    const int n = codor->frame_size;
    const int canale = cadru->ch_layout.nb_channels;
    self->cadru_codor = av_frame_alloc();
    self->coada = av_audio_fifo_alloc(format, canale, n * 4);
    if (!self->cadru_codor || !self->coada)
        return FALSE;
    AVFrame *intrare = self->cadru_codor;
    intrare->format = format;
    intrare->nb_samples = n;
    intrare->sample_rate = rata;
    if (av_channel_layout_copy(&intrare->ch_layout, &cadru->ch_layout) < 0 || av_frame_get_buffer(intrare, 0) < 0)
        return FALSE;

    if (av_channel_layout_copy(&self->asezare, &cadru->ch_layout) < 0)
        return FALSE;
    self->rata = rata;

    GstCaps *caps = gst_caps_new_simple("audio/x-ac3", "framed", G_TYPE_BOOLEAN, TRUE, "alignment", G_TYPE_STRING,
                                        "frame", "rate", G_TYPE_INT, rata, "channels", G_TYPE_INT, canale, nullptr);
    GstCaps *current = gst_pad_get_current_caps(self->srcpad);
    gboolean caps_set = current && gst_caps_is_equal(current, caps);
    if (current)
        gst_caps_unref(current);
    if (!caps_set)
        caps_set = gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    if (caps_set && self->segment_amanat)
        gst_pad_push_event(self->srcpad, static_cast<GstEvent *>(g_steal_pointer(&self->segment_amanat)));

    GST_INFO_OBJECT(self, "AC3 %d Hz, %d canale, %d b/s, %s", rata, canale, bitrate, ac3->name);
    if (!caps_set)
        return FALSE;
    self->pts_urmator = GST_CLOCK_TIME_NONE;
    return TRUE;
}

// Distance of timestamp p from base + d, computed so that nothing overflows.
// Returns TRUE when p lies at or after base + d; *distance saturates.
static gboolean distanta(GstClockTime p, GstClockTime base, guint64 d, guint64 *distance)
{
    if (p >= base) {
        guint64 a = p - base;
        *distance = a >= d ? a - d : d - a;
        return a >= d;
    }
    guint64 b = base - p;
    *distance = b > G_MAXUINT64 - d ? G_MAXUINT64 : b + d;
    return FALSE;
}

// Places the frame in `cadru` on the output timeline, before its samples join
// the queue.
static void cadru_decodat(GstZynDtsAc3 *self, GstClockTime p)
{
    if (!GST_CLOCK_TIME_IS_VALID(p))
        return;
    guint64 q = av_audio_fifo_size(self->coada);
    guint64 d = gst_util_uint64_scale_int(q, GST_SECOND, self->rata);
    if (!GST_CLOCK_TIME_IS_VALID(self->pts_urmator)) {
        self->pts_urmator = p >= d ? p - d : 0;
        return;
    }
    guint64 distance;
    gboolean later = distanta(p, self->pts_urmator, d, &distance);
    if (distance <= SALT_MAXIM)
        return;
    // At most G_MAXUINT64 / 10^6, so the milliseconds fit a signed number.
    gint64 ms = static_cast<gint64>(distance / GST_MSECOND);
    GST_INFO_OBJECT(self, "salt de %" G_GINT64_FORMAT " ms: coada golita", later ? ms : -ms);
    av_audio_fifo_reset(self->coada);
    self->pts_urmator = p;
    self->discont = TRUE;
}

// Sample conversions between the decoder's and the encoder's formats.
static float esantion_float(int32_t s)
{
    return static_cast<float>(s) * 0x1p-31f;
}

static int32_t esantion_s32(float x)
{
    if (std::isnan(x))  // no integer stands for it
        return 0;
    if (x >= 1.0f)
        return INT32_MAX;
    if (x <= -1.0f)
        return INT32_MIN;
    return static_cast<int32_t>(x * 2147483648.0f);
}

template <typename From, typename To, To (*convert)(From)>
static void planuri_converteste(const AVFrame *cadru, void **planuri)
{
    for (int c = 0; c < cadru->ch_layout.nb_channels; c++) {
        const auto *in = reinterpret_cast<const From *>(cadru->extended_data[c]);
        auto *out = static_cast<To *>(planuri[c]);
        for (int i = 0; i < cadru->nb_samples; i++)
            out[i] = convert(in[i]);
    }
}

static void planuri_elibereaza(void **planuri, int canale)
{
    for (int c = 0; c < canale; c++)
        av_free(planuri[c]);
    av_free(planuri);
}

// Appends the samples of `cadru` to the queue in the encoder's format.
static GstFlowReturn coada_pune(GstZynDtsAc3 *self)
{
    const AVFrame *cadru = self->cadru;
    const int n = cadru->nb_samples;
    const int canale = cadru->ch_layout.nb_channels;
    const int din = cadru->format;
    const AVSampleFormat spre = self->codor->sample_fmt;

    int scrise;
    if (din == spre) {
        scrise = av_audio_fifo_write(self->coada, reinterpret_cast<void *const *>(cadru->extended_data), n);
    } else {
        void **planuri = static_cast<void **>(av_calloc(canale, sizeof(void *)));
        gboolean alocate = planuri != nullptr;
        for (int c = 0; alocate && c < canale; c++)
            alocate = (planuri[c] = av_malloc_array(n, sizeof(int32_t))) != nullptr;
        if (!alocate) {
            if (planuri)
                planuri_elibereaza(planuri, canale);
            return GST_FLOW_ERROR;
        }
        if (din == AV_SAMPLE_FMT_S32P && spre == AV_SAMPLE_FMT_FLTP) {
            planuri_converteste<int32_t, float, esantion_float>(cadru, planuri);
        } else if (din == AV_SAMPLE_FMT_FLTP && spre == AV_SAMPLE_FMT_S32P) {
            planuri_converteste<float, int32_t, esantion_s32>(cadru, planuri);
        } else {
            planuri_elibereaza(planuri, canale);
            GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("Formatul esantioanelor DTS (%d) nu e cunoscut.", din), (nullptr));
            return GST_FLOW_ERROR;
        }
        scrise = av_audio_fifo_write(self->coada, planuri, n);
        planuri_elibereaza(planuri, canale);
    }
    return scrise < n ? GST_FLOW_ERROR : GST_FLOW_OK;
}

// Encodes what the queue holds, one encoder frame at a time, and pushes each
// AC3 packet as a buffer. With `flush`, a last partial frame is padded with
// silence. The encoder itself is never drained.
static GstFlowReturn codor_scoate(GstZynDtsAc3 *self, gboolean flush)
{
    const int n = self->codor->frame_size;
    const GstClockTime durata = gst_util_uint64_scale_int(n, GST_SECOND, self->rata);
    AVFrame *intrare = self->cadru_codor;

    while (av_audio_fifo_size(self->coada) >= n || (flush && av_audio_fifo_size(self->coada) > 0)) {
        if (av_frame_make_writable(intrare) < 0)
            return GST_FLOW_ERROR;
        int citite = av_audio_fifo_read(self->coada, reinterpret_cast<void *const *>(intrare->extended_data), n);
        if (citite < 0)
            return GST_FLOW_ERROR;
        if (citite < n)
            av_samples_set_silence(intrare->extended_data, citite, n - citite, self->asezare.nb_channels,
                                   static_cast<AVSampleFormat>(intrare->format));

        int ret = avcodec_send_frame(self->codor, intrare);
        if (ret < 0) {
            eroare_av(self, "codarea AC3", ret);
            return GST_FLOW_ERROR;
        }

        AVPacket *pachet = av_packet_alloc();
        if (!pachet)
            return GST_FLOW_ERROR;
        while (avcodec_receive_packet(self->codor, pachet) == 0) {
            GstBuffer *iesire = gst_buffer_new_allocate(nullptr, pachet->size, nullptr);
            if (!iesire) {
                av_packet_free(&pachet);
                return GST_FLOW_ERROR;
            }
            gst_buffer_fill(iesire, 0, pachet->data, pachet->size);
            GST_BUFFER_PTS(iesire) = self->pts_urmator;
            GST_BUFFER_DURATION(iesire) = durata;
            if (self->discont) {
                GST_BUFFER_FLAG_SET(iesire, GST_BUFFER_FLAG_DISCONT);
                GST_DEBUG_OBJECT(self, "DISCONT la %" GST_TIME_FORMAT, GST_TIME_ARGS(self->pts_urmator));
                self->discont = FALSE;
            }
            if (GST_CLOCK_TIME_IS_VALID(self->pts_urmator)) {
                // Past the end of the clock's range the timeline becomes unknown.
                self->pts_urmator =
                    self->pts_urmator < GST_CLOCK_TIME_NONE - durata ? self->pts_urmator + durata : GST_CLOCK_TIME_NONE;
            }
            av_packet_unref(pachet);
            GstFlowReturn pushed = gst_pad_push(self->srcpad, iesire);
            if (pushed != GST_FLOW_OK) {
                av_packet_free(&pachet);
                return pushed;
            }
        }
        av_packet_free(&pachet);
    }
    return GST_FLOW_OK;
}

// ---------------------------------------------------------------------------
// Plugin

static gboolean plugin_init(GstPlugin *plugin)
{
    if (!zyn_dts_ac3_debug)
        GST_DEBUG_CATEGORY_INIT(zyn_dts_ac3_debug, "zyndtsac3", 0, "DTS recodat in AC3");
    return gst_element_register(plugin, "zyndtsac3", GST_RANK_PRIMARY + 1, GST_TYPE_ZYN_DTS_AC3);
}

// Written out rather than through GST_PLUGIN_DEFINE, which gives either the
// descriptor (for a loadable plugin) or the static registration, never both.
static const GstPluginDesc plugin_desc = {
    GST_VERSION_MAJOR,
    GST_VERSION_MINOR,
    "zyndtsac3",
    "DTS recodat in AC3 pentru iesirea digitala",
    plugin_init,
    "1.0",
    "GPL",
    "zyndtsac3",
    "zyndtsac3",
    "https://zynwave.example/",
    nullptr,
    {},
};

const GstPluginDesc *gst_plugin_zyndtsac3_get_desc(void)
{
    return &plugin_desc;
}

void gst_plugin_zyndtsac3_register(void)
{
    gst_plugin_register_static(plugin_desc.major_version, plugin_desc.minor_version, plugin_desc.name,
                               plugin_desc.description, plugin_desc.plugin_init, plugin_desc.version,
                               plugin_desc.license, plugin_desc.source, plugin_desc.package, plugin_desc.origin);
}
