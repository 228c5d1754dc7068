"""HbbTV mode: the page's script errors on standard error, as the page
script reports them from the real engine, cleaned and within their limits."""

import re
import time

import navhost

PREFIX = "zyn-navigator: pagina: "

PAGE = """<!doctype html><html><head>
<script src="/lipsa/script.js?token=secret#x"></script>
<link rel="stylesheet" href="/lipsa/foaie.css">
</head><body><img src="/lipsa/imagine.png">
<script>
Promise.reject(new Error("respins la http://exemplu.ro/cale?cheie=1 acum"));
Promise.reject("motiv simplu");
console.error("unu", "https://a.b/c d", 3, "rand\\nnou\\tcu tab");
console.error("%s");
setTimeout(function () { nuExista(); }, 0);
setTimeout(function () { throw new Error("lung " + "x".repeat(300)); }, 0);
setTimeout(function () { fetch("/raport", {method: "POST", body: "1"}); }, 500);
</script></body></html>"""


def page_errors(browser):
    return [line[len(PREFIX):] for line in browser.errors if line.startswith(PREFIX)]


def test_page_errors_written_cleaned():
    with navhost.PageServer() as server:
        url = server.page("/erori", PAGE)
        with navhost.start(["--cpu", "--hbbtv", url]) as browser:
            server.report(30)
            deadline = time.monotonic() + 20
            while len(page_errors(browser)) < 8 and time.monotonic() < deadline:
                time.sleep(0.1)
            assert browser.end() == 0
    errors = page_errors(browser)
    assert "scriptul nu s-a incarcat: script.js" in errors
    assert "foaia de stil nu s-a incarcat: foaie.css" in errors
    # Images post nothing.
    assert not any("imagine" in line for line in errors)
    assert "promisiune respinsa: respins la <adresa> acum" in errors
    assert "promisiune respinsa: motiv simplu" in errors
    assert "console.error: unu <adresa> d 3 rand nou cu tab" in errors
    assert "console.error: %s" in errors
    # The short name of the page's address, its line and column.
    assert any(re.fullmatch(r"eroare: ReferenceError: .*nuExista \(erori:10:[0-9]+\)", line)
               for line in errors), repr(errors)
    # The whole line is cut to 200 characters.
    long_line = next(line for line in errors if "lung" in line)
    assert long_line == "eroare: Error: lung " + "x" * 180
    # Nothing of an address's query reaches the log.
    assert not any("secret" in line or "cheie" in line for line in browser.errors)


def test_browser_mode_has_no_page_error_lines():
    with navhost.PageServer() as server:
        url = server.page("/erori", PAGE)
        with navhost.start(["--cpu", url]) as browser:
            server.report(30)
            time.sleep(0.5)
            assert browser.end() == 0
    assert page_errors(browser) == []


def test_at_most_a_hundred_a_second():
    with navhost.PageServer() as server:
        # 150 at once; the page script itself posts at most 200 a document.
        url = server.page("/multe", "<body><script>for (var i = 0; i < 150; i++) "
                          "console.error('eroarea ' + i);"
                          "fetch('/raport', {method: 'POST', body: '1'});</script></body>")
        with navhost.start(["--cpu", "--hbbtv", url]) as browser:
            server.report(30)
            browser.wait_for_error(PREFIX + "console.error: eroarea 99")
            time.sleep(1)
            assert browser.end() == 0
    errors = page_errors(browser)
    assert errors == ["console.error: eroarea %d" % i for i in range(100)]
