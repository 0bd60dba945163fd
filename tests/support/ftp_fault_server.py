#!/usr/bin/python3
"""A scriptable FTP server for tests: serves ROOT to one account and injects one fault.

usage: ftp_fault_server.py --root DIR --user U --password P --port N [--fault F]
  F: kill-after:N | reset-after:N | stall-after:N | refuse-rename:GLOB | short-store:N
     | autorename | no-size | hold-after:N | hold-reply:VERB:N | reset-reply:VERB:N
     | mute:VERB:N | dead-pasv:N | trickle-list | endless-list | refuse-retr:GLOB
     | refuse-appe | hash | dos-list | stat-prefixed | stat-status
     F may start with "no-stat," (the server lists a folder over a data connection only:
     STAT with a path is not implemented), e.g. "no-stat,dead-pasv:1".
"mute" never answers the Nth VERB (the server goes on serving other connections);
"dead-pasv" answers the Nth PASV with a port nobody listens on; "trickle-list" sends
listings at 3 bytes a second (with a few hundred bytes of extra names), "endless-list"
sends names without end, "dos-list" long listings in the DOS form (the listing faults
apply to STAT with a path alike); "stat-prefixed" answers STAT with a path with the reply
code and a blank before each listing line, "stat-status" with the server's status,
ignoring the path; "refuse-retr" answers 550 to RETR of matching names.
"hold" faults stop the whole server (logging "HELD") until the file "release" appears
beside ROOT, so that a test can kill the client at a known point.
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
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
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

    fault = args.fault
    no_stat = fault.startswith("no-stat,") or fault == "no-stat"
    if no_stat:
        fault = fault.partition(",")[2]
    kind, _, value = fault.partition(":")
    release = os.path.join(os.path.dirname(os.path.abspath(args.root)), "release")
    # For the *-reply faults: the verb and which occurrence of it (counted over the
    # server's whole life, all connections).
    reply_verb, _, reply_nth = value.partition(":")
    seen = {"count": 0}

    def hold(what):
        log("HELD " + what)
        while not os.path.exists(release):
            time.sleep(0.01)
        log("RELEASED")

    class FaultyDTP(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if kind not in ("kill-after", "reset-after", "stall-after", "hold-after"):
                return
            if self.tot_bytes_received < int(value):
                return
            if kind == "hold-after":
                if not seen["count"]:
                    seen["count"] = 1
                    hold("after %d bytes" % self.tot_bytes_received)
                return
            if kind == "stall-after":
                log("FAULT stall after %d bytes" % self.tot_bytes_received)
                # Stops reading and answering altogether, until the test ends it.
                time.sleep(3600)
            if kind == "kill-after":
                log("FAULT kill after %d bytes" % self.tot_bytes_received)
                os._exit(3)
            if seen["count"]:
                return  # once per server: the client's next attempt goes through
            seen["count"] = 1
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
            self._last_verb = cmd
            log("> " + ("PASS ****" if cmd == "PASS" else line))
            if kind in ("mute", "dead-pasv") and cmd == (reply_verb if kind == "mute" else "PASV"):
                seen["count"] += 1
                if seen["count"] == int(reply_nth if kind == "mute" else value):
                    if kind == "mute":
                        log("FAULT mute %s #%d" % (cmd, seen["count"]))
                        return None
                    # A port that was free a moment ago: connecting to it is refused.
                    probe = socket.socket()
                    probe.bind(("127.0.0.1", 0))
                    port = probe.getsockname()[1]
                    probe.close()
                    log("FAULT dead PASV port %d" % port)
                    self.respond("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))
                    return None
            return FTPHandler.pre_process_command(self, line, cmd, arg)

        def ftp_RETR(self, file):
            if kind == "refuse-retr" and fnmatch.fnmatch(os.path.basename(file), value):
                self.respond("550 Permission denied.")
                return None
            return super().ftp_RETR(file)

        def respond(self, resp, logfun=None):
            # The command has been carried out; only its final answer is still to go.
            if kind in ("hold-reply", "reset-reply") and getattr(self, "_last_verb", "") == reply_verb \
                    and not resp.startswith("1"):
                seen["count"] += 1
                if seen["count"] == int(reply_nth):
                    if kind == "hold-reply":
                        hold("before answering %s #%s" % (reply_verb, reply_nth))
                    else:
                        log("FAULT reset before answering %s #%s" % (reply_verb, reply_nth))
                        # Reset once the current event (perhaps a data channel closing)
                        # is over; the answer is never sent.
                        self.ioloop.call_later(0.01, self._reset_control)
                        return None
            log("< " + resp)
            return super().respond(resp) if logfun is None else super().respond(resp, logfun)

        def ftp_NLST(self, path):
            # Names in the file system's order, unsorted, as several real servers
            # answer; the base class would sort them.
            try:
                if self.fs.isdir(path):
                    listing = list(self.run_as_current_user(self.fs.listdir, path))
                else:
                    self.fs.lstat(path)
                    listing = [os.path.basename(path)]
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            data = "".join(name + "\r\n" for name in listing)
            if kind == "trickle-list":
                data += "".join("filler_%03d.txt\r\n" % i for i in range(40))
            if kind == "endless-list":
                class Endless:
                    def more(self):
                        return b"".join(b"endless_%08d.txt\r\n" % i for i in range(4096))
                log("FAULT endless listing")
                self.push_dtp_data(Endless(), isproducer=True, cmd="NLST")
                return path
            self.push_dtp_data(data.encode("utf8", self.unicode_errors), cmd="NLST")
            return path

        def ftp_STOR(self, file, mode="w"):
            # Like an FTP server that never overwrites: a store onto an existing name
            # lands beside it as NAME.1, NAME.2, ... with the usual replies.
            if kind == "autorename" and mode == "w" and os.path.exists(file):
                n = 1
                while os.path.exists("%s.%d" % (file, n)):
                    n += 1
                log("FAULT autorename %s -> .%d" % (os.path.basename(file), n))
                file = "%s.%d" % (file, n)
            return super().ftp_STOR(file, mode)

        def _reset_control(self):
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close()

        def log_transfer(self, cmd, filename, receive, completed, elapsed, bytes):
            log("TRANSFER %s %s %d %s" % (cmd, os.path.basename(filename), bytes,
                                          "completed" if completed else "incomplete"))
            return super().log_transfer(cmd, filename, receive, completed, elapsed, bytes)

        def on_file_received(self, file):
            # Like a server whose disk filled up: it confirms the transfer but keeps
            # fewer bytes than it received.
            if kind == "short-store" and file.endswith("_2"):
                size = os.path.getsize(file)
                keep = max(0, size - int(value))
                log("FAULT short-store %s keeps %d of %d bytes" % (os.path.basename(file), keep, size))
                os.truncate(file, keep)

        def ftp_SIZE(self, path):
            if kind == "no-size":
                self.respond("502 Command not implemented.")
                return
            return super().ftp_SIZE(path)

        def ftp_APPE(self, file):
            if kind == "refuse-appe":
                self.respond("550 APPE not allowed by the test server.")
                return None
            return super().ftp_APPE(file)

        def dos_lines(self, path):
            # The long listing of servers that answer in the DOS form.
            lines = []
            for name in self.run_as_current_user(self.fs.listdir, path):
                full = os.path.join(path, name)
                size = "<DIR>" if os.path.isdir(full) else str(os.path.getsize(full))
                lines.append("12-13-26  05:00AM %20s %s\r\n" % (size, name))
            return "".join(lines)

        def ftp_LIST(self, path):
            if kind != "dos-list":
                return super().ftp_LIST(path)
            try:
                data = self.dos_lines(path)
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            self.push_dtp_data(data.encode("utf8"), cmd="LIST")
            return path

        def ftp_STAT(self, path):
            # With a path: the folder's long listing as a multi-line reply on the control
            # connection.
            if path and no_stat:
                self.respond("502 STAT with a path is not implemented.")
                return None
            if path and kind == "stat-status":
                return super().ftp_STAT(None)
            if path and kind == "stat-prefixed":
                try:
                    names = list(self.run_as_current_user(self.fs.listdir, path))
                except OSError as err:
                    self.respond("550 %s." % err.strerror)
                    return None
                self.push("211-Status of %s:\r\n" % self.fs.fs2ftp(path))
                for line in self.fs.format_list(path, names):
                    self.push("211- " + line.decode("utf8"))
                self.respond("211 End of status")
                return path
            if not path or kind not in ("dos-list", "trickle-list", "endless-list"):
                return super().ftp_STAT(path)
            if kind == "endless-list":
                class Endless:
                    def more(self):
                        return b"".join(b"-rw-r--r-- 1 owner group 5 Dec 13 05:00 endless_%08d.txt\r\n" % i
                                        for i in range(4096))
                log("FAULT endless status listing")
                self.push("213-Status follows:\r\n")
                self.push_with_producer(Endless())
                return path
            try:
                if kind == "dos-list":
                    body = self.dos_lines(path)
                else:
                    names = list(self.run_as_current_user(self.fs.listdir, path))
                    body = b"".join(self.fs.format_list(path, names)).decode("utf8")
                    body += "".join("-rw-r--r-- 1 owner group 5 Dec 13 05:00 filler_%03d.txt\r\n" % i
                                    for i in range(40))
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            text = "213-Status follows:\r\n" + body + "213 End of status.\r\n"
            if kind == "dos-list":
                self.push(text)
                log("< 213 End of status. (DOS form)")
                return path
            log("FAULT trickling status listing")

            def trickle(rest):
                if not rest or self._closed:
                    return
                self.push(rest[:3])
                self.ioloop.call_later(1, trickle, rest[3:])
            trickle(text)
            return path

        def ftp_FEAT(self, line):
            if kind != "hash":
                return super().ftp_FEAT(line)
            self.push("211-Features supported:\r\n HASH SHA-1;SHA-256*;MD5\r\n SIZE\r\n"
                      " REST STREAM\r\n XSHA1\r\n211 End FEAT.\r\n")
            log("< 211 End FEAT. (with HASH)")

        def ftp_HASH(self, path):
            # Only the part this test needs: SHA-256 of a whole file.
            import hashlib
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return
            self.respond("213 SHA-256 0-%d %s %s" % (len(data), hashlib.sha256(data).hexdigest(),
                                                    os.path.basename(path)))

        def ftp_RNTO(self, path):
            source = self._rnfr or ""
            if kind == "refuse-rename" and fnmatch.fnmatch(os.path.basename(source), value):
                self._rnfr = None
                self.respond("550 Rename refused by the test server.")
                return
            return super().ftp_RNTO(path)

    if kind == "trickle-list":
        Handler.dtp_handler = type("TrickleDTP", (ThrottledDTPHandler,), {"write_limit": 3})
    if kind == "hash":
        from pyftpdlib.handlers import proto_cmds
        proto_cmds["HASH"] = dict(perm="r", auth=True, arg=True, help="Syntax: HASH <SP> file-name")
        Handler.proto_cmds = proto_cmds

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", args.port), Handler)
    log("READY %d %s" % (server.socket.getsockname()[1], args.token))
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
