#!/usr/bin/python3
"""Writes form.pdf: a one-page PDF form with two text fields and a Submit button whose action
posts the fields, HTML-form encoded, to /form on the server that served the document."""
import sys


def build():
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages = add(None)
    page = add(None)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    text = (b"BT /F1 18 Tf 72 760 Td (NorvikInet PDF form) Tj ET\n"
            b"BT /F1 11 Tf 72 700 Td (Name) Tj ET\n"
            b"BT /F1 11 Tf 72 660 Td (Quantity) Tj ET\n"
            b"BT /F1 11 Tf 72 600 Td (Submit posts the fields to /form on the server.) Tj ET\n")
    content = add(b"<< /Length %d >>\nstream\n" % len(text) + text + b"endstream")

    def text_field(name, value, y):
        return add(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + b") /V (" + value +
                   b") /DA (/Helv 11 Tf 0 g) /Rect [160 " + str(y).encode() + b" 400 " +
                   str(y + 20).encode() + b"] /F 4 /P " + str(page).encode() + b" 0 R >>")

    name = text_field(b"name", b"Ada Lovelace", 695)
    quantity = text_field(b"quantity", b"3", 655)
    # SubmitForm with flag ExportFormat (bit 3, value 4): the fields as an HTML form would post
    # them (application/x-www-form-urlencoded).
    submit = add(b"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (submit) "
                 b"/Rect [160 620 260 645] /F 4 /P " + str(page).encode() + b" 0 R "
                 b"/MK << /BG [0.85 0.85 0.85] /CA (Submit) >> "
                 b"/DA (/Helv 11 Tf 0 g) "
                 b"/A << /S /SubmitForm /F << /FS /URL /F (/form) >> /Flags 4 >> >>")
    objects[catalog - 1] = (b"<< /Type /Catalog /Pages " + str(pages).encode() + b" 0 R "
                            b"/AcroForm << /Fields [" + b" ".join(str(o).encode() + b" 0 R" for o in (name, quantity, submit)) +
                            b"] /DR << /Font << /Helv " + str(font).encode() + b" 0 R >> >> "
                            b"/DA (/Helv 11 Tf 0 g) /NeedAppearances true >> >>")
    objects[pages - 1] = b"<< /Type /Pages /Kids [" + str(page).encode() + b" 0 R] /Count 1 >>"
    objects[page - 1] = (b"<< /Type /Page /Parent " + str(pages).encode() + b" 0 R "
                         b"/MediaBox [0 0 612 792] /Contents " + str(content).encode() + b" 0 R "
                         b"/Resources << /Font << /F1 " + str(font).encode() + b" 0 R >> >> "
                         b"/Annots [" + b" ".join(str(o).encode() + b" 0 R" for o in (name, quantity, submit)) + b"] >>")

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    return bytes(out)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "form.pdf"
    with open(path, "wb") as f:
        f.write(build())
