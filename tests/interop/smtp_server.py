#!/usr/bin/python3
"""An SMTP server on loopback for the interop tests and the benchmark: aiosmtpd (Debian's
python3-aiosmtpd) with the behaviours a test asks for.

Listens on 127.0.0.1 on a port the system chooses, prints the port once it listens and serves
until its stdin closes. Each accepted mail is written to OUT/NNNN.eml (the content as received,
dot-unstuffed) and OUT/NNNN.json (sender, recipients, whether TLS and AUTH were used). Every byte
that arrives unencrypted is appended to OUT/clear.bin, for tests that check what crossed in the
clear.

Options: --cert/--key (offer STARTTLS, or with --implicit-tls speak TLS from the first byte),
--user/--password (accept AUTH with these credentials), --mechanisms PLAIN,LOGIN, --auth-in-clear
(offer AUTH without TLS: a server that would take a password unencrypted), --greeting TEXT (the
greeting line instead of 220), --close-in-data N (abort the connection once N bytes of a mail's
data arrived), --hold-rcpt (never answer RCPT), --no-store (count the mails only, for the
benchmark).
"""
import argparse
import asyncio
import json
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ARGS = None


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if ARGS.hold_rcpt:
            await asyncio.Event().wait()  # until the connection goes
        if 'unknown' in address:
            return '550 5.1.1 unknown user'
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if not ARGS.no_store:
            base = os.path.join(ARGS.out, '%04d' % self.count)
            with open(base + '.eml', 'wb') as f:
                f.write(envelope.original_content or envelope.content)
            with open(base + '.json', 'w') as f:
                json.dump({'mail_from': envelope.mail_from, 'rcpt_tos': envelope.rcpt_tos,
                           'tls': bool(session.ssl) or ARGS.implicit_tls,
                           'authenticated': bool(session.authenticated)}, f)
        return '250 OK queued'


class TestSMTP(SMTP):
    """Records the unencrypted bytes and plays the failures the options ask for."""

    def connection_made(self, transport):
        if getattr(self, '_original_transport', None) is None:
            self._data_bytes = -1  # counting once DATA has been answered
        super().connection_made(transport)

    def data_received(self, data):
        if not ARGS.implicit_tls and self._tls_protocol is None:
            with open(os.path.join(ARGS.out, 'clear.bin'), 'ab') as f:
                f.write(data)
        if ARGS.close_in_data and self._data_bytes >= 0:
            self._data_bytes += len(data)
            if self._data_bytes >= ARGS.close_in_data:
                self.transport.abort()
                return
        super().data_received(data)

    async def push(self, status):
        if isinstance(status, bytes):  # the AUTH challenges
            return await super().push(status)
        if ARGS.greeting and status.startswith('220 ') and not getattr(self, '_greeted', False):
            self._greeted = True
            status = ARGS.greeting
        if status.startswith('354') and ARGS.close_in_data:
            self._data_bytes = 0
        await super().push(status)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and
          auth_data.login == ARGS.user.encode() and auth_data.password == ARGS.password.encode())
    return AuthResult(success=ok, handled=False)


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument('--out', required=True)
    p.add_argument('--cert')
    p.add_argument('--key')
    p.add_argument('--implicit-tls', action='store_true')
    p.add_argument('--user')
    p.add_argument('--password')
    p.add_argument('--mechanisms', default='PLAIN,LOGIN')
    p.add_argument('--auth-in-clear', action='store_true')
    p.add_argument('--greeting', default='')
    p.add_argument('--close-in-data', type=int, default=0)
    p.add_argument('--hold-rcpt', action='store_true')
    p.add_argument('--no-store', action='store_true')
    ARGS = p.parse_args()

    context = None
    if ARGS.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(ARGS.cert, ARGS.key)
    handler = Handler()
    kwargs = dict(hostname='smtp.test', decode_data=False, data_size_limit=64 << 20,
                  auth_exclude_mechanism=[m for m in ('PLAIN', 'LOGIN')
                                          if m not in ARGS.mechanisms.split(',')],
                  auth_require_tls=not (ARGS.auth_in_clear or ARGS.implicit_tls))
    if ARGS.user:
        kwargs['authenticator'] = authenticator
    if context is not None and not ARGS.implicit_tls:
        kwargs['tls_context'] = context

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: TestSMTP(handler, **kwargs), '127.0.0.1', 0,
        ssl=context if ARGS.implicit_tls else None))
    print(server.sockets[0].getsockname()[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)
    threading.Thread(target=watch_stdin, daemon=True).start()
    loop.run_forever()
    server.close()
    print('mails %d' % handler.count, file=sys.stderr)


if __name__ == '__main__':
    main()
