#!/usr/bin/python3
"""Reads a mail source with Python's email parser and compares it with the expected values.

Usage: mail_source_check.py [--received] SOURCE EXPECTED_DIR
--received: SOURCE is what an SMTP server received (its stuffed dots already removed).
EXPECTED_DIR holds: subject (ISO-8859-1 bytes), from and to (one address a line), text (the
text's bytes, LF line ends) and files/NN-NAME (each attachment's bytes, in order). Prints each
difference and exits 1 when there is any.
"""
import os
import sys
from email import policy
from email.parser import BytesParser


def main():
    args = sys.argv[1:]
    received = args[:1] == ['--received']
    source, expected = args[1:3] if received else args[:2]
    raw = open(source, 'rb').read()
    # The source is written for SMTP's DATA: a receiving server removes the stuffed dot.
    if not received:
        raw = b'\r\n'.join(l[1:] if l.startswith(b'.') else l for l in raw.split(b'\r\n'))
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    errors = []

    def want(name):
        path = os.path.join(expected, name)
        return open(path, 'rb').read() if os.path.exists(path) else None

    for part in msg.walk():
        if part.defects:
            errors.append('defects: %r' % part.defects)
    subject = want('subject')
    if subject is not None:
        # Folded lines continue after a tab, which unfolding keeps: compare it as a space;
        # a value folded right after the field name starts with that white space.
        got = str(msg['subject']).replace('\t', ' ').strip(' ').encode('latin-1')
        if got != subject:
            errors.append('subject %r != %r' % (got, subject))
    for field in ('from', 'to'):
        w = want(field)
        if w is None:
            continue
        wanted = w.decode('latin-1').split('\n') if w else []
        got = [a.addr_spec for a in msg[field].addresses]
        if got != wanted:
            errors.append('%s %r != %r' % (field, got, wanted))

    leaves = [p for p in msg.walk() if not p.is_multipart()]
    texts = [p for p in leaves if p.get_param('name') is None]
    files = [p for p in leaves if p.get_param('name') is not None]
    text = want('text')
    if text is not None:
        if len(texts) != 1:
            errors.append('%d text parts' % len(texts))
        else:
            if texts[0].get_content_type() != 'text/plain':
                errors.append('text type %s' % texts[0].get_content_type())
            if texts[0].get_content_charset() != 'iso-8859-1':
                errors.append('text charset %s' % texts[0].get_content_charset())
            got = texts[0].get_payload(decode=True).replace(b'\r\n', b'\n')
            if got != text:
                errors.append('text %r != %r' % (got, text))
    names = sorted(os.listdir(os.path.join(expected, 'files'))) \
        if os.path.isdir(os.path.join(expected, 'files')) else []
    if len(files) != len(names):
        errors.append('%d files, expected %d' % (len(files), len(names)))
    for part, name in zip(files, names):
        if part.get_param('name') != name.split('-', 1)[1]:
            errors.append('file name %r != %r' % (part.get_param('name'), name))
        if part.get('Content-Transfer-Encoding') != 'base64':
            errors.append('file %s not base64' % name)
        data = open(os.path.join(expected, 'files', name), 'rb').read()
        got = part.get_payload(decode=True)
        if got != data:
            errors.append('file %s: %d bytes differ from %d' % (name, len(got), len(data)))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
