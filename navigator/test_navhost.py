"""The page server's own rules, without a browser."""

import socket

import navhost


def post(server, body, declared):
    """Sends a report whose Content-Length says `declared` bytes but which
    holds `body`, then closes the connection as a page navigated away does."""
    port = server.httpd.server_address[1]
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(b"POST /raport HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           b"Content-Length: %d\r\n\r\n%s" % (declared, body))
        connection.shutdown(socket.SHUT_WR)
        connection.recv(1024)


def test_cut_off_and_empty_reports_are_dropped(capfd):
    with navhost.PageServer() as server:
        post(server, b"[1, 2", 12)
        post(server, b"", 0)
        post(server, b"", 5)
        post(server, b"[1, 2]", 6)
        assert server.report(5) == [1, 2]
        assert server.reports.empty()
    errors = capfd.readouterr().err
    for got, declared in [(5, 12), (0, 0), (0, 5)]:
        assert "report to /raport dropped, %d of %d bytes" % (got, declared) in errors
