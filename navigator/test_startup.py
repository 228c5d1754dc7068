"""Start-up, the run's host lines and its ways out, as the host sees them."""

import os
import signal
import time

import pytest

import navhost


@pytest.mark.parametrize("args, error", [
    (["--latime", "319"], "marimi nepermise\n"),
    (["--inaltime", "239"], "marimi nepermise\n"),
    (["--scara", "0.49"], "marimi nepermise\n"),
    (["--scara", "4.01"], "marimi nepermise\n"),
    (["--scara", "nan"], "marimi nepermise\n"),
    (["--scara", "inf"], "marimi nepermise\n"),
    (["--scara", "-inf"], "marimi nepermise\n"),
    # Page buffers past 2^31 - 1 bytes: at the device scale, and the 1.5
    # times enlarged screen of a page drawn at scale 1.
    (["--latime", "100000", "--inaltime", "100000"], "marimi nepermise\n"),
    (["--latime", "16384", "--inaltime", "16384", "--scara", "2"], "marimi nepermise\n"),
    (["--latime", "2147483647", "--inaltime", "2147483647", "--scara", "4"],
     "marimi nepermise\n"),
    (["--latime", "20000", "--inaltime", "20000", "--marire-la-copiere"], "marimi nepermise\n"),
    (["--necunoscuta"], "Unknown option --necunoscuta\n"),
    (["--latime"], "Missing argument for --latime\n"),
    (["--latime", "lat"], "Cannot parse integer value “lat” for --latime\n"),
])
def test_bad_options_and_sizes_end_with_status_2(args, error):
    status, lines, errors = navhost.run(args)
    assert status == 2
    assert lines == []
    assert "\n".join(errors) + "\n" == error


@pytest.mark.parametrize("args", [
    ["--latime", "320", "--inaltime", "240", "--scara", "0.5"],
    ["--latime", "320", "--inaltime", "240", "--scara", "4"],
])
def test_bounds_themselves_are_allowed(args):
    status, lines, errors = navhost.run(["--cpu"] + args)
    assert status == 0, errors
    assert navhost.without_page_reports(lines)[-2:] == ["PORNIT", "OPRIT"]


def test_exit_timer_heartbeat_and_end_lines():
    browser = navhost.start(["--cpu", "--iesire-dupa-s", "5", "about:blank"])
    status = browser.finish(30)
    assert status == 0
    # The load of about:blank reports in between, whenever the engine says.
    kept = [(line, t) for line, t in zip(browser.lines, browser.times)
            if not navhost.is_page_report(line)]
    assert [line for line, _ in kept] == ["DESEN procesor", "PRIORITATE 10", "PORNIT", "VIU",
                                          "VIU", "IESIRE timp", "OPRIT"]
    times = [t for _, t in kept]
    started = times[2]
    beats = [t - started for t in times[3:5]]
    # Wide bounds: the times are when the test read the lines, on a loaded machine.
    assert 1.5 < beats[0] < 3.5 and 3.5 < beats[1] < 5.5
    # A seconds timer: GLib may shift it by up to a second either way.
    assert 4.0 < times[5] - started < 7.0


def test_end_of_input_ends_the_run():
    browser = navhost.start(["--cpu"])
    browser.wait_for("PORNIT")
    browser.proc.stdin.write(b"ignored line\n\xff\xfe bytes that are no UTF-8\n")
    browser.proc.stdin.flush()
    time.sleep(0.5)
    assert browser.proc.poll() is None
    closed = time.monotonic()
    browser.close_input()
    assert browser.finish() == 0
    assert time.monotonic() - closed < 5
    assert browser.lines[-1] == "OPRIT"


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGINT])
def test_sigterm_and_sigint_end_the_run(number):
    with navhost.start(["--cpu"]) as browser:
        browser.wait_for("PORNIT")
        browser.send_signal(number)
        assert browser.finish() == 0
        assert navhost.without_page_reports(browser.lines)[-2:] == ["PORNIT", "OPRIT"]


def test_a_real_page_loads_and_a_second_address_is_ignored():
    with navhost.PageServer() as server:
        first = server.page("/prima", navhost.reporting_page("location.pathname"))
        second = server.page("/a-doua", navhost.reporting_page("location.pathname"))
        with navhost.start(["--cpu", first, second]) as browser:
            assert server.report() == "/prima"
            browser.wait_for("PORNIT")
            assert browser.end() == 0
        assert [path for path, _ in server.requests if path != "/raport"] == ["/prima"]


def test_unknown_border_names_warn_and_the_run_goes_on():
    status, lines, errors = navhost.run(
        ["--cpu", "--chenar-culoare", "Verde", "--chenar-forma", "fundal", "--chenar-puls",
         "tare"])
    assert status == 0
    assert navhost.without_page_reports(lines) == ["AVERTISMENT chenar-culoare", "AVERTISMENT chenar-puls",
                     "DESEN procesor", "PRIORITATE 10", "PORNIT", "OPRIT"]


def open_paths(pid):
    paths = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            paths.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return paths


def test_input_devices_first_16_kept_failures_reported(tmp_path):
    devices = []
    for i in range(17):
        device = tmp_path / ("event%d" % i)
        device.write_bytes(b"")
        devices.append(str(device))
    args = ["--cpu", "--intrare", str(tmp_path / "lipsa")]
    for device in devices:
        args += ["--intrare", device]
    with navhost.start(args) as browser:
        browser.wait_for("PORNIT")
        held = open_paths(browser.pid)
        assert [d for d in devices if d in held] == devices[:16]
        assert browser.end() == 0
    assert "ZYN-NAV EROARE intrare 2" in browser.errors


def test_out_of_memory_score_written_only_within_range():
    for value, expected in (("1000", "1000"), ("-10000", None), ("1001", None)):
        with navhost.start(["--cpu", "--oom", value]) as browser:
            browser.wait_for("PORNIT")
            with open("/proc/%d/oom_score_adj" % browser.pid) as score:
                written = score.read().strip()
            with open("/proc/self/oom_score_adj") as score:
                ours = score.read().strip()
            assert written == (expected or ours)
            assert browser.end() == 0


def test_unknown_account_ends_start_up():
    for name in ("zyn-nu-exista", "root"):
        status, lines, _ = navhost.run(["--cpu", "--utilizator", name])
        assert status == 1
        assert lines == ["EROARE utilizator-necunoscut"]


def test_account_taken_before_the_engine_starts():
    # The probe's stand-in hangs, which holds the run for 5 seconds right
    # after the drop. (The engine itself cannot run as another user here:
    # bubblewrap needs user namespaces that this machine does not allow.)
    env = {"LD_LIBRARY_PATH": navhost.fake_egl_dir("hanging")}
    with navhost.start(["--utilizator", "nobody"], env=env) as browser:
        browser.wait_for("UTILIZATOR 65534")
        with open("/proc/%d/status" % browser.pid) as status:
            fields = dict(line.split(":", 1) for line in status.read().splitlines())
        assert fields["Uid"].split() == ["65534"] * 4
        assert fields["Gid"].split() == ["65534"] * 4
        assert fields["Groups"].split() == ["65534"]
        assert browser.lines[:1] == ["UTILIZATOR 65534"]


def test_started_hidden_leaves_the_framebuffer_alone(tmp_path):
    from zynsim import fb
    device = fb.Framebuffer(tmp_path, xres=1280, yres=720)
    page = tmp_path / "p.html"
    page.write_text("<body style='background:#00f'>ascuns</body>")
    env = dict(device.env, LD_PRELOAD=device.preload, ZYN_NAV_ZONE="")
    with navhost.start(["--cpu", "--ascuns", "--fb", device.device, "file://%s" % page],
                       env=env) as browser:
        # Frames come and fill the page buffer, but none reaches the screen.
        browser.wait_for_error("ZYN-NAV ZONA 0,0 1280x720 in tampon 1280x720")
        # The heartbeat goes on while hidden.
        browser.wait_for("VIU", timeout=5)
        assert (device.page() == fb.FILL_WORD).all()
        assert browser.end() == 0
    assert (device.page() == fb.FILL_WORD).all()


def test_help_lists_the_options_in_order():
    result = navhost.zynsim.run([navhost.NAVIGATOR, "--help"])
    text = result.stdout.decode()
    assert result.returncode == 0
    assert "[OPTION…] URL" in text
    names = [word.split("=")[0] for line in text.splitlines()
             for word in line.split()[:1] if word.startswith("--") and word != "--help"]
    assert names[names.index("--fb"):] == [
        "--fb", "--captura", "--captura-dupa-ms", "--intrare", "--latime", "--inaltime",
        "--scara", "--marire", "--cpu", "--pictura-cpu", "--efemer", "--date",
        "--certificat-local", "--memorie-mb", "--iesire-dupa-s", "--ascuns", "--numai-gazda",
        "--gazda-certificat", "--font-minim", "--marire-auto", "--oom", "--limba", "--cache",
        "--hbbtv", "--autoplay", "--agent-adaugat", "--agent", "--script", "--utilizator",
        "--chenar", "--chenar-culoare", "--chenar-forma", "--chenar-grosime", "--chenar-puls",
        "--text", "--font", "--hbbtv-js", "--hbbtv-parte", "--marire-la-copiere",
        "--margine-x", "--margine-y", "--dvb-dosar"]
    assert "fara-jit" not in text
    assert "--latime=N" in text and "Latimea paginii in puncte CSS" in text
