"""zynsim.evdev's copy of struct input_event, which the tests write into the
devices, against the record as the programs of the tree under test read it
(printed by a program built with the tree's own flags)."""

import struct

import zynsim
from zynsim import evdev

FIELDS = ["sec", "usec", "type", "code", "value"]


def helper_layout():
    """Each field's offset and size in evdev.RECORD, by name."""
    order, codes = evdev.RECORD.format[0], evdev.RECORD.format[1:]
    layout = {"record": (0, evdev.RECORD.size)}
    for i, name in enumerate(FIELDS):
        size = struct.calcsize(order + codes[i])
        layout[name] = (struct.calcsize(order + codes[:i + 1]) - size, size)
    return layout


def test_the_helpers_records_are_the_programs():
    shown = zynsim.run([zynsim.program("sim", "evdev", "input-event-layout")])
    assert shown.returncode == 0, shown.stderr
    programs = {}
    for line in shown.stdout.decode().splitlines():
        name, offset, size = line.split()
        programs[name] = (int(offset), int(size))
    assert helper_layout() == programs
