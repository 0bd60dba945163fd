#!/usr/bin/python3
"""A scriptable FTP server for tests: serves ROOT to one account and injects one fault.

usage: ftp_fault_server.py --root DIR --user U --password P --port N [--fault F]
  F: kill-after:N | reset-after:N | stall-after:N | refuse-rename:GLOB
Prints "READY <port> <token>" once it listens; logs commands, replies and disconnects
to standard output.
"""
import argparse
import fnmatch
import os
import socket
import struct
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--token", default="loftwing-scripted")
    parser.add_argument("--fault", default="")
    args = parser.parse_args()

    kind, _, value = args.fault.partition(":")

    class FaultyDTP(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if kind not in ("kill-after", "reset-after", "stall-after"):
                return
            if self.tot_bytes_received < int(value):
                return
            if kind == "stall-after":
                log("FAULT stall after %d bytes" % self.tot_bytes_received)
                # Stops reading and answering altogether, until the test ends it.
                time.sleep(3600)
            if kind == "kill-after":
                log("FAULT kill after %d bytes" % self.tot_bytes_received)
                os._exit(3)
            log("FAULT reset after %d bytes" % self.tot_bytes_received)
            # Linger 0: closing sends a reset instead of an orderly end.
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self._resp = ("426 Connection reset; transfer aborted.", lambda *a, **k: None)
            self.close()

        # The base class aliases its own handle_read; the loop calls the alias.
        handle_read_event = handle_read

    class Handler(FTPHandler):
        dtp_handler = FaultyDTP
        banner = "220 " + args.token

        def on_connect(self):
            log("CONNECT")

        def on_disconnect(self):
            log("DISCONNECT")

        def pre_process_command(self, line, cmd, arg):
            log("> " + ("PASS ****" if cmd == "PASS" else line))
            return super().pre_process_command(line, cmd, arg)

        def respond(self, resp, logfun=None):
            log("< " + resp)
            return super().respond(resp) if logfun is None else super().respond(resp, logfun)

        def ftp_RNTO(self, path):
            source = self._rnfr or ""
            if kind == "refuse-rename" and fnmatch.fnmatch(os.path.basename(source), value):
                self._rnfr = None
                self.respond("550 Rename refused by the test server.")
                return
            return super().ftp_RNTO(path)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", args.port), Handler)
    log("READY %d %s" % (server.socket.getsockname()[1], args.token))
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
