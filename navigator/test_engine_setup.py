"""The web engine as the options set it up, seen from pages served on
127.0.0.1 that report what they find."""

import pytest

import navhost

HOVER_PAGE = """<!doctype html><html><head>
<style>
nav li:hover > ul, .x { display: block; color: red; }
@media screen { a:hover { color: blue; } }
@media print { p { color: green; } }
p { color: black; }
html { scroll-behavior: smooth; }
</style></head><body><nav><ul><li>meniu<ul><li>a</li></ul></li></ul></nav>
<script>
function report() {
    var own = document.getElementById('zyn-meniuri');
    fetch('/raport', {method: 'POST', body: JSON.stringify({
        rules: own ? own.textContent : null,
        scroll: getComputedStyle(document.documentElement).scrollBehavior,
        extra: window.__zynExtra || null})});
}
window.addEventListener('load', function () {
    var late = document.createElement('style');
    late.textContent = 'b:hover { font-weight: 900; }';
    document.head.appendChild(late);
    setTimeout(report, 300);
});
</script></body></html>"""


@pytest.fixture
def server():
    with navhost.PageServer() as server:
        yield server


def report_of(server, args, page, expression=None, **kw):
    """Starts the browser on a page, returns its report and the browser."""
    url = server.page("/p", page if expression is None else navhost.reporting_page(expression))
    with navhost.start(["--cpu"] + args + [url], **kw) as browser:
        report = server.report()
        assert browser.end() == 0
    return report, browser


def test_hover_rules_copied_for_focus_and_smooth_scrolling_off(server):
    report, _ = report_of(server, [], HOVER_PAGE)
    rules = report["rules"]
    assert rules.startswith("nav li:focus-within > ul{display: block; color: red;}"
                            "@media screen{a:focus-within{color: blue;}}")
    # The style element added after the load is rewritten on its own pass.
    assert rules.endswith("b:focus-within{font-weight: 900;}")
    assert "print" not in rules and ".x" not in rules
    assert report["scroll"] == "auto"


def test_hbbtv_mode_has_neither_rewriter_nor_style_sheet(server):
    report, _ = report_of(server, ["--hbbtv"], HOVER_PAGE)
    assert report["rules"] is None
    assert report["scroll"] == "smooth"


def test_user_agent_cleaned_and_languages(server):
    report, _ = report_of(server, ["--agent", "Zyn\tTV\n1.0", "--agent-adaugat",
                                   "HbbTV/1.5.1 (+DRM;\x01Zyn)", "--limba", "ro"],
                          None, "navigator.userAgent")
    assert report == "Zyn TV 1.0 HbbTV/1.5.1 (+DRM; Zyn)"
    page_request = server.requests[0][1]
    assert page_request["User-Agent"] == report
    assert page_request["Accept-Language"] == "ro,en;q=0.90"


def test_appended_agent_follows_the_engine_default(server):
    report, _ = report_of(server, ["--agent-adaugat", "HbbTV/1.5.1", "--limba", ""], None,
                          "navigator.userAgent")
    assert report.startswith("Mozilla/5.0 ") and report.endswith(" HbbTV/1.5.1")
    assert server.requests[0][1]["Accept-Language"] != "ro,en;q=0.90"


def test_page_size_scale_and_zoom(server):
    expression = "[innerWidth, innerHeight, devicePixelRatio]"
    report, _ = report_of(server, ["--latime", "1024", "--inaltime", "600"], None, expression)
    assert report == [1024, 600, 1]
    report, _ = report_of(server, ["--scara", "1.5"], None, expression)
    assert report == [1280, 720, 1.5]
    report, _ = report_of(server, ["--marire", "2"], None, expression)
    assert report == [640, 360, 2]
    # Enlarged while copying: the engine draws at scale 1.
    report, browser = report_of(server, ["--scara", "1.5", "--marire-la-copiere"], None,
                                expression)
    assert report == [1280, 720, 1]
    assert "MARIRE-LA-COPIERE 1.5" in browser.lines


def test_minimum_font_size():
    with navhost.PageServer() as server:
        page = ("<body><span id=s style='font-size:6px'>mic</span><script>onload = () => "
                "fetch('/raport', {method: 'POST', body: JSON.stringify("
                "getComputedStyle(s).fontSize)})</script></body>")
        assert report_of(server, [], page)[0] == "6px"
        assert report_of(server, ["--font-minim", "20"], page)[0] == "20px"


def test_script_option_runs_in_every_document(server, tmp_path):
    script = tmp_path / "harta.js"
    script.write_text("window.__zynExtra = 'harta \u021b';")
    report, browser = report_of(server, ["--script", str(script)], HOVER_PAGE)
    assert report["extra"] == "harta \u021b"
    assert "AVERTISMENT script" not in browser.lines


@pytest.mark.parametrize("content", [b"", b"window.__zynExtra = 1;\xff", b"x" * 524289, None],
                         ids=["empty", "not-utf8", "too-long", "missing"])
def test_unusable_script_is_left_out(server, tmp_path, content):
    script = tmp_path / "harta.js"
    if content is not None:
        script.write_bytes(content)
    report, browser = report_of(server, ["--script", str(script)], HOVER_PAGE)
    assert report["extra"] is None
    assert browser.lines.index("AVERTISMENT script") < browser.lines.index("PORNIT")


def cookie_page(server):
    return server.page("/p", navhost.reporting_page("document.cookie"),
                       headers=[("Set-Cookie", "zyn=1; Max-Age=3600")])


def test_profile_folder_keeps_cookies_and_ephemeral_keeps_nothing(server, tmp_path):
    profile = tmp_path / "profil"
    profile.mkdir()
    url = cookie_page(server)
    with navhost.start(["--cpu", "--date", str(profile), url]) as browser:
        assert server.report() == "zyn=1"
        assert browser.end() == 0
    assert (profile / "cookies.sqlite").exists()

    # A second run on the same profile sends the kept cookie.
    server.requests.clear()
    with navhost.start(["--cpu", "--date", str(profile), server.url("/p")]) as browser:
        server.report()
        assert browser.end() == 0
    assert server.requests[0][1].get("Cookie") == "zyn=1"

    ephemeral = tmp_path / "efemer"
    ephemeral.mkdir()
    with navhost.start(["--cpu", "--efemer", "--date", str(ephemeral), url]) as browser:
        assert server.report() == "zyn=1"
        assert browser.end() == 0
    assert list(ephemeral.iterdir()) == []
