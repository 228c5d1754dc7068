// The element fed what a broken or hostile stream can bring: real DTS frames
// with bytes changed, raw bytes, timestamps anywhere on the clock, flushes,
// in whatever order the input says. Every input ends with end of stream.
//
// Input: a list of steps, each one opcode byte and its operands:
//   0 frame n, k, then k x (offset hi, offset lo, xor): a real frame, changed
//   1 length, bytes: raw bytes as one buffer
//   2: a flushing seek
//   3 t0..t3, flags: the next frame stamped at t x 1 ms (flags 1: discont)

#include "zyndtsac3_testing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

const std::vector<zyntest::Frame> &real_frames()
{
    static const std::vector<zyntest::Frame> &frames = zyntest::dts_frames(48000, "5.1(side)", 0.2);
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zyntest::setup_gstreamer();
    (void)real_frames();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto &frames = real_frames();
    zyntest::Harness harness;
    Reader in{data, size};
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    bool discont = false;
    for (int steps = 0; in.more() && steps < 64; steps++) {
        switch (in.byte() % 4) {
        case 0: {
            zyntest::Frame frame = frames[in.byte() % frames.size()];
            for (int k = in.byte() % 16; k > 0; k--) {
                size_t offset = (size_t(in.byte()) << 8 | in.byte()) % frame.size();
                frame[offset] ^= in.byte();
            }
            harness.push(zyntest::dts_buffer(frame, pts, discont));
            pts = GST_CLOCK_TIME_NONE;
            discont = false;
            break;
        }
        case 1: {
            zyntest::Frame bytes(in.byte());
            for (uint8_t &b : bytes)
                b = in.byte();
            harness.push(zyntest::dts_buffer(bytes));
            break;
        }
        case 2:
            harness.flush();
            break;
        case 3: {
            uint32_t ms = 0;
            for (int i = 0; i < 4; i++)
                ms = ms << 8 | in.byte();
            pts = static_cast<GstClockTime>(ms) * GST_MSECOND;
            discont = in.byte() & 1;
            break;
        }
        }
    }
    harness.eos();
    std::vector<GstBuffer *> out = harness.pull_all();
    for (GstBuffer *buffer : out)
        if (!zyntest::ac3_header(buffer))
            __builtin_trap();
    zyntest::unref_all(out);
    return 0;
}
