"""The browser with a screen and a remote control at once: the framebuffer
and evdev stand-ins preloaded together, in either order, and a key of the
remote seen on the screen."""

import pytest

import navhost
import zynsim
from test_overlays import (BACKGROUND, DARK_OUTLINE, ELEMENT, STEADY, YELLOW, Run, element, page,
                           ring_is, shows_frame)
from zynsim import evdev

KEY_TAB = 15


@pytest.mark.parametrize("remote_first", [False, True], ids=["screen-first", "remote-first"])
def test_tab_on_the_remote_moves_the_border(tmp_path, remote_first):
    a, b = (100, 100, 200, 50), (500, 300, 120, 80)
    body = page(element("button", "a", *a, extra="autofocus") + element("div", "b", *b))
    screen_library = zynsim.sim_library("zyn-sim-fb")
    with evdev.EvdevSim(tmp_path) as remotes, navhost.PageServer() as server:
        remote = remotes.device()
        libraries = [remotes.preload, screen_library] if remote_first else \
            [screen_library, remotes.preload]
        # Run gives the browser the screen's environment; env adds the
        # remote's on top of it.
        wrapper = ["env", "LD_PRELOAD=" + " ".join(libraries)] + \
            ["%s=%s" % setting for setting in remotes.env.items()]
        run = Run(tmp_path, server, body, STEADY + ["--intrare", remote.path], wrapper=wrapper)
        try:
            run.wait(shows_frame(a, YELLOW, DARK_OUTLINE), "the border around a")
            remote.stroke(KEY_TAB)
            run.wait(lambda s: shows_frame(b, YELLOW, DARK_OUTLINE)(s) and
                     ring_is(s, a, BACKGROUND) and
                     (s[a[1]:a[1] + a[3], a[0]:a[0] + a[2]] == ELEMENT).all(),
                     "the border around b and none around a")
            assert run.script("document.activeElement.id") == "b"
            assert ["grab", remote.path, "1", "0"] in remotes.log("grab")
            run.end()
        finally:
            run.browser.kill()
