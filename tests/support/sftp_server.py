#!/usr/bin/python3
"""An SFTP server on loopback for the tests, on asyncssh.

It serves one user, who logs in with a password only, and whose SFTP
session is confined to --root: "/", "~" and relative paths all name the
login directory. It listens on a free port and prints that port on a line
of its own once it accepts connections; then it prints "disconnect" on a
line each time a connection has closed. Every connection, login and SFTP
request goes to --log, one event a line, written before the server answers,
so a client that has its answer finds the event logged.

A plain SFTP rename fails when the target exists, as OpenSSH's sftp-server
does; the posix-rename@openssh.com extension replaces the target.
"""

import argparse
import asyncio
import os
import posixpath
import time
import warnings

# Debian's cryptography warns about ciphers asyncssh merely offers.
warnings.simplefilter("ignore")

import asyncssh  # noqa: E402


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--host-key", required=True, help="the server's private host key")
    parser.add_argument("--refuse-rename", action="store_true",
                        help="refuse every rename with a failure")
    parser.add_argument("--overwrite-rename", action="store_true",
                        help="let a plain rename replace an existing target")
    parser.add_argument("--keep-bytes", type=int,
                        help="keep at most this many bytes of each file, answering every write as done")
    parser.add_argument("--no-posix-rename", action="store_true",
                        help="offer no posix-rename@openssh.com, as servers other than OpenSSH's may not")
    parser.add_argument("--read-limit", type=int, default=0,
                        help="take file data at most this fast, in bytes a second")
    parser.add_argument("--stall-after-bytes", type=int,
                        help="never answer again once this many bytes of file data are written")
    parser.add_argument("--stall-rename", action="store_true",
                        help="never answer a rename")
    parser.add_argument("--close-delay-ms", type=int, default=0,
                        help="answer each close of a file this many milliseconds late")
    return parser.parse_args()


OPTIONS = parse_arguments()
if OPTIONS.no_posix_rename:
    asyncssh.sftp.SFTPServerHandler._extensions = [
        extension for extension in asyncssh.sftp.SFTPServerHandler._extensions
        if extension[0] != b"posix-rename@openssh.com"]
LOG = open(OPTIONS.log, "a", encoding="utf-8", errors="surrogateescape", buffering=1)
os.makedirs(OPTIONS.root, exist_ok=True)
ROOT = os.fsencode(os.path.realpath(OPTIONS.root))


def log(event, text=""):
    LOG.write(event + "\t" + text + "\n")


def name(path):
    """A path as the client sent it; names are bytes in whatever encoding."""
    return path.decode("utf-8", errors="surrogateescape")


class Pace:
    """The server's intake as a whole, for the read limit and the stall."""

    written = 0
    due = 0.0

    @classmethod
    async def take(cls, size):
        # A steady pace in small steps, so that a slow transfer keeps
        # moving the whole time rather than in bursts with long pauses.
        now = time.monotonic()
        cls.due = max(cls.due, now) + size / OPTIONS.read_limit
        if cls.due - now > 0.01:
            await asyncio.sleep(cls.due - now)


async def stall_forever():
    # Requests of a session are handled one after another, so the session
    # answers nothing from here on; other connections still get answers
    # until they write file data.
    await asyncio.Event().wait()


class LoggingSFTPServer(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=ROOT)
        # The path each open file was opened under, for the log.
        self._paths = {}

    def _path_of(self, file_obj):
        return self._paths.get(file_obj, "?")

    def map_path(self, path):
        # asyncssh's own mapping lets a path with two leading slashes, such
        # as curl makes of "/~/name" when the home is "/", out of the root:
        # normpath keeps "//", and joining "/name" to the root drops the root.
        inside = posixpath.normpath(posixpath.join(b"/", path)).lstrip(b"/")
        return posixpath.join(ROOT, inside) if inside else ROOT

    def open(self, path, pflags, attrs):
        log("request", "open " + name(path))
        file_obj = super().open(path, pflags, attrs)
        self._paths[file_obj] = name(path)
        return file_obj

    async def close(self, file_obj):
        log("request", "close " + self._path_of(file_obj))
        if OPTIONS.close_delay_ms:
            await asyncio.sleep(OPTIONS.close_delay_ms / 1000)
        self._paths.pop(file_obj, None)
        return super().close(file_obj)

    def read(self, file_obj, offset, size):
        log("read", "%s %d %d" % (self._path_of(file_obj), offset, size))
        return super().read(file_obj, offset, size)

    async def write(self, file_obj, offset, data):
        log("write", "%s %d %d" % (self._path_of(file_obj), offset, len(data)))
        limit = OPTIONS.stall_after_bytes
        if limit is not None and Pace.written + len(data) > limit:
            room = max(0, limit - Pace.written)
            if room:
                super().write(file_obj, offset, data[:room])
                Pace.written += room
            log("stall", self._path_of(file_obj))
            await stall_forever()
        if OPTIONS.read_limit:
            await Pace.take(len(data))
        if OPTIONS.keep_bytes is not None:
            data = data[:max(0, OPTIONS.keep_bytes - offset)]
        written = super().write(file_obj, offset, data)
        Pace.written += len(data)
        return written

    def fstat(self, file_obj):
        log("request", "fstat " + self._path_of(file_obj))
        return super().fstat(file_obj)

    def fsetstat(self, file_obj, attrs):
        log("request", "fsetstat " + self._path_of(file_obj))
        return super().fsetstat(file_obj, attrs)

    def fsync(self, file_obj):
        log("request", "fsync " + self._path_of(file_obj))
        return super().fsync(file_obj)

    def stat(self, path):
        log("request", "stat " + name(path))
        return super().stat(path)

    def lstat(self, path):
        log("request", "lstat " + name(path))
        return super().lstat(path)

    def setstat(self, path, attrs):
        log("request", "setstat " + name(path))
        return super().setstat(path, attrs)

    def realpath(self, path):
        log("request", "realpath " + name(path))
        return super().realpath(path)

    def listdir(self, path):
        log("request", "opendir " + name(path))
        # With each entry's attributes at hand, the listing does not come
        # back here for an lstat of every entry, which would flood the log.
        entries = []
        for entry in super().listdir(path):
            attrs = super().lstat(posixpath.join(path, entry))
            entries.append(asyncssh.SFTPName(entry, attrs=asyncssh.SFTPAttrs.from_local(attrs)))
        return entries

    def remove(self, path):
        log("request", "remove " + name(path))
        return super().remove(path)

    def mkdir(self, path, attrs):
        log("request", "mkdir " + name(path))
        return super().mkdir(path, attrs)

    def rmdir(self, path):
        log("request", "rmdir " + name(path))
        return super().rmdir(path)

    async def rename(self, oldpath, newpath):
        log("request", "rename %s %s" % (name(oldpath), name(newpath)))
        if OPTIONS.stall_rename:
            await stall_forever()
        if OPTIONS.refuse_rename:
            raise asyncssh.SFTPFailure("Renaming is not allowed here")
        if OPTIONS.overwrite_rename:
            return self._replace(oldpath, newpath)
        # OpenSSH's sftp-server links the new name and unlinks the old, so
        # an existing target makes it fail, with a plain failure status.
        source = self.map_path(oldpath)
        target = self.map_path(newpath)
        if os.path.lexists(target):
            raise asyncssh.SFTPFailure("Failure")
        os.rename(source, target)
        return None

    async def posix_rename(self, oldpath, newpath):
        log("request", "posix-rename %s %s" % (name(oldpath), name(newpath)))
        if OPTIONS.stall_rename:
            await stall_forever()
        if OPTIONS.refuse_rename:
            raise asyncssh.SFTPFailure("Renaming is not allowed here")
        return self._replace(oldpath, newpath)

    def _replace(self, oldpath, newpath):
        os.replace(self.map_path(oldpath), self.map_path(newpath))
        return None

    def symlink(self, oldpath, newpath):
        log("request", "symlink %s %s" % (name(oldpath), name(newpath)))
        return super().symlink(oldpath, newpath)

    def link(self, oldpath, newpath):
        log("request", "link %s %s" % (name(oldpath), name(newpath)))
        return super().link(oldpath, newpath)


class LoggingSSHServer(asyncssh.SSHServer):
    def connection_made(self, conn):
        log("connect")

    def connection_lost(self, exc):
        print("disconnect", flush=True)

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        if username == OPTIONS.user and password == OPTIONS.password:
            log("login", username)
            return True
        log("refused-login", username)
        return False


async def serve():
    # Only the password: no public keys, no keyboard-interactive stand-in
    # for it, no GSS.
    server = await asyncssh.listen(
        OPTIONS.address, 0,
        server_factory=LoggingSSHServer,
        server_host_keys=[OPTIONS.host_key],
        sftp_factory=LoggingSFTPServer,
        allow_scp=False,
        public_key_auth=False,
        kbdint_auth=False,
        gss_host=None,
    )
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.wait_closed()


if __name__ == "__main__":
    asyncio.run(serve())
