"""The browser's page policies against the real engine: the navigation
allow-list, new windows opened in place, the local server's self-signed
certificate, and permission requests."""

import shutil
import subprocess

import pytest

import navhost


def load(browser, address):
    """Loads an address by the host's command and waits for its end."""
    seen = browser.command("url " + address)
    browser.wait_for("INCARCARE", timeout=30, after=seen)
    return browser.wait_for("INCARCAT", timeout=30, after=seen)


def test_allow_list(tmp_path):
    with navhost.PageServer() as server:
        port = server.httpd.server_address[1]
        home = server.page("/acasa", "<body>acasa</body>")
        other = server.page("/alta", "<body>alta</body>")
        with navhost.start(["--cpu", "--numai-gazda", "127.0.0.1:%d" % port, home]) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=30)
            for address in ["https://127.0.0.1/acasa",           # port 443
                            "http://127.0.0.1/acasa",            # port 80
                            "http://127.0.0.1:%d/acasa" % (port + 1),
                            "http://localhost:%d/acasa" % port,
                            "dvb://1.2.3/index.html",
                            "data:text/html,<p>x</p>",
                            "file://%s" % (tmp_path / "x.html")]:
                seen = browser.command("url " + address)
                blocked = browser.wait_for("BLOCAT", timeout=30, after=seen)
                assert "INCARCARE" not in browser.lines[seen:blocked], address
                # The page stays.
                assert browser.current_address() == home, address
            # Capitals in the scheme and host, and "about:" addresses, pass.
            load(browser, "HTTP://127.0.0.1:%d/alta" % port)
            assert browser.current_address() == other
            load(browser, "about:blank")
            assert browser.current_address() == "about:blank"
            assert browser.end() == 0
    assert [path for path, _ in server.requests] == ["/acasa", "/alta"]
    assert not any(l.startswith("EROARE-INCARCARE") for l in browser.lines)


def click_link(browser):
    # Run through the engine's interface, the click counts as the user's:
    # a page's own script may not open a window.
    navhost.call_in_browser(browser, "run_page_script(\"document.getElementById('l').click()\", 0, 0)")


@pytest.mark.parametrize("allow_list", [False, True])
def test_link_to_a_new_window_opens_in_place(allow_list):
    with navhost.PageServer() as server:
        port = server.httpd.server_address[1]
        target = server.page("/fereastra", "<body>fereastra noua</body>")
        home = server.page("/acasa", "<body><a id='l' href='/fereastra' target='_blank'>x</a>")
        args = ["--numai-gazda", "127.0.0.1:%d" % port] if allow_list else []
        with navhost.start(["--cpu"] + args + [home]) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=30)
            seen = len(browser.lines)
            click_link(browser)
            browser.wait_for("INCARCAT", timeout=30, after=seen)
            assert browser.current_address() == target
            assert browser.end() == 0
    assert "BLOCAT" not in browser.lines


def test_link_outside_the_allow_list_is_blocked():
    with navhost.PageServer() as server:
        port = server.httpd.server_address[1]
        home = server.page("/acasa", "<body><a id='l' href='http://127.0.0.1:%d/' "
                           "target='_blank'>x</a></body>" % (port + 1))
        with navhost.start(["--cpu", "--numai-gazda", "127.0.0.1:%d" % port, home]) as browser:
            browser.wait_for("PRIMA-PAGINA", timeout=30)
            seen = len(browser.lines)
            click_link(browser)
            browser.wait_for("BLOCAT", timeout=30, after=seen)
            assert browser.current_address() == home
            assert browser.end() == 0


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A self-signed certificate for 127.0.0.1 and localhost, made here."""
    openssl = shutil.which("openssl")
    if not openssl:
        pytest.skip("no openssl to make a certificate")
    folder = tmp_path_factory.mktemp("certificat")
    key, cert = folder / "cheie.pem", folder / "certificat.pem"
    subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    return cert, key


@pytest.mark.parametrize("host, options, accepted", [
    ("127.0.0.1", lambda port: ["--certificat-local", str(port)], True),
    ("localhost", lambda port: ["--certificat-local", str(port)], False),
    ("127.0.0.1", lambda port: ["--certificat-local", str(port + 1)], False),
    ("127.0.0.1", lambda port: [], False),
    ("localhost", lambda port: ["--certificat-local", str(port), "--gazda-certificat",
                                "localhost"], True),
])
def test_local_certificate(certificate, host, options, accepted):
    # An HTTPS server with the self-signed certificate.
    with navhost.PageServer(certificate) as server:
        port = server.httpd.server_address[1]
        address = server.page("/", "<body>sigur</body>").replace("127.0.0.1", host)
        with navhost.start(["--cpu"] + options(port) + [address]) as browser:
            if accepted:
                browser.wait_for("PRIMA-PAGINA", timeout=30)
            else:
                browser.wait_for("INCARCAT", timeout=30)
            assert browser.end() == 0
    lines = browser.lines
    if accepted:
        assert "CERTIFICAT-LOCAL primit" in lines
        assert "EROARE certificat" not in lines
        assert lines.index("CERTIFICAT-LOCAL primit") < lines.index("PRIMA-PAGINA")
        assert len(server.requests) >= 1
    else:
        assert "EROARE certificat" in lines
        assert "CERTIFICAT-LOCAL primit" not in lines
        assert server.requests == []


def test_permission_requests_other_than_media_keys_keep_the_engine_answer():
    # This engine is built without encrypted media, so no media-key-system
    # request can be made here; a notification request shows that other
    # kinds are left to the engine, which refuses them.
    with navhost.PageServer() as server:
        url = server.page("/p", "<body><script>Notification.requestPermission().then("
                          "function (answer) { fetch('/raport', {method: 'POST', "
                          "body: JSON.stringify(answer)}); });</script></body>")
        with navhost.start(["--cpu", url]) as browser:
            assert server.report(30) == "denied"
            assert browser.end() == 0
    assert not any(l.startswith("PERMISIUNE") for l in browser.lines)
