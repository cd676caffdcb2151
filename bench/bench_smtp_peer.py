#!/usr/bin/python3
"""The peer of bench_smtp: Python's smtplib sends COUNT mails of SIZE bytes of text to
127.0.0.1:PORT, one connection each (connect, EHLO, MAIL, RCPT, DATA, QUIT), each mail built
with the email package as the library builds its document. Prints the seconds the loop took.

Usage: bench_smtp_peer.py PORT COUNT SIZE
"""
import smtplib
import sys
import time
from email.message import EmailMessage


def main():
    port, count, size = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    line = ('0123456789abcdefghijklmnopqrstuvwxyz' * 2)[:70] + '\n'
    text = (line * (size // len(line) + 1))[:size]
    start = time.perf_counter()
    for i in range(count):
        msg = EmailMessage()
        msg['From'] = 'Alice <alice@example.org>'
        msg['To'] = 'bob@example.org'
        msg['Subject'] = 'Mail %d' % i
        msg.set_content(text)
        with smtplib.SMTP('127.0.0.1', port) as smtp:
            smtp.send_message(msg)
    print('%.6f' % (time.perf_counter() - start))


if __name__ == '__main__':
    main()
