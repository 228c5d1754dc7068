"""The drawing-mode decision and the environment the engine gets: the EGL
probe against stand-in EGL libraries loaded from the start of the process,
and the variables read from the web process itself."""

import time

import pytest

import navhost

JIT_ON = {"JSC_useJIT": "1", "JSC_useRegExpJIT": "1", "JSC_useFTLJIT": "0",
          "JSC_useDFGJIT": "0", "JSC_jitMemoryReservationSize": "8388608"}
MODE_VARIABLES = ("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WPE_DISABLE_HARDWARE_ACCELERATION",
                  "WEBKIT_SKIA_CPU_PAINTING_THREADS")


def engine_variables(environment):
    return {name: value for name, value in environment.items()
            if name.startswith("JSC_") or name in MODE_VARIABLES}


def run_with_egl(variant, args=(), page=None):
    """Starts with that stand-in libEGL, waits for the first frame of a page
    (the web process still draws), ends the run; returns the browser."""
    env = {"LD_LIBRARY_PATH": navhost.fake_egl_dir(variant), "ZYN_NAV_ZONE": ""}
    browser = navhost.start(list(args) + [page or "about:blank"], env=env)
    try:
        browser.wait_for("PORNIT", timeout=30)
        browser.wait_for_error("ZYN-NAV ZONA 0,0 1280x720 in tampon 1280x720")
        assert browser.end() == 0
    finally:
        browser.kill()
    return browser


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    path = tmp_path_factory.mktemp("pagina") / "p.html"
    path.write_text("<body style='background:#2050a0'><h1>Zyn</h1></body>")
    return "file://%s" % path


@pytest.mark.parametrize("variant, lines", [
    ("working", ["DESEN gl", "PORNIT", "OPRIT"]),
    ("failing", ["REZERVA procesor fara-ecran-EGL", "DESEN procesor", "PRIORITATE 10",
                 "PORNIT", "OPRIT"]),
    ("crashing", ["REZERVA procesor EGL-cazut", "DESEN procesor", "PRIORITATE 10", "PORNIT",
                  "OPRIT"]),
])
def test_probe_outcomes(variant, lines, page):
    browser = run_with_egl(variant, page=page)
    assert navhost.without_page_reports(browser.lines) == lines
    # Nothing the probe child or the library said reaches the host protocol.
    assert all(line.startswith(navhost.PREFIX) for line in browser.raw_output)
    assert not any("fake libEGL" in line for line in browser.errors)


def test_hung_probe_falls_back_after_five_seconds(page):
    started = time.monotonic()
    browser = run_with_egl("hanging", page=page)
    assert browser.lines[:3] == ["REZERVA procesor EGL-blocat", "DESEN procesor",
                                 "PRIORITATE 10"]
    assert 4.9 < browser.times[0] < 8
    assert time.monotonic() - started < 20


def test_processor_drawing_given_runs_no_probe(page):
    # The hanging stand-in would cost five seconds if a probe ran.
    browser = run_with_egl("hanging", ["--cpu"], page=page)
    assert navhost.without_page_reports(browser.lines) == ["DESEN procesor", "PRIORITATE 10",
                                                         "PORNIT", "OPRIT"]
    assert browser.times[0] < 4


def test_processor_painting_with_working_egl(page):
    browser = run_with_egl("working", ["--pictura-cpu"], page=page)
    assert navhost.without_page_reports(browser.lines) == [
        "DESEN pictura-procesor compunere-gl", "PORNIT", "OPRIT"]


def test_failed_probe_overrides_processor_painting(page):
    browser = run_with_egl("failing", ["--pictura-cpu"], page=page)
    assert browser.lines[:2] == ["REZERVA procesor fara-ecran-EGL", "DESEN procesor"]


@pytest.mark.parametrize("args, env, expected", [
    # Accelerated drawing (the real EGL here works): JIT switches only.
    ([], {"JSC_useFTLJIT": "1", "WEBKIT_SKIA_CPU_PAINTING_THREADS": "3"},
     dict(JIT_ON, WEBKIT_SKIA_CPU_PAINTING_THREADS="3")),
    (["--pictura-cpu"], {}, dict(JIT_ON, WEBKIT_SKIA_ENABLE_CPU_RENDERING="1")),
    (["--cpu"], {}, dict(JIT_ON, WEBKIT_SKIA_ENABLE_CPU_RENDERING="1",
                         WPE_DISABLE_HARDWARE_ACCELERATION="1",
                         WEBKIT_SKIA_CPU_PAINTING_THREADS="1")),
    # A painting-thread count the caller chose stays.
    (["--cpu"], {"WEBKIT_SKIA_CPU_PAINTING_THREADS": "2"},
     dict(JIT_ON, WEBKIT_SKIA_ENABLE_CPU_RENDERING="1", WPE_DISABLE_HARDWARE_ACCELERATION="1",
          WEBKIT_SKIA_CPU_PAINTING_THREADS="2")),
    # HbbTV mode paints with the engine's own thread count.
    (["--cpu", "--hbbtv"], {}, dict(JIT_ON, WEBKIT_SKIA_ENABLE_CPU_RENDERING="1",
                                    WPE_DISABLE_HARDWARE_ACCELERATION="1")),
    (["--cpu", "--fara-jit"], {"JSC_useJIT": "1"},
     dict(JIT_ON, JSC_useJIT="0", JSC_useRegExpJIT="0", WEBKIT_SKIA_ENABLE_CPU_RENDERING="1",
          WPE_DISABLE_HARDWARE_ACCELERATION="1", WEBKIT_SKIA_CPU_PAINTING_THREADS="1")),
    # "JSC_useJIT" from the caller, "false" in any case, works like --fara-jit.
    (["--cpu"], {"JSC_useJIT": "FALSE"},
     dict(JIT_ON, JSC_useJIT="0", JSC_useRegExpJIT="0", WEBKIT_SKIA_ENABLE_CPU_RENDERING="1",
          WPE_DISABLE_HARDWARE_ACCELERATION="1", WEBKIT_SKIA_CPU_PAINTING_THREADS="1")),
    # Inherited values are overwritten.
    ([], {"JSC_useJIT": "1", "JSC_jitMemoryReservationSize": "1",
          "WEBKIT_SKIA_ENABLE_CPU_RENDERING": None, "WPE_DISABLE_HARDWARE_ACCELERATION": None},
     JIT_ON),
])
def test_environment_of_the_web_process(args, env, expected, page):
    clean = {name: None for name in MODE_VARIABLES}
    clean.update({name: None for name in JIT_ON})
    clean.update(env)
    with navhost.start(args + [page], env=clean) as browser:
        assert engine_variables(browser.engine_environment()) == expected
        assert browser.end() == 0


@pytest.mark.parametrize("args, line", [
    (["--cpu", "--scara", "1.5"], "MARIRE-LA-COPIERE 1.5"),
    (["--hbbtv", "--scara", "1.5"], "MARIRE-LA-COPIERE 1.5"),
    (["--scara", "1.5"], "AVERTISMENT marire-la-copiere-nefolosita"),
    (["--cpu", "--scara", "1.5", "--latime", "1282", "--inaltime", "721"],
     "AVERTISMENT marire-la-copiere-nefolosita"),
    (["--cpu", "--scara", "2"], "AVERTISMENT marire-la-copiere-nefolosita"),
])
def test_copy_upscale_decision(args, line):
    status, lines, _ = navhost.run(args + ["--marire-la-copiere"])
    assert status == 0
    assert line in lines
    assert lines.index(line) == lines.index("PORNIT") - 1
