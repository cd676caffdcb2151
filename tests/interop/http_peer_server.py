#!/usr/bin/python3
"""Python's http.server as the HTTP client's peer, on 127.0.0.1 (a free port, printed on stdout
once it listens); it serves until stdin closes.

Usage: http_peer_server.py FOLDER
  GET and HEAD /files/NAME  FOLDER/NAME, with its Content-Length (SimpleHTTPRequestHandler)
  GET /stream?n=N           N bytes (pattern "0123456789"), no Content-Length: read until close
  GET /redirect?to=PATH     302 to PATH
  POST /store               reads exactly the announced body; a multipart/form-data body is
                            parsed with cgi.FieldStorage and each part written to
                            FOLDER/posted-NAME; any other body to FOLDER/posted-body. Answers
                            one line per part: "NAME SIZE".
"""
import cgi
import http.server
import os
import sys
import urllib.parse
import warnings

from loopback_http import QuietHandler, send_text, serve

warnings.simplefilter("ignore", DeprecationWarning)
FOLDER = sys.argv[1]


class Handler(QuietHandler, http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=FOLDER, **kwargs)

    def translate_path(self, path):
        # Only /files/ maps to the folder.
        path = urllib.parse.urlsplit(path).path
        if not path.startswith("/files/"):
            return os.path.join(FOLDER, "no-such-file")
        return os.path.join(FOLDER, os.path.basename(path))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/stream":
            n = int(query.get("n", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            chunk = b"0123456789" * 6554
            while n > 0:
                self.wfile.write(chunk[:n])
                n -= min(n, len(chunk))
            self.close_connection = True
            return
        if url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", query["to"][0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def do_POST(self):
        length = int(self.headers["Content-Length"])
        kind = self.headers.get("Content-Type", "")
        lines = []
        if kind.startswith("multipart/form-data"):
            environ = {"REQUEST_METHOD": "POST", "CONTENT_TYPE": kind,
                       "CONTENT_LENGTH": str(length)}
            form = cgi.FieldStorage(fp=self.rfile, environ=environ, keep_blank_values=True,
                                    encoding="latin-1")
            for item in form.list:
                data = item.file.read() if item.filename else item.value
                if isinstance(data, str):
                    data = data.encode("latin-1")
                with open(os.path.join(FOLDER, "posted-" + item.name), "wb") as out:
                    out.write(data)
                lines.append("%s %d" % (item.name, len(data)))
        else:
            left = length
            with open(os.path.join(FOLDER, "posted-body"), "wb") as out:
                while left > 0:
                    data = self.rfile.read(min(left, 1 << 20))
                    if not data:
                        break
                    out.write(data)
                    left -= len(data)
            lines.append("body %d" % (length - left))
        send_text(self, "\n".join(lines) + "\n")


serve(Handler)
