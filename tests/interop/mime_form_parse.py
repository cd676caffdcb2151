"""Parses an HTTP message (header block and body) read on stdin with an independent parser and
prints one line per form field: parser, name, file name and the field's bytes in hex.

Usage: mime_form_parse.py email|cgi
"""
import io
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)


def hexof(data):
    if isinstance(data, str):  # cgi hands out fields without a file name as text
        data = data.encode("latin-1")
    return data.hex() if data else "-"


def text(value):
    return "-" if value is None else value.encode("latin-1", "replace").hex() or "-"


def by_email(message):
    import email.parser
    import email.policy

    msg = email.parser.BytesParser(policy=email.policy.compat32).parsebytes(message)
    if not msg.is_multipart():
        raise SystemExit("not multipart: " + msg.get_content_type())
    for part in msg.get_payload():
        if part.is_multipart():
            name = part.get_param("name", header="content-disposition")
            for inner in part.get_payload():
                print("list", text(name), text(inner.get_filename()),
                      hexof(inner.get_payload(decode=True)))
            continue
        name = part.get_param("name", header="content-disposition")
        print("field", text(name), text(part.get_filename()), hexof(part.get_payload(decode=True)))


def by_cgi(message):
    import cgi
    import email.parser

    head, _, body = message.partition(b"\r\n\r\n")
    headers = email.parser.BytesParser().parsebytes(head + b"\r\n\r\n", headersonly=True)
    environ = {
        "REQUEST_METHOD": "POST",
        "CONTENT_TYPE": headers["Content-Type"],
        "CONTENT_LENGTH": headers["Content-Length"],
    }
    form = cgi.FieldStorage(fp=io.BytesIO(body), environ=environ, keep_blank_values=True,
                            encoding="latin-1")
    for item in form.list:
        if item.list:
            for inner in item.list:
                print("list", text(item.name), text(inner.filename), hexof(inner.value))
            continue
        print("field", text(item.name), text(item.filename), hexof(item.value))


if __name__ == "__main__":
    data = sys.stdin.buffer.read()
    {"email": by_email, "cgi": by_cgi}[sys.argv[1]](data)
