#!/usr/bin/env python3
"""A small web site for the update tests.

update_server.py <root folder> <port file>

Serves the files under <root folder> on 127.0.0.1 (a free port, written to
<port file>). <root>/behaviour.json, read at each request, can change the
answer for a path:
  {"/path": {"status": 404, "length": "abc" | null, "stall_after": 1000,
             "redirect": "http://elsewhere/", "headers": {"Name": "value"},
             "gzip": true, "drip": 0.2}}
"length" replaces the Content-Length header (null leaves it out);
"stall_after" sends that many bytes and then nothing more; "headers" are
added to the answer; "gzip" encodes the body when the request accepts gzip;
"drip" sends the body one byte at a time, that many seconds apart. Every
request is appended to <root>/requests.log as one JSON line with its path,
the credential headers it carried and the encodings it accepted.
"""
import gzip
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?")[0]
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(json.dumps({
                "path": path,
                "authorization": self.headers.get("Authorization"),
                "proxy_authorization": self.headers.get("Proxy-Authorization"),
                "accept_encoding": self.headers.get("Accept-Encoding"),
            }) + "\n")
        try:
            with open(os.path.join(ROOT, "behaviour.json")) as f:
                rule = json.load(f).get(path, {})
        except (OSError, ValueError):
            rule = {}

        if "redirect" in rule:
            self.send_response(302)
            self.send_header("Location", rule["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        local = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if "status" not in rule and (not local.startswith(ROOT) or not os.path.isfile(local)):
            rule = {"status": 404}
        if rule.get("status", 200) != 200:
            body = b"<html><body><h1>404 Not Found</h1></body></html>"
            self.send_response(rule["status"])
        else:
            with open(local, "rb") as f:
                body = f.read()
            self.send_response(200)
        accepted = self.headers.get("Accept-Encoding") or ""
        if rule.get("gzip") and "gzip" in accepted:
            body = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, value)
        length = rule.get("length", str(len(body)))
        if length is not None:
            self.send_header("Content-Length", length)
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        if "stall_after" in rule:
            self.wfile.write(body[: rule["stall_after"]])
            self.wfile.flush()
            time.sleep(60)
            return
        if "drip" in rule:
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(rule["drip"])
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def watch_parent(parent):
    # The test that started us may die without stopping us: leave with it.
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


threading.Thread(target=watch_parent, args=(os.getppid(),), daemon=True).start()
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
