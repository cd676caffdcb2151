#!/usr/bin/python3
"""Writes blank-form.pdf, the example's blank AcroForm: one page, four text fields (name,
company, city, notes) drawn as boxes, and an Envoyer button whose SubmitForm action posts the
fields to the server. The server replaces the action's URL with the record's own when it
serves the form. Run it again after changing the layout: python3 make_blank_form.py"""
import pathlib

FIELDS = [  # (field name, label as WinAnsi bytes, y of the box's bottom edge, multi-line)
    (b"name", b"Nom", 640, False),
    (b"company", b"Soci\\351t\\351", 595, False),
    (b"city", b"Ville", 550, False),
    (b"notes", b"Remarques", 455, True),
]
BOX_X, BOX_W, LINE_H = 170, 360, 26
# The submission the button asks for: 4 is an HTML form (application/x-www-form-urlencoded);
# 0 would be FDF and 32 XFDF.
SUBMIT_FLAGS = 4
PLACEHOLDER_URL = b"http://127.0.0.1:8081/forms/1"


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def main():
    objs = {}
    font, page, pages, catalog, content, button_ap = 1, 2, 3, 4, 5, 6
    objs[font] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"

    text = [b"0.2 0.2 0.5 rg BT /Helv 20 Tf 60 740 Td (NorvikInet - fiche client) Tj ET",
            b"0 g BT /Helv 10 Tf 60 715 Td (Les champs viennent de la base de donn\\351es de "
            b"l'application; Envoyer les y enregistre.) Tj ET"]
    field_ids, next_id = [], 7
    for name, label, y, multiline in FIELDS:
        height = LINE_H * 3 if multiline else LINE_H
        text.append(b"0 g BT /Helv 12 Tf 60 %d Td (%s) Tj ET" % (y + height - 18, label))
        text.append(b"0.5 0.5 0.5 RG 0.97 0.97 1 rg %d %d %d %d re B" % (BOX_X, y, BOX_W, height))
        flags = b" /Ff 4096" if multiline else b""
        objs[next_id] = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + b")" + flags +
                         b" /Rect [%d %d %d %d]" % (BOX_X, y, BOX_X + BOX_W, y + height) +
                         b" /F 4 /P %d 0 R /DA (/Helv 12 Tf 0 g) >>" % page)
        field_ids.append(next_id)
        next_id += 1
    objs[content] = stream(b"", b"\n".join(text))

    bx, by, bw, bh = BOX_X, 390, 120, 30
    objs[button_ap] = stream(
        b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d] /Resources << /Font << /Helv %d 0 R >> >>"
        % (bw, bh, font),
        b"0.2 0.35 0.6 rg 0 0 %d %d re f 1 g BT /Helv 13 Tf 32 10 Td (Envoyer) Tj ET" % (bw, bh))
    submit = next_id
    objs[submit] = (b"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (submit)"
                    b" /Rect [%d %d %d %d] /F 4 /P %d 0 R" % (bx, by, bx + bw, by + bh, page) +
                    b" /MK << /CA (Envoyer) >> /AP << /N %d 0 R >>" % button_ap +
                    b" /A << /S /SubmitForm /F << /FS /URL /F (" + PLACEHOLDER_URL + b") >>"
                    b" /Flags %d >> >>" % SUBMIT_FLAGS)
    annots = b" ".join(b"%d 0 R" % i for i in field_ids + [submit])
    objs[page] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                  b" /Resources << /Font << /Helv %d 0 R >> >> /Annots [%s] >>"
                  % (pages, content, font, annots))
    objs[pages] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page
    objs[catalog] = (b"<< /Type /Catalog /Pages %d 0 R /AcroForm << /Fields [%s]"
                     b" /DR << /Font << /Helv %d 0 R >> >> /DA (/Helv 12 Tf 0 g) >> >>"
                     % (pages, annots, font))

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objs):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objs[number] + b"\nendobj\n"
    start = len(out)
    count = max(objs) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, catalog, start)
    pathlib.Path(__file__).with_name("blank-form.pdf").write_bytes(bytes(out))


if __name__ == "__main__":
    main()
