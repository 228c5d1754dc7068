"""The web process's memory limit: a page past it ends the run with
"EROARE memorie" and status 3. The engine checks its memory every 30
seconds, so this test takes about that long."""

import navhost


def test_page_past_the_memory_limit_ends_the_run():
    with navhost.PageServer() as server:
        # About 320 MB, written so that it is really held.
        url = server.page("/mare", "<body><script>"
                          "var held = new Float64Array(40 << 20); held.fill(1.5);"
                          "fetch('/raport', {method: 'POST', body: '1'});"
                          "</script></body>")
        with navhost.start(["--cpu", "--memorie-mb", "100", url]) as browser:
            server.report()
            browser.wait_for("EROARE memorie", timeout=60)
            assert browser.finish() == 3
        assert navhost.without_page_reports(browser.lines)[-2:] == ["EROARE memorie", "OPRIT"]

