#!/usr/bin/python3
"""An FTP server on loopback for the tests, on pyftpdlib.

It serves one user whose login directory is --root, listens on a free port
and prints that port on a line of its own once it accepts connections; then
it prints "disconnect" on a line each time a control connection has closed. Every
connection, login and command line goes to --log, one event a line, written
before the server answers, so a client that has its answer finds the event
logged. The --file options make the store of that one file go wrong in the
ways the tests need; the --stall options before --file stall the server
as a whole.

With --tls-cert and --tls-key it speaks explicit TLS as well (AUTH TLS, PBSZ,
PROT), and every other option works the same over it; --tls-required then
turns away a login, and data connections, that TLS does not protect.
"""

import argparse
import os
import re
import socket
import struct
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.ioloop import RetryError
from pyftpdlib.servers import FTPServer


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--read-limit", type=int, default=0,
                        help="take data connections' bytes at most this fast, in bytes a second")
    parser.add_argument("--max-connections", type=int, default=0,
                        help="refuse more control connections at once than this, with 421")
    parser.add_argument("--stall-connect", action="store_true",
                        help="never accept a connection: connecting stalls")
    parser.add_argument("--stall-greeting", action="store_true",
                        help="accept connections but never answer")
    parser.add_argument("--stall-data-connection", action="store_true",
                        help="agree to PORT and EPRT but never connect")
    parser.add_argument("--refuse-port", action="store_true",
                        help="refuse PORT and EPRT; only passive mode works")
    parser.add_argument("--refuse-passive", action="store_true",
                        help="refuse PASV and EPSV; only active mode works")
    parser.add_argument("--tls-cert", help="the certificate, PEM, that makes the server offer TLS")
    parser.add_argument("--tls-key", help="the certificate's private key, PEM")
    parser.add_argument("--tls-required", action="store_true",
                        help="refuse USER and PASS before AUTH, and data connections before PROT P")
    parser.add_argument("--file", help="the file that the options below apply to")
    parser.add_argument("--stor-reply", help="answer STOR with this reply instead")
    parser.add_argument("--stall-stor", action="store_true", help="never answer STOR")
    parser.add_argument("--chmod-reply", help="answer SITE CHMOD of the file with this reply instead")
    parser.add_argument("--stall-data", action="store_true",
                        help="never read the data connection")
    parser.add_argument("--cut-after-bytes", type=int,
                        help="answer 226 once this many bytes of the file have come, and close the data connection")
    parser.add_argument("--drop-after-bytes", type=int,
                        help="reset data and control connection after this many bytes")
    parser.add_argument("--drop-times", type=int, default=0,
                        help="drop the file's first this many stores only; 0 for every one")
    parser.add_argument("--deaf-after-connections", type=int, default=0,
                        help="greet the control connections after this many, then never answer them")
    parser.add_argument("--logins-allowed", type=int, default=0,
                        help="answer the logins after this many with 421 and close; 0 for no limit")
    parser.add_argument("--refuse-login", type=int, default=0,
                        help="answer this login alone (counted from 1) with 421 and close")
    parser.add_argument("--refuse-after-bytes", type=int,
                        help="answer 552 and reset the data connection after this many bytes")
    parser.add_argument("--final-reply", help="end the store with this reply, not 226")
    parser.add_argument("--store-delay-ms", type=int, default=0,
                        help="begin each store this long after its STOR, so that stores of other "
                             "connections come meanwhile")
    parser.add_argument("--stall-final", action="store_true",
                        help="never send the final reply of the store")
    parser.add_argument("--drop-after-file", action="store_true",
                        help="close the control connection once the file is in place")
    parser.add_argument("--stall-rename", action="store_true",
                        help="never answer the RNTO that gives the file its name")
    parser.add_argument("--refuse-rename", action="store_true",
                        help="refuse every RNFR")
    parser.add_argument("--long-final-reply", type=int,
                        help="end the store with a reply line of this many bytes")
    options = parser.parse_args()
    if options.tls_required and not options.tls_cert:
        parser.error("--tls-required needs --tls-cert")
    return options


OPTIONS = parse_arguments()
# Counts over the server's life, of the stores that dropped, the control
# connections and the logins.
DROPPED = [0]
CONNECTIONS = [0]
LOGINS = [0]
LOG = open(OPTIONS.log, "a", encoding="utf-8", errors="surrogateescape", buffering=1)


def log(event, text=""):
    LOG.write(event + "\t" + text + "\n")


def is_faulty(path):
    """The file, under its own name or the temporary one it is stored under."""
    if OPTIONS.file is None:
        return False
    name = os.path.basename(path)
    return name == OPTIONS.file or re.fullmatch(
        re.escape("." + OPTIONS.file) + r"\.tolvark-[0-9a-f]{8}", name) is not None


def reset(channel):
    # A linger time of zero makes close() send a reset: the peer sees the
    # connection torn, not ended. Over TLS a close_notify first would tell
    # the peer the end was orderly, so the channel is marked as failed,
    # which makes it close without one.
    channel.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    channel._error = True


class FaultyDTPHandler(ThrottledDTPHandler):
    read_limit = OPTIONS.read_limit

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        if self.read_limit:
            # A tenth of a second's worth at a time.
            self.ac_in_buffer_size = max(1024, self.read_limit // 10)

    def _throttle_bandwidth(self, len_chunk, max_speed):
        # A steady pace in small steps. pyftpdlib's own throttle takes a
        # second's worth in a burst and then pauses for up to two seconds;
        # with loopback's 64 KiB segments the receiver then announces no
        # window until much more is free, so the sender sees nothing
        # acknowledged for four seconds at a time: a stall a client's
        # timeouts cannot tell from a real one.
        now = time.monotonic()
        self._timenext = max(self._timenext, now) + len_chunk / max_speed
        if self._timenext - now <= 0.01:
            return

        def unsleep():
            self._throttler = None
            self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

        self.del_channel()
        self._cancel_throttler()
        self._throttler = self.ioloop.call_later(self._timenext - now, unsleep, _errback=self.handle_error)

    def enable_receiving(self, type, cmd):
        super().enable_receiving(type, cmd)
        if OPTIONS.stall_data and is_faulty(self.file_obj.name):
            self.del_channel()

    def handle_read(self):
        refuse = OPTIONS.refuse_after_bytes
        if refuse is not None and is_faulty(self.file_obj.name) and self.tot_bytes_received >= refuse:
            self.cmd_channel.respond("552 Exceeded storage allocation.")
            reset(self)
            self._resp = ()
            self.transfer_finished = True
            self.close()
            return None
        cut = OPTIONS.cut_after_bytes
        if cut is not None and is_faulty(self.file_obj.name):
            if self.tot_bytes_received < cut:
                try:
                    chunk = self.recv(min(self.ac_in_buffer_size, cut - self.tot_bytes_received))
                except RetryError:
                    return None
                if not chunk:
                    return None
                self.tot_bytes_received += len(chunk)
                self.file_obj.write(chunk)
            if self.tot_bytes_received >= cut:
                self.cmd_channel.respond("226 Transfer complete.")
                self._resp = ()
                self.transfer_finished = True
                self.close()
            return None
        limit = OPTIONS.drop_after_bytes
        if limit is None or not is_faulty(self.file_obj.name) or not self.drops():
            return super().handle_read()
        remaining = limit - self.tot_bytes_received
        if remaining > 0:
            try:
                chunk = self.recv(min(self.ac_in_buffer_size, remaining))
            except RetryError:
                # TLS has no whole record to hand out yet.
                return None
            if not chunk:
                return
            self.tot_bytes_received += len(chunk)
            self.file_obj.write(chunk)
            remaining -= len(chunk)
        if remaining <= 0:
            DROPPED[0] += 1
            reset(self)
            reset(self.cmd_channel)
            self.cmd_channel.close()

    def drops(self):
        """Whether this store of the file is one that drops."""
        return OPTIONS.drop_times == 0 or DROPPED[0] < OPTIONS.drop_times

    handle_read_event = handle_read

    def handle_close(self):
        if self._closed or not self.receive or not is_faulty(self.file_obj.name):
            return super().handle_close()
        if OPTIONS.stall_final:
            self._resp = ()
        elif OPTIONS.final_reply:
            self._resp = (OPTIONS.final_reply, lambda message: None)
        elif OPTIONS.long_final_reply:
            self._resp = ("226 " + "x" * OPTIONS.long_final_reply, lambda message: None)
        else:
            return super().handle_close()
        self.transfer_finished = True
        self.close()


class LoggingBehaviour:
    """What the server does on the control connection, plain or over TLS."""

    # Names are bytes: the file system's names, whatever their encoding.
    unicode_errors = "surrogateescape"
    auth_failed_timeout = 0

    def handle(self):
        CONNECTIONS[0] += 1
        self.deaf = 0 < OPTIONS.deaf_after_connections < CONNECTIONS[0]
        if not OPTIONS.stall_greeting:
            super().handle()

    def on_connect(self):
        log("connect")

    def on_disconnect(self):
        print("disconnect", flush=True)

    def on_login(self, username):
        log("login", username)

    def pre_process_command(self, line, cmd, arg):
        log("command", "PASS ******" if cmd == "PASS" else line)
        if self.deaf:
            return
        if cmd == "USER":
            LOGINS[0] += 1
            if (0 < OPTIONS.logins_allowed < LOGINS[0]) or LOGINS[0] == OPTIONS.refuse_login:
                self.respond("421 No more logins.")
                self.close_when_done()
                return
        super().pre_process_command(line, cmd, arg)

    def _on_dtp_connection(self):
        # pyftpdlib 1.5.7 keeps the connector of an active data connection
        # after handing its socket to the data handler, and closes it at
        # the next PORT: that unregisters the socket's descriptor number
        # from the loop, by then often reused by another session's control
        # connection, which goes deaf. The connector's work is done here.
        connector = self._dtp_connector
        if connector is not None:
            connector._fileno = None
            self._dtp_connector = None
        super()._on_dtp_connection()

    def ftp_PORT(self, line):
        if OPTIONS.refuse_port:
            self.respond("501 Active mode is not allowed here.")
        elif OPTIONS.stall_data_connection:
            self.respond("200 Active data connection established.")
        else:
            return super().ftp_PORT(line)
        return None

    def ftp_EPRT(self, line):
        if OPTIONS.refuse_port:
            self.respond("501 Active mode is not allowed here.")
        elif OPTIONS.stall_data_connection:
            self.respond("200 Active data connection established.")
        else:
            return super().ftp_EPRT(line)
        return None

    def ftp_PASV(self, line):
        if OPTIONS.refuse_passive:
            self.respond("502 Passive mode is not allowed here.")
            return None
        return super().ftp_PASV(line)

    def ftp_EPSV(self, line):
        if OPTIONS.refuse_passive:
            self.respond("502 Passive mode is not allowed here.")
            return None
        return super().ftp_EPSV(line)

    def ftp_STOR(self, file, mode="w"):
        if is_faulty(file):
            if OPTIONS.stall_stor:
                return None
            if OPTIONS.stor_reply:
                self.respond(OPTIONS.stor_reply)
                return None
        if OPTIONS.store_delay_ms:
            self.ioloop.call_later(OPTIONS.store_delay_ms / 1000, super().ftp_STOR, file, mode)
            return None
        return super().ftp_STOR(file, mode)

    def on_incomplete_file_received(self, file):
        log("stored", os.path.basename(file))

    def on_file_received(self, file):
        log("stored", os.path.basename(file))
        # Stored under its own name, the file is complete here; under the
        # temporary name, once it has been renamed.
        if OPTIONS.drop_after_file and os.path.basename(file) == OPTIONS.file:
            # Once the data channel has finished closing.
            self.ioloop.call_later(0, self.close)

    def ftp_SITE_CHMOD(self, path, mode):
        if is_faulty(path) and OPTIONS.chmod_reply:
            self.respond(OPTIONS.chmod_reply)
            return None
        return super().ftp_SITE_CHMOD(path, mode)

    def ftp_RNFR(self, path):
        if OPTIONS.refuse_rename:
            self.respond("550 Renaming is not allowed here.")
            return None
        return super().ftp_RNFR(path)

    def ftp_RNTO(self, path):
        if OPTIONS.stall_rename and is_faulty(path):
            return None
        result = super().ftp_RNTO(path)
        if OPTIONS.drop_after_file and is_faulty(path):
            self.ioloop.call_later(0, self.close)
        return result


class LoggingFTPHandler(LoggingBehaviour, FTPHandler):
    dtp_handler = FaultyDTPHandler


def tls_handler():
    """The control connection's handler with TLS, made only when asked for,
    so that the plain server needs no PyOpenSSL."""
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    # TLS_DTPHandler first: its TLS layer must see every read and write
    # (the handshake too) before the faults and the throttle do; they then
    # work on the plain bytes.
    class FaultyTLSDTPHandler(TLS_DTPHandler, FaultyDTPHandler):
        def readable(self):
            # curl starts the data connection's handshake as soon as it has
            # connected, before it sends the command the data is for.
            # pyftpdlib 1.5.7 takes a read event on a data connection that no
            # command has asked for yet as the client giving up and closes
            # it, so curl's handshake meets a reset.
            return self._ssl_accepting or super().readable()

        # Within a read event: the bytes read, for the throttle to count at
        # its end, and the bytes it may still read.
        _unpaced = 0
        _allowance = None

        def _throttle_bandwidth(self, len_chunk, max_speed):
            self._unpaced += len_chunk

        def recv(self, buffer_size):
            if self._allowance is not None:
                buffer_size = min(buffer_size, self._allowance)
            return super().recv(buffer_size)

        def handle_read_event(self):
            # A read hands out one TLS record, 16 KiB at most, where the
            # throttle counts on a tenth of a second's worth: paused after
            # each record, the channel would wait a whole tick of the loop
            # each time, far longer than the record is worth. So this reads
            # on, record after record, until that much is in or the socket
            # has no more, and then the throttle counts it all. Part of a
            # record may stay inside TLS, where the loop cannot see it; the
            # client's next bytes, or its close, bring it out.
            self._unpaced = 0
            start = self.tot_bytes_received
            try:
                while True:
                    before = self.tot_bytes_received
                    self._allowance = self.ac_in_buffer_size - (before - start)
                    super().handle_read_event()
                    if (self._closed or self._ssl_accepting or not self.receive
                            or self.tot_bytes_received in (before, start + self.ac_in_buffer_size)):
                        break
            finally:
                self._allowance = None
            if self._unpaced and self.read_limit and not self._closed:
                FaultyDTPHandler._throttle_bandwidth(self, self._unpaced, self.read_limit)

        def handle_close(self):
            if self._closed or not self._ssl_accepting:
                return super().handle_close()
            # The connection ended before its handshake did, so whatever came
            # came in clear. pyftpdlib would answer 226 for an upload of
            # nothing, and a client that sent its data unprotected would
            # think the file stored.
            return self.handle_failed_ssl_handshake()

        def handle_failed_ssl_handshake(self):
            if self.receive or self._initialized:
                # 522 on the control connection, for the transfer command.
                return super().handle_failed_ssl_handshake()
            # No command has asked for this connection yet: an answer now
            # would be taken for the answer to the next command. It ends
            # without a word, as one without TLS does.
            return self.close()

    class LoggingTLSFTPHandler(LoggingBehaviour, TLS_FTPHandler):
        dtp_handler = FaultyTLSDTPHandler
        certfile = OPTIONS.tls_cert
        keyfile = OPTIONS.tls_key
        tls_control_required = OPTIONS.tls_required
        tls_data_required = OPTIONS.tls_required

    # Read now, so that a certificate that does not load stops the server
    # before it prints its port, not at the first connection.
    LoggingTLSFTPHandler.get_ssl_context()
    return LoggingTLSFTPHandler


def stall_connections():
    listener = socket.socket(socket.AF_INET6 if ":" in OPTIONS.address else socket.AF_INET)
    listener.bind((OPTIONS.address, 0))
    # With a backlog of zero the queue holds one connection; once that one
    # waits in it, the kernel drops further attempts and they stall.
    listener.listen(0)
    filler = socket.create_connection(listener.getsockname()[:2])
    print(listener.getsockname()[1], flush=True)
    while filler:
        time.sleep(3600)


def serve():
    authorizer = DummyAuthorizer()
    authorizer.add_user(OPTIONS.user, OPTIONS.password, OPTIONS.root, perm="elradfmwMT")
    handler = tls_handler() if OPTIONS.tls_cert else LoggingFTPHandler
    handler.authorizer = authorizer
    server = FTPServer((OPTIONS.address, 0), handler)
    server.max_cons_per_ip = OPTIONS.max_connections
    print(server.socket.getsockname()[1], flush=True)
    # A timeout makes the loop run its timers at least this often: without
    # one, a timer due at once can leave the loop blocked waiting for I/O.
    server.serve_forever(timeout=0.05, handle_exit=False)


if __name__ == "__main__":
    if OPTIONS.stall_connect:
        stall_connections()
    else:
        serve()
