"""The framebuffer stand-in (sim/fb) from a test's side: describe a device,
pan it while the program runs, and read back what was drawn into its memory.
Pixels are 32-bit words, bytes blue, green, red, alpha in memory."""

import os
import struct
import zlib

import numpy

from . import sim_library

FILL = 0x5a  # byte the device memory starts with, so untouched areas show


class Framebuffer:
    """A framebuffer device answered at `device` (a path in `directory`),
    backed by the file `memory`."""

    def __init__(self, directory, xres=1280, yres=720, bpp=32, xres_virtual=None,
                 yres_virtual=None, line_length=None, smem_len=None, xoffset=0, yoffset=0):
        self.directory = str(directory)
        self.device = os.path.join(self.directory, "fb0")
        self.memory = os.path.join(self.directory, "fb0.memory")
        self.description = os.path.join(self.directory, "fb0.txt")
        self.xres, self.yres, self.bpp = xres, yres, bpp
        self.xres_virtual = xres_virtual or xres
        self.yres_virtual = yres_virtual or yres
        self.line_length = line_length or self.xres_virtual * bpp // 8
        self.smem_len = self.line_length * self.yres_virtual if smem_len is None else smem_len
        self.xoffset, self.yoffset = xoffset, yoffset
        with open(self.memory, "wb") as f:
            f.write(bytes([FILL]) * self.smem_len)
        self._write()

    def _write(self):
        text = "".join("%s %s\n" % kv for kv in [
            ("device", self.device), ("memory", self.memory),
            ("xres", self.xres), ("yres", self.yres),
            ("xres_virtual", self.xres_virtual), ("yres_virtual", self.yres_virtual),
            ("bpp", self.bpp), ("line_length", self.line_length), ("smem_len", self.smem_len),
            ("xoffset", self.xoffset), ("yoffset", self.yoffset)])
        # Renamed into place: the stand-in may read it at any moment.
        temporary = self.description + ".new"
        with open(temporary, "w") as f:
            f.write(text)
        os.replace(temporary, self.description)

    def pan(self, xoffset, yoffset):
        self.xoffset, self.yoffset = xoffset, yoffset
        self._write()

    @property
    def preload(self):
        return sim_library("zyn-sim-fb")

    @property
    def env(self):
        return {"ZYN_FB_SIM": self.description}

    def raw(self):
        with open(self.memory, "rb") as f:
            return f.read()

    def page(self, yoffset=0, xoffset=0, width=None, height=None):
        """The pixels of one page as a (height, width) array of 32-bit words
        (alpha in the top byte), starting at the given offsets."""
        width = self.xres if width is None else width
        height = self.yres if height is None else height
        data = numpy.frombuffer(self.raw(), dtype=numpy.uint8)
        rows = []
        for y in range(height):
            start = (yoffset + y) * self.line_length + xoffset * 4
            rows.append(data[start:start + width * 4])
        return numpy.stack(rows).view("<u4").reshape(height, width)

    def pixel(self, x, y, yoffset=0):
        """(blue, green, red, alpha) at visible (x, y) of the page at yoffset."""
        start = (yoffset + y) * self.line_length + x * 4
        return tuple(self.raw()[start:start + 4])


def argb(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b


FILL_WORD = argb(FILL, FILL, FILL, FILL)


def write_png(path, pixels):
    """Writes a (height, width) array of 32-bit ARGB words as an RGB PNG."""
    pixels = numpy.asarray(pixels, dtype=numpy.uint32)
    height, width = pixels.shape
    rgb = numpy.empty((height, width, 3), dtype=numpy.uint8)
    rgb[:, :, 0] = (pixels >> 16) & 0xff
    rgb[:, :, 1] = (pixels >> 8) & 0xff
    rgb[:, :, 2] = pixels & 0xff
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))
