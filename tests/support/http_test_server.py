#!/usr/bin/env python3
"""A small HTTP/1.1 server on 127.0.0.1 for the connection tests.

Usage: http_test_server.py [--tls CERT KEY]
Binds a free port, prints it on one line, then serves until killed.

Paths (any method; the request body is read by Content-Length):
  /echo      200, the body echoed; headers tell what the server saw:
             X-Seq (request number), X-Active (requests being served at once),
             X-Peer (client port: the same for requests on one connection),
             X-Query (the query text), X-Via (the request's Via header, set by proxies),
             X-Method, X-Names (the request's header names, sorted, comma-separated). A query "ID=NEW" gets the cookie "ID=<new id>; path=/".
  /status    status code from the query "code", body "status".
  /close     closes the connection without answering.
  /hang      never answers (until the client goes).
  /big       a body of "size" bytes (query) of "x".
  /bye       200 with "Connection: close": the server closes after answering.
  /fields    200 with "n" (query) extra header fields.
"""
import itertools
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

counter = itertools.count(1)
sessions = itertools.count(1)
active = 0
lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        global active
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        url = urlsplit(self.path)
        query = parse_qs(url.query)
        with lock:
            active += 1
            now_active = active
        try:
            if url.path == "/close":
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if url.path == "/hang":
                while True:
                    time.sleep(0.05)
                    try:
                        if self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                            return  # the client went away
                    except (BlockingIOError, ssl.SSLWantReadError):
                        pass
                    except OSError:
                        return
            code, extra = 200, []
            if url.path == "/status":
                code = int(query.get("code", ["200"])[0])
                body = b"status"
            elif url.path == "/big":
                body = b"x" * int(query.get("size", ["0"])[0])
            elif url.path == "/fields":
                extra += [("X-F%d" % i, "v") for i in range(int(query.get("n", ["0"])[0]))]
            elif url.path == "/bye":
                extra.append(("Connection", "close"))
                self.close_connection = True
            if query.get("ID") == ["NEW"]:
                extra.append(("Set-Cookie", "ID=s%d; path=/" % next(sessions)))
            self.send_response(code)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("X-Seq", str(next(counter)))
            self.send_header("X-Active", str(now_active))
            self.send_header("X-Peer", str(self.client_address[1]))
            self.send_header("X-Query", url.query)
            self.send_header("X-Via", self.headers.get("Via", ""))
            self.send_header("X-Method", self.command)
            self.send_header("X-Names", ",".join(sorted(self.headers.keys())))
            for k, v in extra:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)
        finally:
            with lock:
                active -= 1

    do_GET = do_POST = do_PUT = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
