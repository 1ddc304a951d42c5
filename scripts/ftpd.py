#!/usr/bin/python3
"""Serves a folder by FTP with pyftpdlib, for the update wizard's tests, benchmark and demo.

usage: ftpd.py ROOT ADDRESS [--port N] [--ready FILE] [--user NAME:PASSWORD]

Anonymous users may read ROOT; --user adds a user with a password. Without --port the
server takes port 21 on ADDRESS where it may, else a free port. The port taken is printed
(and written to FILE with --ready) once the server listens. Active mode only matters to the
wizard; passive mode stays on for other clients.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("address")
    ap.add_argument("--port", type=int)
    ap.add_argument("--ready")
    ap.add_argument("--user")
    args = ap.parse_args()

    auth = DummyAuthorizer()
    auth.add_anonymous(os.path.abspath(args.root), perm="elr")
    if args.user:
        name, _, password = args.user.partition(":")
        auth.add_user(name, password, os.path.abspath(args.root), perm="elr")

    handler = FTPHandler
    handler.authorizer = auth
    handler.banner = "gunship test server ready."
    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)

    server = None
    ports = [args.port] if args.port is not None else [21, 0]
    for port in ports:
        try:
            server = FTPServer((args.address, port), handler)
            break
        except OSError:
            if port == ports[-1]:
                raise
    port = server.socket.getsockname()[1]
    print(port, flush=True)
    if args.ready:
        tmp = args.ready + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.ready)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
