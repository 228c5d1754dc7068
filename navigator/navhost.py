"""Drives zyn-navigator the way its host does: starts it on a page, reads its
"ZYN-NAV" lines with time limits, and serves pages on 127.0.0.1 that can
report back what they saw."""

import base64
import http.server
import json
import os
import queue
import re
import signal
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

import numpy

import zynsim

NAVIGATOR = zynsim.program("navigator", "zyn-navigator")
PREFIX = "ZYN-NAV "
# The time limits hold for programs built for this machine. A tree built for
# another processor runs the engine under an emulator, several times slower:
# its tests set this factor, which stretches every limit of a wait (never a
# bound that a test asserts on a measured time).
TIME_FACTOR = float(os.environ.get("ZYN_NAV_TIME_FACTOR", "1"))


def scaled(seconds):
    """A time limit, stretched by TIME_FACTOR."""
    return seconds * TIME_FACTOR


# Under an emulator the stand-ins are built for the emulated processor. This
# machine's programs that a test puts before the browser (unshare, python,
# env) inherit LD_PRELOAD, and their loader refuses each stand-in with this
# line, which says nothing of the browser: it is not kept among its errors.
REFUSED_STAND_IN = zynsim.EMULATOR and re.compile(
    r"ERROR: ld\.so: object '%s/[^']+' from LD_PRELOAD cannot be preloaded "
    r"\(wrong ELF class: ELFCLASS\d+\): ignored\.$" % re.escape(zynsim.program("sim")))


def fake_egl_dir(variant):
    """The folder whose libEGL.so.1 is the stand-in of that behaviour."""
    return zynsim.program("sim", "egl-" + variant)


class Browser:
    """A running browser. Its standard output and error are read on threads;
    `lines` holds the host messages (prefix removed), `errors` the lines of
    standard error."""

    def __init__(self, args, env=None, wrapper=(), stdin=subprocess.PIPE, program=NAVIGATOR):
        full_env = dict(os.environ)
        full_env.update(env or {})
        for name, value in list(full_env.items()):
            if value is None:
                del full_env[name]
        self.started = time.monotonic()
        self.program = program
        self.proc = subprocess.Popen(list(wrapper) + [program] + list(args), env=full_env,
                                     stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     preexec_fn=zynsim._default_signals)
        self.lines = []
        self.times = []
        self.errors = []
        self.error_times = []
        self.raw_output = []
        self.read = 0  # host lines up to the last answer taken by ask()
        self._changed = threading.Condition()
        self._threads = [threading.Thread(target=self._read_output, daemon=True),
                         threading.Thread(target=self._read_errors, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _read_output(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").rstrip("\n")
            with self._changed:
                self.raw_output.append(line)
                self.lines.append(line[len(PREFIX):] if line.startswith(PREFIX) else line)
                self.times.append(time.monotonic() - self.started)
                self._changed.notify_all()

    def _read_errors(self):
        for raw in self.proc.stderr:
            line = raw.decode(errors="replace").rstrip("\n")
            if REFUSED_STAND_IN and REFUSED_STAND_IN.match(line):
                continue
            with self._changed:
                self.errors.append(line)
                self.error_times.append(time.monotonic() - self.started)
                self._changed.notify_all()

    @property
    def pid(self):
        return self.proc.pid

    def wait_for(self, message, timeout=20, after=0):
        """Waits until a host message equal to `message` (or, when it ends
        with "*", starting with the rest) has come at index `after` or later;
        returns its index."""
        timeout = scaled(timeout)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for i in range(after, len(self.lines)):
                    line = self.lines[i]
                    if line == message or (message.endswith("*") and
                                           line.startswith(message[:-1])):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and
                                 not any(t.is_alive() for t in self._threads[:1])):
                    raise AssertionError("no %r within %ss; lines %r, errors %r" %
                                         (message, timeout, self.lines, self.errors[-20:]))
                self._changed.wait(min(left, 0.1))

    def wait_for_error(self, text, timeout=20):
        timeout = scaled(timeout)
        deadline = time.monotonic() + timeout
        with self._changed:
            while not any(text in line for line in self.errors):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no %r on standard error within %ss: %r" %
                                         (text, timeout, self.errors[-20:]))
                self._changed.wait(min(left, 0.1))

    def command(self, line):
        """Writes one command line (text or bytes) to the browser; returns the
        number of host messages so far, to wait for its effects after them."""
        with self._changed:
            seen = len(self.lines)
        self.proc.stdin.write((line if isinstance(line, bytes) else line.encode()) + b"\n")
        self.proc.stdin.flush()
        return seen

    def ask(self, line, timeout=30, start=None):
        """Sends one command line and returns the host messages from index
        `start` (by default, from the command on) up to the answer of an
        "adresa?" sent after it, less "VIU" and the page's load reports:
        lines are carried out in order, so that answer closes the list."""
        seen = self.command(line + (b"\nadresa?" if isinstance(line, bytes) else "\nadresa?"))
        answer = self._address_answer(seen, timeout)
        return without_page_reports(self.lines[seen if start is None else start:answer])

    def current_address(self, timeout=30):
        """The view's address, asked of the browser as its host does."""
        self._address_answer(self.command("adresa?"), timeout)
        return self.address

    def _address_answer(self, after, timeout):
        """Waits for the answer to "adresa?" at index `after` or later; keeps
        the address in self.address and the index after it in self.read."""
        answer = self.wait_for("CERERE adresa *", timeout, after=after)
        self.read = answer + 1
        self.address = unb64(self.lines[answer].split(" ")[2])
        return answer

    def close_input(self):
        if self.proc.stdin:
            self.proc.stdin.close()

    def send_signal(self, number):
        self.proc.send_signal(number)

    def finish(self, timeout=20):
        """Waits for the end of the process; returns its status. Kills it
        (by its own id) when it outlives the time limit."""
        timeout = scaled(timeout)
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("still running after %ss; lines %r" % (timeout, self.lines))
        for thread in self._threads:
            thread.join(5)
        return status

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        if self.proc.stdin:
            try:
                self.proc.stdin.close()
            except OSError:
                pass

    def end(self):
        """Ends the run as the host does at the end of a test: end of input."""
        self.close_input()
        return self.finish()

    def descendants(self):
        """Process ids of every process below the browser."""
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    text = stat.read()
            except OSError:
                continue
            parent = int(text.rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
        found, todo = [], [self.pid]
        while todo:
            for child in children.get(todo.pop(), []):
                found.append(child)
                todo.append(child)
        return found

    def engine_process(self, name="WPEWebProcess", timeout=20):
        """Id of the engine's helper process of that name."""
        deadline = time.monotonic() + scaled(timeout)
        while time.monotonic() < deadline:
            for pid in self.descendants():
                try:
                    program = process_program(pid)
                except OSError:
                    continue
                if os.path.basename(program) == name:
                    return pid
            time.sleep(0.1)
        raise AssertionError("no %s below the browser" % name)

    def engine_environment(self, name="WPEWebProcess", timeout=20):
        # A process caught while it is being set up or torn down shows an
        # empty environment: look again until it has one.
        deadline = time.monotonic() + scaled(timeout)
        while True:
            try:
                found = process_environment(self.engine_process(name))
            except OSError:
                found = {}
            if found or time.monotonic() > deadline:
                return found
            time.sleep(0.1)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()


def process_environment(pid):
    """A process's environment, read from /proc."""
    with open("/proc/%d/environ" % pid, "rb") as environ:
        entries = environ.read().split(b"\0")
    return dict(entry.decode().split("=", 1) for entry in entries if b"=" in entry)


def _emulated(pid):
    """Whether a process runs a program for another processor: its image is
    then the emulator that binfmt_misc started for it."""
    if not zynsim.EMULATOR:
        return False
    image = os.path.basename(os.readlink("/proc/%d/exe" % pid))
    return image == os.path.basename(zynsim.EMULATOR[0])


def _raw_command_line(pid):
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        return [part.decode() for part in f.read().split(b"\0")[:-1]]


def process_program(pid):
    """Path of the program a process runs. Under binfmt_misc the kernel
    starts the emulator with the program's path after its own."""
    if _emulated(pid):
        # Empty while the process is set up or torn down.
        words = _raw_command_line(pid)
        return words[1] if len(words) > 1 else ""
    return os.readlink("/proc/%d/exe" % pid)


def process_command_line(pid):
    """A process's argv as its program got it. Under binfmt_misc the
    emulator's path and the program's come first; qemu-user registers with
    the flag P, which keeps the program's own argv[0] after them."""
    words = _raw_command_line(pid)
    return words[2:] if _emulated(pid) else words


def wait_for_picture(read, expected, what, timeout=30, browser=None):
    """Reads pictures with read() until one meets every expectation, and
    returns that one. The browser copies the page and then draws its overlays
    over it, at every frame: a reading may fall between the two, so all that
    a test checks of a picture is one set of expectations, met by one
    reading. `expected` maps an index into the picture, a pixel (y, x) or a
    region numpy.s_[y0:y1, x0:x1], to the colour (or array of colours) all of
    it must have; or a description to a check(picture) that must hold. A
    reading of None (nothing to read yet) meets nothing. On timeout, or once
    the browser has ended, the error names what the last reading missed."""
    timeout = scaled(timeout)
    deadline = time.monotonic() + timeout
    while True:
        picture = read()
        if picture is None:
            missed = ["nothing to read"]
        else:
            missed = [_missed(picture, key, want) for key, want in expected.items()
                      if not (want(picture) if callable(want) else
                              numpy.all(picture[key] == want))]
        if not missed:
            return picture
        if time.monotonic() > deadline or (browser is not None and
                                           browser.proc.poll() is not None):
            message = "no reading showed %s within %ss" % (what, timeout)
            if missed != [what]:
                message += "; missed: " + "; ".join(missed)
            if browser is not None:
                message += "; lines %r, errors %r" % (without_heartbeat(browser.lines)[-30:],
                                                     browser.errors[-10:])
            raise AssertionError(message)
        time.sleep(0.05)


def _missed(picture, key, want):
    """What a picture shows in place of one expectation, for the error."""
    if callable(want):
        return key

    def bound(value):
        return "" if value is None else str(value)

    place = ", ".join("%s %s" % (axis, bound(part.start) + ":" + bound(part.stop)
                                 if isinstance(part, slice) else part)
                      for axis, part in zip("yx", key if isinstance(key, tuple) else (key,)))
    seen = numpy.asarray(picture[key])
    if numpy.ndim(want):
        return "%s differs from the expected picture in %d pixels" % (
            place, numpy.count_nonzero(seen != want))
    values = numpy.unique(seen)
    return "%s is not %#x but %s" % (place, want, ", ".join(
        "%#x" % v for v in values[:4]) + (", ..." if len(values) > 4 else ""))


def b64(text):
    """A text as the host protocol's Base64 word."""
    return base64.b64encode(text.encode()).decode()


def unb64(word):
    """The text of a host protocol Base64 word ("-" for none)."""
    return "" if word == "-" else base64.b64decode(word).decode()


def _debugger(browser, command):
    """Runs one debugger command in the browser, which stays stopped while
    the debugger is attached; returns its output."""
    # The browser may run in a mount namespace of its own (private_etc):
    # its libraries are read from this one's root, where they are the same.
    result = subprocess.run(["gdb", "-batch", "-nx", "-iex", "set sysroot /", browser.program,
                             "-p", str(browser.pid), "-ex", command],
                            capture_output=True, text=True, timeout=180)
    assert result.returncode == 0 and "detached" in result.stdout and \
        "No symbol" not in result.stderr, result.stderr[-2000:]
    return result.stdout


def call_in_browser(browser, call):
    """Has the browser's main thread run one C call, through the debugger:
    for what only the engine's own interface can bring about (a click that
    counts as the user's, the web process ended by the interface)."""
    _debugger(browser, "call (void) " + call)


def value_in_browser(browser, expression):
    """The integer value of a C expression in the browser, through the
    debugger: for what only the engine's own interface tells (its settings).
    The engine's functions have no debugging information: a call in the
    expression is cast to its return type."""
    output = _debugger(browser, "print (long) (%s)" % expression)
    values = re.findall(r"^\$1 = (-?\d+)$", output, re.MULTILINE)
    assert len(values) == 1, output[-2000:]
    return int(values[0])


def without_heartbeat(lines):
    """The lines less "VIU", whose number depends on how long a run took."""
    return [line for line in lines if line != "VIU"]


def is_page_report(line):
    """A report of the page's loading, which comes whenever the engine says."""
    return line in ("INCARCARE", "INCARCAT", "PRIMA-PAGINA") or \
        line.startswith(("PROGRES ", "PRIMUL-CADRU ", "PRIMA-PAGINA-DEVREME "))


def without_page_reports(lines):
    """The lines less "VIU" and the page's load reports: for tests of
    anything but loading."""
    return [line for line in without_heartbeat(lines) if not is_page_report(line)]


def start(args, **kw):
    return Browser(args, **kw)


def run(args, input_after=None, timeout=30, **kw):
    """Runs the browser to its end: standard input is closed at once, or
    after `input_after` seconds. Returns (status, lines, errors)."""
    browser = Browser(args, **kw)
    if input_after is None:
        browser.close_input()
    else:
        timer = threading.Timer(input_after, browser.close_input)
        timer.start()
    try:
        status = browser.finish(timeout)
    finally:
        browser.kill()
    return status, browser.lines, browser.errors


class PageServer:
    """An HTTP server on 127.0.0.1 for the pages of one test (HTTPS with a
    (certificate, key) pair of files). Pages are added with
    `page(path, html)`; a page reports with
    fetch("/raport", {method: "POST", body: ...}); reports and every request
    (path and headers) are recorded."""

    def __init__(self, certificate=None):
        self.pages = {}
        self.routes = {}
        self.requests = []
        self.reports = queue.Queue()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append((self.path, dict(self.headers)))
                respond = server.routes.get(urllib.parse.urlsplit(self.path).path)
                if respond is not None:
                    respond(self)
                    return
                page = server.pages.get(urllib.parse.urlsplit(self.path).path)
                if page is None:
                    self.send_error(404)
                    return
                body, headers = page
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                for name, value in headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                server.requests.append((self.path, dict(self.headers)))
                length = int(self.headers.get("Content-Length", 0))
                try:
                    data = self.rfile.read(length)
                except OSError:
                    data = b""
                # A page navigated away while it posts can leave a request
                # cut short: such a report says nothing, and is dropped.
                if not data or len(data) < length:
                    print("page server: report to %s dropped, %d of %d bytes" %
                          (self.path, len(data), length), file=sys.stderr)
                    try:
                        self.send_error(400)
                    except OSError:
                        self.close_connection = True
                    return
                server.reports.put((self.path, data.decode()))
                self.send_response(204)
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.scheme = "http"
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
            self.scheme = "https"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "%s://127.0.0.1:%d%s" % (self.scheme, self.httpd.server_address[1], path)

    def page(self, path, html, headers=()):
        self.pages[path] = (html.encode(), list(headers))
        return self.url(path)

    def route(self, path, respond):
        """Serves `path` through respond(handler), which writes the whole
        response itself (slow pages, broken answers)."""
        self.routes[path] = respond
        return self.url(path)

    def report(self, timeout=20):
        """The next report's data, parsed as JSON."""
        timeout = scaled(timeout)
        try:
            path, data = self.reports.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no report from the page within %ss" % timeout)
        return json.loads(data)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def reporting_page(expression, delay_ms=0):
    """A page that, once loaded (and after delay_ms), posts the JSON value
    of `expression` to /raport."""
    return ("<!doctype html><html><head><title>raport</title></head><body>"
            "<script>window.addEventListener('load', function () { setTimeout(function () {"
            "fetch('/raport', {method: 'POST', body: JSON.stringify(%s)}); }, %d); });"
            "</script></body></html>" % (expression, delay_ms))


OVERLAY_HELPER = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
MS_REC, MS_PRIVATE = 0x4000, 0x40000
def check(result, what):
    if result != 0:
        raise OSError(ctypes.get_errno(), what)
check(libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None), "private mounts")
upper, work = sys.argv[1], sys.argv[2]
options = ("lowerdir=/etc,upperdir=%s,workdir=%s" % (upper, work)).encode()
check(libc.mount(b"overlay", b"/etc", b"overlay", 0, options), "overlay on /etc")
os.execv(sys.argv[3], sys.argv[3:])
"""


def private_etc(tmp_path):
    """A wrapper that runs the browser with a private /etc whose changes land
    in tmp_path/etc-upper (so tmp_path/etc-upper/enigma2 is the browser's
    /etc/enigma2), in its own mount namespace."""
    upper = tmp_path / "etc-upper"
    work = tmp_path / "etc-work"
    upper.mkdir(exist_ok=True)
    work.mkdir(exist_ok=True)
    return ("unshare", "-m", "--propagation", "private", sys.executable, "-c", OVERLAY_HELPER,
            str(upper), str(work))
