"""A small HTTP server on 127.0.0.1 that reads the announced Content-Length of a posted body,
parses it as form data with cgi.FieldStorage and answers, as text/plain, one line per field
(name, file name, bytes in hex). It prints its port on stdout once it listens and serves
until stdin closes.
"""
import cgi
import http.server
import io
import warnings

from loopback_http import QuietHandler, send_text, serve

warnings.simplefilter("ignore", DeprecationWarning)


def text(value):
    return "-" if value is None else value.encode("latin-1", "replace").hex() or "-"


class Handler(QuietHandler, http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        environ = {
            "REQUEST_METHOD": "POST",
            "CONTENT_TYPE": self.headers["Content-Type"],
            "CONTENT_LENGTH": self.headers["Content-Length"],
        }
        # Exactly the announced body, as a CGI gateway hands it to its script.
        body = self.rfile.read(int(self.headers["Content-Length"]))
        form = cgi.FieldStorage(fp=io.BytesIO(body), environ=environ,
                                keep_blank_values=True, encoding="latin-1")
        lines = []
        for item in form.list:
            items = item.list if item.list else [item]
            kind = "list" if item.list else "field"
            for inner in items:
                data = inner.value
                if isinstance(data, str):  # fields without a file name come as text
                    data = data.encode("latin-1")
                lines.append("%s %s %s %s" % (kind, text(item.name), text(inner.filename),
                                              data.hex() or "-"))
        send_text(self, "\n".join(lines) + "\n")


serve(Handler, http.server.HTTPServer)
