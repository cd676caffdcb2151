"""What the loopback HTTP peers of the interop tests share: a short text/plain reply, request
logging turned off, and serving on 127.0.0.1 at a free port (printed on stdout once it
listens) until stdin closes.
"""
import http.server
import sys
import threading


class QuietHandler:
    """Mixed into a request handler: the test reads the replies, not a log on stderr."""

    def log_message(self, *args):
        pass


def send_text(handler, text):
    """Answers 200 with `text` (str or bytes) as text/plain and its Content-Length."""
    body = text.encode() if isinstance(text, str) else text
    handler.send_response(200)
    handler.send_header("Content-Type", "text/plain")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def serve(handler, server_class=http.server.ThreadingHTTPServer):
    """Listens on 127.0.0.1 at a free port, prints it, and serves until stdin closes."""
    server = server_class(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()
