"""Processor time of a process and every process below it, read from /proc
while they live: the time of a child that has ended and been reaped is
gone from /proc, so the tree is sampled on a thread and each process keeps
the time it was last seen with. Each process's main thread is counted
apart as well."""

import os
import threading

TICKS = os.sysconf("SC_CLK_TCK")


def _stat(path):
    """(parent, name, start time, user + system ticks) from a stat file."""
    with open(path) as stat:
        text = stat.read()
    # The name may hold spaces and parentheses: the fields after the last
    # ")" are counted from the third on.
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), name, int(fields[19]), int(fields[11]) + int(fields[12])


def _processes():
    """{pid: _stat} of every process on the machine."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                found[int(entry)] = _stat("/proc/%s/stat" % entry)
            except OSError:
                pass
    return found


class TreeTime:
    """Samples the tree below `root` every `period` seconds until closed."""

    def __init__(self, root, period=0.5):
        self.root = root
        self.period = period
        self._seen = {}  # (pid, start time) -> (name, ticks, main thread's ticks)
        self._lock = threading.Lock()  # one sample at a time, in order
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self.sample()
        self._thread.start()

    def _run(self):
        while not self._stop.wait(self.period):
            self.sample()

    def sample(self):
        with self._lock:
            self._sample()

    def _sample(self):
        processes = _processes()
        children = {}
        for pid, (parent, _, _, _) in processes.items():
            children.setdefault(parent, []).append(pid)
        tree, todo = [], [self.root]
        while todo:
            pid = todo.pop()
            if pid in processes:
                tree.append(pid)
                todo.extend(children.get(pid, []))
        for pid in tree:
            _, name, started, ticks = processes[pid]
            try:
                main = _stat("/proc/%d/task/%d/stat" % (pid, pid))[3]
            except OSError:
                continue
            self._seen[(pid, started)] = (name, ticks, main)

    def mark(self):
        """The tree's times now: {(pid, start time): (name, ticks, main
        thread's ticks)}."""
        with self._lock:
            self._sample()
            return dict(self._seen)

    def close(self):
        self._stop.set()
        self._thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def seconds_between(before, after):
    """Processor seconds spent from one mark to a later one, by process
    name: {name: (all threads, main threads)}. A process started in between
    counts from 0."""
    spent = {}
    for key, (name, ticks, main) in after.items():
        _, ticks_before, main_before = before.get(key, (name, 0, 0))
        total, main_total = spent.get(name, (0.0, 0.0))
        spent[name] = (total + (ticks - ticks_before) / TICKS,
                       main_total + (main - main_before) / TICKS)
    return spent
