"""Media for the browser's tests and benchmarks: clips made at test time by
FFmpeg, with a picture of known colours that changes twice a second, served
from a navhost.PageServer with byte ranges, as media players ask for them;
and a sound output that records what it plays."""

import os
import re
import struct
import subprocess

import numpy

# The picture: the left half always LEFT; the right half FIRST for the first
# half of every second, then SECOND. Colours as 0xRRGGBB; video coding moves
# them a little (tests compare with a tolerance).
LEFT, FIRST, SECOND = 0xff0000, 0x00ff00, 0x0000ff

# Container and codecs of each kind of clip: (FFmpeg options for the video,
# for the sound, for the file, MIME type). H.264 gets key frames at the
# fixed interval alone: its encoder would add one at every change of the
# picture too.
KINDS = {
    "mp4": (["-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p",
             "-sc_threshold", "0"],
            ["-c:a", "aac", "-b:a", "96k"], ["-movflags", "+faststart", "-f", "mp4"],
            'video/mp4; codecs="avc1.4d401e, mp4a.40.2"'),
    "webm": (["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M",
              "-pix_fmt", "yuv420p"], ["-c:a", "libopus", "-b:a", "64k"], ["-f", "webm"],
             'video/webm; codecs="vp9, opus"'),
    # Fragmented MP4 as adaptive players append it: an initialisation
    # segment, then one fragment a key frame (one a second). Negative
    # composition offsets, as packagers write them, put the first picture at
    # time 0; without them it comes after a gap that the player must jump.
    "fmp4": (["-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p",
              "-sc_threshold", "0"],
             ["-c:a", "aac", "-b:a", "96k"],
             ["-movflags", "frag_keyframe+empty_moov+default_base_moof+negative_cts_offsets",
              "-f", "mp4"],
             'video/mp4; codecs="avc1.4d401e, mp4a.40.2"'),
}


def mime_type(kind, sound=True):
    """The MIME type with codecs of a kind of clip."""
    mime = KINDS[kind][3]
    return re.sub(r", [a-z0-9.]+\"$", '"', mime) if not sound else mime


def make_clip(path, kind, width=640, height=360, seconds=4, fps=25, sound=True, tone=440):
    """Writes a clip of that kind to `path` and returns the path. The sound,
    when there is any, is a sine tone; every second starts with a key
    frame."""
    video, audio, container, _ = KINDS[kind]
    half = width // 2
    picture = ("color=c=0x%06x:s=%dx%d:r=%d:d=%s,"
               "drawbox=x=%d:y=0:w=%d:h=%d:color=0x%06x:t=fill,"
               "drawbox=x=%d:y=0:w=%d:h=%d:color=0x%06x:t=fill:enable='gte(mod(t\\,1)\\,0.5)'"
               % (LEFT, width, height, fps, seconds, half, width - half, height, FIRST,
                  half, width - half, height, SECOND))
    command = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", picture]
    if sound:
        command += ["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=48000:duration=%s" %
                    (tone, seconds)]
    command += video + ["-g", str(fps), "-keyint_min", str(fps)]
    command += (audio + ["-ac", "2"]) if sound else ["-an"]
    command += ["-t", str(seconds)] + container + [str(path)]
    subprocess.run(command, check=True, timeout=300)
    return str(path)


def mp4_boxes(path):
    """The top-level boxes of an MP4 file: (name, offset, length) triples."""
    with open(path, "rb") as f:
        data = f.read()
    boxes, at = [], 0
    while at + 8 <= len(data):
        size, name = struct.unpack(">I4s", data[at:at + 8])
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        elif size == 0:
            size = len(data) - at
        if size < 8:
            raise ValueError("%s: box of %d bytes at %d" % (path, size, at))
        boxes.append((name.decode("latin-1"), at, size))
        at += size
    return boxes


def mp4_segments(path):
    """A fragmented MP4 file cut where players cut it: the initialisation
    segment (every box before the first "moof"), then each "moof" with the
    boxes that follow it up to the next one. Returns (offset, length) pairs."""
    starts = [at for name, at, _ in mp4_boxes(path) if name == "moof"]
    bounds = [0] + starts + [os.path.getsize(path)]
    return [(a, b - a) for a, b in zip(bounds, bounds[1:]) if b > a]


def parse_range(header, size):
    """The (first, last) bytes that one "bytes=" range asks for, None when
    the header asks for something else (the whole file is sent), or
    "unsatisfiable"."""
    match = re.fullmatch(r"\s*bytes=(\d*)-(\d*)\s*", header or "")
    if not match or match.group(1) == match.group(2) == "":
        return None
    first, last = match.groups()
    if first == "":
        length = int(last)
        if length == 0:
            return "unsatisfiable"
        return max(0, size - length), size - 1
    first = int(first)
    last = size - 1 if last == "" else min(int(last), size - 1)
    if first >= size or last < first:
        return "unsatisfiable"
    return first, last


def serve(server, url_path, file_path, mime, status=None):
    """Serves a file at `url_path` of a navhost.PageServer, with the MIME
    type given (right or wrong) and byte ranges; `status` answers every
    request with that error instead. Returns the address."""

    def respond(handler):
        if status is not None:
            handler.send_error(status)
            return
        size = os.path.getsize(file_path)
        wanted = parse_range(handler.headers.get("Range"), size)
        if wanted == "unsatisfiable":
            handler.send_response(416)
            handler.send_header("Content-Range", "bytes */%d" % size)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        first, last = wanted or (0, size - 1)
        handler.send_response(206 if wanted else 200)
        handler.send_header("Content-Type", mime)
        handler.send_header("Accept-Ranges", "bytes")
        handler.send_header("Content-Length", str(last - first + 1))
        if wanted:
            handler.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        handler.end_headers()
        with open(file_path, "rb") as f:
            f.seek(first)
            left = last - first + 1
            try:
                while left > 0:
                    chunk = f.read(min(left, 1 << 16))
                    if not chunk:
                        break
                    handler.wfile.write(chunk)
                    left -= len(chunk)
            except (BrokenPipeError, ConnectionResetError):
                # A player that has what it needs closes the connection.
                pass

    return server.route(url_path, respond)


class SoundRecorder:
    """A sound output that works on a machine without sound hardware and
    keeps what it plays: OpenAL's wave writer, picked by GStreamer ranks
    ahead of every other sink. The browser runs with `env`; the recording
    is read back with sound()."""

    def __init__(self, folder):
        # The web process's sandbox gives it the sound server's folder of
        # XDG_RUNTIME_DIR, writable: the recording and its setting go there.
        runtime = os.path.join(str(folder), "run")
        sound_folder = os.path.join(runtime, "pulse")
        os.makedirs(sound_folder, exist_ok=True)
        self.path = os.path.join(sound_folder, "sunet.wav")
        setting = os.path.join(sound_folder, "alsoft.conf")
        with open(setting, "w") as f:
            f.write("[general]\ndrivers=wave\n[wave]\nfile=%s\n" % self.path)
        self.env = {"XDG_RUNTIME_DIR": runtime, "ALSOFT_CONF": setting,
                    "GST_PLUGIN_FEATURE_RANK": "openalsink:MAX"}

    def sound(self):
        """(samples a second, the first channel's samples as floats), or
        None when nothing was played. Read once the browser has ended: the
        writer completes the file when its output closes."""
        if not os.path.exists(self.path):
            return None
        with open(self.path, "rb") as f:
            data = f.read()
        chunks, at = {}, 12
        while at + 8 <= len(data):
            name, size = struct.unpack("<4sI", data[at:at + 8])
            chunks[name] = data[at + 8:at + 8 + size]
            at += 8 + size + (size & 1)
        # The writer's format: 32-bit floats (WAVE_FORMAT_EXTENSIBLE).
        channels, rate, _, _, bits = struct.unpack("<HIIHH", chunks[b"fmt "][2:16])
        assert bits == 32, "recorded with %d bits" % bits
        samples = numpy.frombuffer(chunks.get(b"data", b""), dtype="<f4")
        return rate, samples[:len(samples) // channels * channels].reshape(-1, channels)[:, 0]
