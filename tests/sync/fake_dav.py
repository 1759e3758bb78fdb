#!/usr/bin/python3
"""A CalDAV server that answers every request in one chosen wrong way.

Usage: fake_dav.py MODE. Listens on 127.0.0.1 on a free port and prints it.
Modes: 401, 403, 500 (that status for everything), garbage (a 207 that is
not XML), silent (never answers), 412 (an empty calendar that refuses
every write as changed meanwhile), redirect (sends everything to another
host), late (the empty calendar of 412, each answer 2 s late), slow (an
empty calendar that takes every write after 0.3 s; GET /in-flight tells the
most writes it held at once).
"""
import http.server
import sys
import threading
import time

MODE = sys.argv[1]
EMPTY = (b'<?xml version="1.0" encoding="utf-8"?><multistatus xmlns="DAV:"><response>'
         b'<href>/cal/</href><propstat><prop><resourcetype><collection/></resourcetype>'
         b'</prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>')

LOCK = threading.Lock()
writing = 0
most_writing = 0


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        if MODE == "silent":
            time.sleep(3600)
        elif MODE == "late":
            time.sleep(2)
            if self.command == "REPORT":
                self.answer(403)
            else:
                self.answer(207, EMPTY, [("Content-Type", "application/xml")])
        elif MODE == "garbage":
            self.answer(207, b"<multistatus><response><<< not xml at all",
                        [("Content-Type", "application/xml")])
        elif MODE == "redirect":
            self.answer(301, b"", [("Location", "http://elsewhere.invalid" + self.path)])
        elif MODE == "slow":
            if self.command == "PUT":
                global writing, most_writing
                with LOCK:
                    writing += 1
                    most_writing = max(most_writing, writing)
                time.sleep(0.3)
                with LOCK:
                    writing -= 1
                self.answer(201, b"", [("ETag", '"%s"' % abs(hash(self.path)))])
            elif self.command == "GET":
                self.answer(200, str(most_writing).encode())
            elif self.command == "REPORT":
                self.answer(403)  # no sync-collection: the PROPFIND listing
            else:
                self.answer(207, EMPTY, [("Content-Type", "application/xml")])
        elif MODE == "412":
            if self.command in ("PUT", "DELETE"):
                self.answer(412)
            elif self.command == "REPORT":
                self.answer(403)  # no sync-collection: the PROPFIND listing
            else:
                self.answer(207, EMPTY, [("Content-Type", "application/xml")])
        else:
            self.answer(int(MODE))

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_MKCALENDAR = handle_any
    do_OPTIONS = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
