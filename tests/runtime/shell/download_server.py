#!/usr/bin/python3
"""A loopback HTTP server for the download tests.

Usage: download_server.py FOLDER

Binds 127.0.0.1 on a free port and writes the port to FOLDER/port. Every request is
appended to FOLDER/requests.txt as lines "METHOD <verb>", "TARGET <target>", "HEADER
<name>: <value>" for each header, "BODY <hex>" and "END". Files are served from
FOLDER/files. The slow answer sends half its body, creates FOLDER/half and waits for
FOLDER/release before it sends the rest; the stalled answer sends its headers, creates
FOLDER/headers and waits for FOLDER/release. The server ends by itself once FOLDER is gone
(the test removes it: under Wine ending the test's child does not end this host program),
and after five minutes at the latest.
"""
import http.server
import os
import sys
import threading
import time

folder = sys.argv[1]
files = os.path.join(folder, "files")
record_lock = threading.Lock()
SLOW_SIZE = 200000


class Handler(http.server.BaseHTTPRequestHandler):
    # One request per connection: the answer ends when the connection closes.
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self, body):
        lines = ["METHOD " + self.command, "TARGET " + self.path]
        lines += ["HEADER %s: %s" % (k, v) for k, v in self.headers.items()]
        lines += ["BODY " + body.hex(), "END"]
        with record_lock, open(os.path.join(folder, "requests.txt"), "a", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    def answer(self, status, body, length=None):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except OSError:
            pass

    def do_POST(self):
        size = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(size)
        self.record(body)
        self.answer(200, b"posted", 6)

    def do_GET(self):
        self.record(b"")
        # A request through a proxy names the whole URL.
        path = self.path.split("://", 1)[1].split("/", 1)[1] if "://" in self.path else self.path[1:]
        path = path.split("?", 1)[0]
        kind, _, name = path.partition("/")
        if kind == "files":
            with open(os.path.join(files, name), "rb") as f:
                data = f.read()
            self.answer(200, data, len(data))
        elif kind == "nolength":
            with open(os.path.join(files, name), "rb") as f:
                self.answer(200, f.read())
        elif kind == "index":
            self.answer(200, b"index page", 10)
        elif kind == "longer":
            self.answer(200, b"0123456789" * 4, 10)
        elif kind == "short":
            # The connection closes after ten of the twenty announced bytes.
            self.answer(200, b"0123456789", 20)
        elif kind == "moved":
            self.send_response(302)
            self.send_header("Location", "/files/" + name)
            self.send_header("Content-Length", "5")
            self.end_headers()
            self.wfile.write(b"moved")
        elif kind == "headers":
            # The connection closes after the headers, before any of the twenty announced bytes.
            self.answer(200, b"", 20)
        elif kind == "stalled":
            self.stalled()
        elif kind == "huge":
            self.answer(200, b"0123456789", 3000000000)
        elif kind == "negative":
            self.answer(200, b"0123456789", -5)
        elif kind == "big":
            self.answer(200, b"x" * 100000)
        elif kind == "slow":
            self.slow()
        else:
            self.answer(404, b"not here", 8)

    def slow(self):
        self.send_response(200)
        self.send_header("Content-Length", str(SLOW_SIZE))
        self.end_headers()
        try:
            self.wfile.write(b"s" * (SLOW_SIZE // 2))
            self.wfile.flush()
        except OSError:
            return
        open(os.path.join(folder, "half"), "w").close()
        release = os.path.join(folder, "release")
        for _ in range(30000):
            if os.path.exists(release):
                break
            time.sleep(0.01)
        try:
            self.wfile.write(b"s" * (SLOW_SIZE - SLOW_SIZE // 2))
        except OSError:
            pass


    def stalled(self):
        # The headers, then nothing until the test releases the answer.
        self.send_response(200)
        self.send_header("Content-Length", "20")
        self.end_headers()
        try:
            self.wfile.flush()
        except OSError:
            return
        open(os.path.join(folder, "headers"), "w").close()
        release = os.path.join(folder, "release")
        for _ in range(30000):
            if os.path.exists(release):
                break
            time.sleep(0.01)


def end_with_folder():
    while os.path.isdir(folder):
        time.sleep(0.1)
    os._exit(0)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port_file = os.path.join(folder, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    threading.Timer(300, lambda: os._exit(0)).start()
    threading.Thread(target=end_with_folder, daemon=True).start()
    server.serve_forever()


main()
