#!/usr/bin/python3
"""GSSAPI acceptor for the authentication tests: one security context, driven by lines.

Usage: gss_acceptor.py spnego|ntlm
Reads one Base64 token per line on stdin and answers one line per token:
  CONTINUE <base64 reply token>
  COMPLETE <initiator name> <mech oid> <flags> [<base64 final token>]
(flags: the initiator's requests among "mutual" and "delegate", comma-separated, or "-")
  ERROR <status text>
The acceptor's credentials come from the environment: KRB5_KTNAME (Kerberos keytab) and
NTLM_USER_FILE (the NTLM users it checks). It never prints a password.
"""
import base64
import sys

import gssapi

MECHS = {
    "spnego": gssapi.OID.from_int_seq("1.3.6.1.5.5.2"),
    "ntlm": gssapi.OID.from_int_seq("1.3.6.1.4.1.311.2.2.10"),
}
FLAGS = [
    (gssapi.RequirementFlag.mutual_authentication, "mutual"),
    (gssapi.RequirementFlag.delegate_to_peer, "delegate"),
]


def reply(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in MECHS:
        sys.stderr.write("usage: gss_acceptor.py spnego|ntlm\n")
        return 2
    try:
        creds = gssapi.Credentials(usage="accept", mechs=[MECHS[sys.argv[1]]])
        ctx = gssapi.SecurityContext(creds=creds, usage="accept")
    except gssapi.exceptions.GSSError as e:
        reply("ERROR " + " ".join(str(e).split()))
        return 1
    for line in sys.stdin:
        try:
            token = base64.b64decode(line.strip(), validate=True)
            out = ctx.step(token)
            complete = ctx.complete  # python-gssapi raises a failed step's error here too
            if complete:
                who = str(ctx.initiator_name).rstrip("\0")
                mech = ctx.mech.dotted_form
                flags = [n for f, n in FLAGS if f in ctx.actual_flags]
        except (gssapi.exceptions.GSSError, ValueError) as e:
            reply("ERROR " + " ".join(str(e).split()))
            return 1
        encoded = base64.b64encode(out).decode() if out else ""
        if complete:
            reply("COMPLETE %s %s %s %s" % (who, mech, ",".join(flags) or "-", encoded))
            return 0
        reply("CONTINUE " + encoded)
    return 0


if __name__ == "__main__":
    sys.exit(main())
