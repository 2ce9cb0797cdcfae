#!/usr/bin/python3
"""pg_server.py: a private PostgreSQL server for one test, started and
stopped by the test itself.

    pg_server.py COMMAND [ARG...]
    pg_server.py --createdb NAME       (inside COMMAND: one more database)

Makes a temporary folder, initdb's a cluster in it (UTF-8, locale C) and
starts it with pg_ctl listening on a Unix socket in that folder only
(listen_addresses is empty: the port number is only the socket's name, so
no other server on the machine is in the way), runs COMMAND with the
server described in its environment, then stops the server and removes
the folder, whatever COMMAND did: also when it fails, when this script is
interrupted (SIGINT, SIGTERM, SIGHUP) and when it is killed outright
(a watchdog process of its own, outside its process tree, notices the end
of this one, ends COMMAND's process group and stops the server). COMMAND
runs in a process group of its own. Exits with COMMAND's status, or 1 with
the reason when the server cannot be made.

The server runs as the user running this script; under root, as the
unprivileged system user telvtest that scripts/setup-debian.sh makes (the
server refuses to run as root), with the folder owned by it. Every
connection needs a password (scram-sha-256), so that a wrong one is
refused. Two roles: the superuser telvadmin (for the test's own SQL) and
bench, which owns the database telv. The passwords are made afresh for
each server.

In COMMAND's arguments @TELV_PG_NAME@ stands for the variable's value
below (a test's arguments can then carry a target made of them).

COMMAND's environment:
    TELV_PG_TARGET    key=value connection string of bench on telv, with
                      its password (host=FOLDER port=N dbname=telv user=bench password=PW)
    TELV_PG_URI       the same as a postgresql:// URI
    TELV_PG_HOST      the socket's folder; TELV_PG_PORT; TELV_PG_DBNAME;
    TELV_PG_USER      bench; TELV_PG_PASSWORD its password
    TELV_PG_ADMIN     the superuser's key=value string, with its password
    TELV_PG_BIN       the folder of the server's programs (psql, pg_ctl)
    TELV_PG_FOLDER    the temporary folder (the data in data/, the log in server.log)

A Python test can also import this file and use PgServer as a context
manager, and fresh_database() for a database of its own per case.
"""
import glob
import os
import pwd
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

RUN_AS = "telvtest"
PORT = 55432             # the socket's name .s.PGSQL.55432; no TCP port is opened
ADMIN = "telvadmin"
ROLE = "bench"
DBNAME = "telv"


def server_bin():
    """The folder of the newest installed server's programs
    (/usr/lib/postgresql/VERSION/bin), else the folder of an initdb on PATH."""
    found = []
    for initdb in glob.glob("/usr/lib/postgresql/*/bin/initdb"):
        version = os.path.basename(os.path.dirname(os.path.dirname(initdb)))
        key = tuple(int(p) for p in re.findall(r"\d+", version)) or (0,)
        found.append((key, os.path.dirname(initdb)))
    if found:
        return max(found)[1]
    initdb = shutil.which("initdb")
    if initdb:
        return os.path.dirname(initdb)
    raise RuntimeError("no PostgreSQL server programs (initdb) in /usr/lib/postgresql/*/bin or on PATH: "
                       "run scripts/setup-debian.sh")


def as_user():
    """(uid, gid) of the user the server runs as, or None for the user running this."""
    if os.geteuid() != 0:
        return None
    try:
        entry = pwd.getpwnam(RUN_AS)
    except KeyError:
        raise RuntimeError("running as root, and the system user %s the server runs as does not exist: "
                           "run scripts/setup-debian.sh" % RUN_AS)
    return entry.pw_uid, entry.pw_gid


def run_server_tool(user, args, **kw):
    """Runs one of the server's programs as the server's user."""
    if user is not None:
        args = ["setpriv", "--reuid=%d" % user[0], "--regid=%d" % user[1], "--init-groups", "--"] + args
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, **kw)


def key_value(host, port, dbname, user, password):
    return "host=%s port=%d dbname=%s user=%s password=%s" % (host, port, dbname, user, password)


def stop_cluster(bindir, folder, user):
    """Stops the server of folder's cluster if it runs, then removes folder."""
    data = os.path.join(folder, "data")
    if os.path.exists(os.path.join(data, "postmaster.pid")):
        run_server_tool(user, [os.path.join(bindir, "pg_ctl"), "-D", data, "-m", "immediate", "-w", "stop"],
                        cwd="/")
    shutil.rmtree(folder, ignore_errors=True)


def watch(fd, bindir, folder, uid, gid):
    """The watchdog: waits for the end of the pipe's writer (this script's
    process, however it ended), then stops the server and removes the folder
    where that process did not."""
    user = None if uid < 0 else (uid, gid)
    said = b""
    try:
        while True:
            got = os.read(fd, 4096)
            if not got:
                break
            said += got
    except OSError:
        pass
    # The command's process group, when this process said it (and did not
    # say it ended): it goes with the server.
    words = said.split()
    if len(words) == 2 and words[0] == b"group":
        try:
            os.killpg(int(words[1]), signal.SIGKILL)
        except OSError:
            pass
    stop_cluster(bindir, folder, user)


def start_watchdog(bindir, folder, user):
    """A process outside this one's tree (forked twice, in a session of its
    own) holding the read end of a pipe whose write end only this process
    holds: ctest's kill of a test's process tree does not reach it, and the
    pipe's end tells it this process is gone. Returns the write end."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            if os.fork() == 0:
                os.close(write_end)
                os.set_inheritable(read_end, True)
                devnull = os.open(os.devnull, os.O_RDWR)
                for std in (0, 1, 2):
                    os.dup2(devnull, std)
                uid, gid = user if user is not None else (-1, -1)
                os.execv(sys.executable, [sys.executable, os.path.abspath(__file__), "--watch", str(read_end),
                                          bindir, folder, str(uid), str(gid)])
        finally:
            os._exit(0)
    os.waitpid(pid, 0)
    os.close(read_end)
    return write_end


class PgServer:
    """A server of its own in a temporary folder; start() and stop(), or
    with PgServer() as pg: ..."""

    def __init__(self, fsync=False):
        self.fsync = fsync
        self.bindir = server_bin()
        self.user = as_user()
        self.folder = None
        self.watchdog = None
        self.password = secrets.token_hex(12)
        self.admin_password = secrets.token_hex(12)

    def start(self):
        base = os.environ.get("TMPDIR") or "/tmp"
        if len(base) > 60 or not os.path.isdir(base):   # a socket's path is at most 107 bytes
            base = "/tmp"
        self.folder = tempfile.mkdtemp(prefix="telv-pg-", dir=base)
        self.watchdog = start_watchdog(self.bindir, self.folder, self.user)
        os.chmod(self.folder, 0o700)
        if self.user is not None:
            os.chown(self.folder, *self.user)
        pwfile = os.path.join(self.folder, "admin.pw")
        with open(pwfile, "w") as f:
            f.write(self.admin_password + "\n")
        if self.user is not None:
            os.chown(pwfile, *self.user)
        data = os.path.join(self.folder, "data")
        self._tool(["initdb", "-D", data, "-U", ADMIN, "--pwfile=" + pwfile, "-A", "scram-sha-256",
                    "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"])
        os.unlink(pwfile)
        options = "-c listen_addresses='' -k %s -p %d" % (self.folder, PORT)
        if not self.fsync:
            options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
        self._tool(["pg_ctl", "-D", data, "-l", os.path.join(self.folder, "server.log"), "-o", options,
                    "-w", "-t", "60", "start"])
        self.admin_sql("CREATE ROLE %s LOGIN PASSWORD '%s'" % (ROLE, self.password))
        self.admin_sql("CREATE DATABASE %s OWNER %s" % (DBNAME, ROLE))
        return self

    def _tool(self, args):
        args = [os.path.join(self.bindir, args[0])] + args[1:]
        r = run_server_tool(self.user, args, cwd="/")
        if r.returncode != 0:
            raise RuntimeError("%s failed (status %d): %s" % (os.path.basename(args[0]), r.returncode,
                               (r.stderr or r.stdout).decode("utf-8", "replace").strip()))
        return r

    def admin_sql(self, sql, dbname="postgres"):
        """Runs sql (this program's own text) as the superuser; its output."""
        r = subprocess.run([os.path.join(self.bindir, "psql"), "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                            "-d", key_value(self.folder, PORT, dbname, ADMIN, self.admin_password), "-c", sql],
                           stdin=subprocess.DEVNULL, capture_output=True)
        if r.returncode != 0:
            raise RuntimeError("psql failed: %s" % r.stderr.decode("utf-8", "replace").strip())
        return r.stdout.decode("utf-8")

    def fresh_database(self, name):
        """A new empty database owned by bench; its key=value target."""
        if not re.fullmatch(r"[a-z][a-z0-9_]{0,40}", name):
            raise ValueError("a database name of lower-case letters, digits and _: %r" % name)
        self.admin_sql("CREATE DATABASE %s OWNER %s" % (name, ROLE))
        return self.target(name)

    def target(self, dbname=DBNAME, password=None):
        return key_value(self.folder, PORT, dbname, ROLE, self.password if password is None else password)

    def uri(self, dbname=DBNAME, password=None):
        return "postgresql://%s:%s@/%s?host=%s&port=%d" % (
            ROLE, urllib.parse.quote(self.password if password is None else password, safe=""), dbname,
            urllib.parse.quote(self.folder, safe=""), PORT)

    def environment(self):
        env = dict(os.environ)
        env.update(TELV_PG_TARGET=self.target(), TELV_PG_URI=self.uri(), TELV_PG_HOST=self.folder,
                   TELV_PG_PORT=str(PORT), TELV_PG_DBNAME=DBNAME, TELV_PG_USER=ROLE,
                   TELV_PG_PASSWORD=self.password,
                   TELV_PG_ADMIN=key_value(self.folder, PORT, "postgres", ADMIN, self.admin_password),
                   TELV_PG_BIN=self.bindir, TELV_PG_FOLDER=self.folder)
        return env

    def stop(self):
        if self.folder:
            stop_cluster(self.bindir, self.folder, self.user)
            self.folder = None
        if self.watchdog is not None:
            os.close(self.watchdog)
            self.watchdog = None

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()
        return False


def create_database(name):
    """--createdb NAME, inside COMMAND: a new empty database owned by the
    role of TELV_PG_TARGET (for a test's table of cases, one database a
    case)."""
    if not re.fullmatch(r"[a-z][a-z0-9_]{0,40}", name) or "TELV_PG_ADMIN" not in os.environ:
        sys.stderr.write("pg_server.py --createdb NAME (lower-case letters, digits, _) runs inside pg_server.py\n")
        return 2
    r = subprocess.run([os.path.join(os.environ["TELV_PG_BIN"], "psql"), "-X", "-q", "-v", "ON_ERROR_STOP=1",
                        "-d", os.environ["TELV_PG_ADMIN"], "-c",
                        "CREATE DATABASE %s OWNER %s" % (name, os.environ["TELV_PG_USER"])],
                       stdin=subprocess.DEVNULL, capture_output=True)
    if r.returncode != 0:
        sys.stderr.write("pg_server.py: psql: %s\n" % r.stderr.decode("utf-8", "replace").strip())
        return 1
    return 0


class Interrupted(Exception):
    pass


def on_signal(number, frame):
    raise Interrupted(number)


def main(argv):
    if len(argv) >= 7 and argv[1] == "--watch":
        watch(int(argv[2]), argv[3], argv[4], int(argv[5]), int(argv[6]))
        return 0
    if len(argv) == 3 and argv[1] == "--createdb":
        return create_database(argv[2])
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, on_signal)
    child = None
    try:
        with PgServer() as pg:
            # The command in a process group of its own, which the watchdog
            # ends too when this process is killed.
            env = pg.environment()
            command = [re.sub(r"@(TELV_PG_[A-Z]+)@", lambda m: env.get(m.group(1), m.group(0)), a) for a in argv[1:]]
            child = subprocess.Popen(command, env=env, process_group=0)
            os.write(pg.watchdog, b"group %d\n" % child.pid)
            status = child.wait()
            os.write(pg.watchdog, b"ended\n")
            child = None
            return status if status >= 0 else 128 - status
    except Interrupted as e:
        if child is not None:
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except OSError:
                pass
            child.wait()
        sys.stderr.write("pg_server.py: interrupted (signal %d); the server is stopped\n" % e.args[0])
        return 128 + e.args[0]
    except (RuntimeError, OSError) as e:
        sys.stderr.write("pg_server.py: %s\n" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
