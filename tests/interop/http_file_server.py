# A real HTTP peer for the exchange tests: Python's http.server serving a folder (GET, HEAD,
# with HTTP/1.1 keep-alive when asked) and answering POST with the length and SHA-256 of the
# body it read. Prints its port, then serves until stdin closes.
import hashlib
import http.server
import sys

from loopback_http import QuietHandler, send_text, serve


class Handler(QuietHandler, http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        send_text(self, "%d %s" % (len(body), hashlib.sha256(body).hexdigest()))


folder = sys.argv[1]
serve(lambda *a, **k: Handler(*a, directory=folder, **k))
