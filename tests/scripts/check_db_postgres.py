#!/usr/bin/python3
"""check_db_postgres.py: the results database on a PostgreSQL server, what
only a server can show. Runs inside tests/scripts/pg_server.py (the
server's TELV_PG_* variables), each case on a database of its own.

    pg_server.py check_db_postgres.py CASE TELVBENCH SCRATCH

Cases:
  password    a wrong password (in a key=value string, in a URI's user
              part, in PGPASSWORD), and a target libpq cannot parse around
              a password: status 1, the target named, the reason said, and
              neither the wrong nor the right password on stdout or stderr;
              a good import through a target holding the password prints
              it nowhere either
  libpq       the target as libpq takes it: a URI, and "dbname=..." alone
              with the rest from PGHOST, PGPORT, PGUSER and ~/.pgpass
  down        no server where the target points (a socket folder without
              one, a TCP port nobody listens on): status 1, the target
              and libpq's reason, nothing made in the working folder
  together    two imports of the same archive at once, made to overlap
              (both wait at their first run on a lock the check holds):
              both complete, each run stored once
  lost        the server ends the import's connection in the middle of a
              file's transaction (the import waits at its 5th run on a lock
              the check holds; the check then ends its session): status 1
              naming the target and the lost connection, the files before
              it stored whole, nothing of that file, and an import again
              completes it
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from large_archive import report  # noqa: E402

PG = {k[8:]: v for k, v in os.environ.items() if k.startswith("TELV_PG_")}
PSQL = os.path.join(PG.get("BIN", ""), "psql")
WAIT = 120          # seconds a case waits for the server to show what it waits for


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def admin(sql, dbname="postgres"):
    """The superuser's psql on dbname: its rows as text."""
    r = subprocess.run([PSQL, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                        "-d", PG["ADMIN"].replace("dbname=postgres", "dbname=" + dbname), "-c", sql],
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail("psql: %s: %s" % (sql, r.stderr.strip()))
    return r.stdout.strip()


def fresh(name):
    admin("CREATE DATABASE %s OWNER %s" % (name, PG["USER"]))
    return "host=%s port=%s dbname=%s user=%s password=%s" % (PG["HOST"], PG["PORT"], name, PG["USER"],
                                                              PG["PASSWORD"])


def archive(path, number, runs):
    with open(path, "wb") as f:
        for k in range(runs):
            f.write(report(k, runs, number).encode("cp1251"))
    return path


def tool(telvbench, target, *args, env=None, cwd=None):
    return subprocess.run([telvbench, "db", "--db", target, *args], capture_output=True, text=True,
                          errors="replace", env=env, cwd=cwd)


def count(dbname, sql):
    return int(admin(sql, dbname))


def no_secret(what, r, *secrets):
    for s in secrets:
        if s and (s in r.stdout or s in r.stderr):
            fail("%s: the password %r is printed: %r %r" % (what, s, r.stdout, r.stderr))


def expect_refused(what, r, named, reason, *secrets):
    if r.returncode != 1:
        fail("%s: status %d, expected 1: %r" % (what, r.returncode, r.stderr))
    if named not in r.stderr or not re.search(reason, r.stderr):
        fail("%s: the message does not name %r with the reason /%s/: %r" % (what, named, reason, r.stderr))
    no_secret(what, r, *secrets)


def case_password(telvbench, scratch):
    target = fresh("password_case")
    files = archive(os.path.join(scratch, "telv-1234.txt"), "1234", 3)
    right, wrong = PG["PASSWORD"], "Wr0ng%sPass" % PG["PASSWORD"][:6]
    bad_kv = target.replace("password=" + right, "password=" + wrong)
    expect_refused("key=value", tool(telvbench, bad_kv, "import", files),
                   "dbname=password_case", r"password authentication failed", wrong, right)
    uri = "postgresql://%s:%s@/password_case?host=%s&port=%s" % (PG["USER"], wrong, PG["HOST"], PG["PORT"])
    expect_refused("URI", tool(telvbench, uri, "import", files), "password_case",
                   r"password authentication failed", wrong, right)
    uri_param = "postgresql:///password_case?host=%s&port=%s&user=%s&password=%s" % (
        PG["HOST"], PG["PORT"], PG["USER"], wrong)
    expect_refused("URI parameter", tool(telvbench, uri_param, "units"), "password_case",
                   r"password authentication failed", wrong, right)
    env = dict(os.environ, PGPASSWORD=wrong)
    no_pw = target.replace(" password=" + right, "")
    expect_refused("PGPASSWORD", tool(telvbench, no_pw, "units", env=env), "dbname=password_case",
                   r"password authentication failed", wrong, right)
    for broken in ("host=%s password=%s x" % (PG["HOST"], wrong), "host=%s password='%s" % (PG["HOST"], wrong),
                   "postgresql://%s:%s%%zz@/x" % (PG["USER"], wrong)):
        expect_refused("unparsable %r" % broken, tool(telvbench, broken, "units"), "",
                       r"not a PostgreSQL connection string", wrong)
    if count("password_case", "SELECT count(*) FROM pg_tables WHERE tablename = 'runs'") != 0:
        fail("a refused connection made tables")
    r = tool(telvbench, target, "import", files)
    if r.returncode != 0 or "3 new" not in r.stderr + r.stdout:
        fail("import with the right password: status %d: %r" % (r.returncode, r.stderr))
    no_secret("a good import", r, right)
    r = tool(telvbench, "postgresql://%s:%s@/password_case?host=%s&port=%s" % (
        PG["USER"], right, PG["HOST"].replace("/", "%2F"), PG["PORT"]), "runs", "--unit", "1234")
    if r.returncode != 0 or r.stdout.count("1234") < 3:
        fail("runs through a URI with the password: status %d: %r %r" % (r.returncode, r.stdout, r.stderr))
    no_secret("runs through a URI", r, right)


def case_libpq(telvbench, scratch):
    fresh("libpq_case")
    files = archive(os.path.join(scratch, "telv-77.txt"), "77", 2)
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    pgpass = os.path.join(home, ".pgpass")
    with open(pgpass, "w") as f:
        f.write("*:*:libpq_case:%s:%s\n" % (PG["USER"], PG["PASSWORD"]))
    os.chmod(pgpass, 0o600)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PG")}
    env.update(HOME=home, PGHOST=PG["HOST"], PGPORT=PG["PORT"], PGUSER=PG["USER"])
    r = tool(telvbench, "dbname=libpq_case", "import", files, env=env)
    if r.returncode != 0 or "2 new" not in r.stderr + r.stdout:
        fail("import with PGHOST, PGPORT, PGUSER and ~/.pgpass: status %d: %r" % (r.returncode, r.stderr))
    uri = "postgresql:///libpq_case"
    r = tool(telvbench, uri, "runs", "--unit", "77", env=env)
    if r.returncode != 0 or r.stdout.count("77") < 2:
        fail("runs through %s with the environment: status %d: %r" % (uri, r.returncode, r.stderr))
    no_secret("the environment's password", r, PG["PASSWORD"])


def case_down(telvbench, scratch):
    work = os.path.join(scratch, "work")
    os.makedirs(work, exist_ok=True)
    files = archive(os.path.join(scratch, "telv-5.txt"), "5", 1)
    socket_down = "host=%s port=%d dbname=telv user=bench password=%s" % (PG["HOST"], int(PG["PORT"]) + 1,
                                                                        PG["PASSWORD"])
    expect_refused("no server on the socket", tool(telvbench, socket_down, "import", files, cwd=work),
                   "port=%d" % (int(PG["PORT"]) + 1), r"cannot connect: .*(No such file|server running)",
                   PG["PASSWORD"])
    tcp_down = "postgresql://bench:%s@127.0.0.1:1/telv" % PG["PASSWORD"]
    expect_refused("no server on the TCP port", tool(telvbench, tcp_down, "units", cwd=work),
                   "127.0.0.1:1/telv", r"cannot connect: .*(refused|server running)", PG["PASSWORD"])
    if os.listdir(work):
        fail("a server that is down left files in the working folder: %s" % os.listdir(work))


class Holder:
    """A superuser's session of its own holding an advisory lock on a
    database until released."""

    def __init__(self, dbname, key):
        self.key = key
        self.dbname = dbname
        self.psql = subprocess.Popen([PSQL, "-X", "-q", "-A", "-t", "-d",
                                      PG["ADMIN"].replace("dbname=postgres", "dbname=" + dbname)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.say("SELECT pg_advisory_lock(%d);" % key)
        self.say("SELECT 'held';")
        for line in self.psql.stdout:
            if line.strip() == "held":
                break
        else:
            fail("the lock holder's session did not take its lock")
        self.pid = int(admin("SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND objid = %d"
                             % key, dbname))

    def say(self, sql):
        self.psql.stdin.write(sql + "\n")
        self.psql.stdin.flush()

    def release(self):
        self.say("SELECT pg_advisory_unlock(%d);" % self.key)
        self.psql.stdin.close()
        self.psql.wait()


def waiting(dbname, key, n):
    """Waits until n sessions wait for the lock key; their pids."""
    deadline = time.monotonic() + WAIT
    while True:
        rows = admin("SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND objid = %d" % key,
                     dbname)
        pids = [int(p) for p in rows.split()]
        if len(pids) >= n:
            return pids
        if time.monotonic() > deadline:
            fail("%d session(s) wait for lock %d after %d s, expected %d" % (len(pids), key, WAIT, n))
        time.sleep(0.02)


def gate(dbname, key, condition):
    """Every INSERT into runs whose row meets condition (SQL of the check's
    own) waits first for the advisory lock key."""
    admin("CREATE FUNCTION telv_gate() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
          "IF %s THEN PERFORM pg_advisory_xact_lock_shared(%d); END IF; RETURN NEW; END $$" % (condition, key),
          dbname)
    admin("CREATE TRIGGER telv_gate BEFORE INSERT ON runs FOR EACH ROW EXECUTE FUNCTION telv_gate()", dbname)


def case_together(telvbench, scratch):
    target = fresh("together_case")
    runs = 40
    files = archive(os.path.join(scratch, "telv-4711.txt"), "4711", runs)
    r = tool(telvbench, target, "units")          # the schema
    if r.returncode != 0:
        fail("units on an empty database: status %d: %r" % (r.returncode, r.stderr))
    gate("together_case", 4201, "true")
    holder = Holder("together_case", 4201)
    both = [subprocess.Popen([telvbench, "db", "--db", target, "import", files], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True) for _ in range(2)]
    waiting("together_case", 4201, 2)
    holder.release()
    out = [p.communicate() + (p.returncode,) for p in both]
    new = already = 0
    for stdout, stderr, status in out:
        if status != 0:
            fail("an import of two at once: status %d: %r" % (status, stderr))
        m = re.search(r"(\d+) run\(s\) read, (\d+) new, (\d+) already there", stdout + stderr)
        if not m or int(m.group(1)) != runs:
            fail("an import of two at once: no summary of %d runs: %r" % (runs, stdout + stderr))
        new += int(m.group(2))
        already += int(m.group(3))
    if new != runs or already != runs:
        fail("two imports at once: %d new and %d already there, expected %d and %d" % (new, already, runs, runs))
    stored = count("together_case", "SELECT count(*) FROM runs")
    distinct = count("together_case", "SELECT count(DISTINCT (number, date, start, digest)) FROM runs")
    cells = count("together_case", "SELECT count(*) FROM cells")
    per_run = count("together_case", "SELECT count(*) FROM cells WHERE run_id = (SELECT min(id) FROM runs)")
    if stored != runs or distinct != runs or cells != runs * per_run:
        fail("two imports at once stored %d runs (%d distinct), %d cells (%d a run), expected %d runs"
             % (stored, distinct, cells, per_run, runs))


def case_lost(telvbench, scratch):
    target = fresh("lost_case")
    folder = os.path.join(scratch, "archives")
    os.makedirs(folder, exist_ok=True)
    archive(os.path.join(folder, "telv-1001.txt"), "1001", 6)
    archive(os.path.join(folder, "telv-1002.txt"), "1002", 10)
    r = tool(telvbench, target, "units")
    if r.returncode != 0:
        fail("units on an empty database: status %d: %r" % (r.returncode, r.stderr))
    # Unit 1002's 5th run (from 0: its date 05.01.2020) waits.
    gate("lost_case", 4202, "NEW.number = '1002' AND NEW.date = '05.01.2020'")
    holder = Holder("lost_case", 4202)
    imp = subprocess.Popen([telvbench, "db", "--db", target, "import", folder], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    pid = waiting("lost_case", 4202, 1)[0]
    if count("lost_case", "SELECT count(*) FROM runs WHERE number = '1001'") != 6:
        fail("the first file is not stored whole before the second begins")
    admin("SELECT pg_terminate_backend(%d)" % pid, "lost_case")
    stdout, stderr = imp.communicate()
    holder.release()
    if imp.returncode != 1:
        fail("an import whose connection was lost: status %d, expected 1: %r" % (imp.returncode, stderr))
    if "dbname=lost_case" not in stderr or not re.search(r"connection .*lost|lost .*connection", stderr):
        fail("an import whose connection was lost: no message naming the target and the loss: %r" % stderr)
    no_secret("a lost connection", subprocess.CompletedProcess([], 1, stdout, stderr), PG["PASSWORD"])
    if count("lost_case", "SELECT count(*) FROM runs WHERE number = '1002'") != 0:
        fail("runs of the file whose import was cut are stored")
    if count("lost_case", "SELECT count(*) FROM cells WHERE run_id NOT IN (SELECT id FROM runs)") != 0:
        fail("cells without their run")
    admin("DROP TRIGGER telv_gate ON runs", "lost_case")
    r = tool(telvbench, target, "import", folder)
    if r.returncode != 0 or not re.search(r"16 run\(s\) read, 10 new, 6 already there", r.stdout + r.stderr):
        fail("the import again: status %d: %r" % (r.returncode, r.stdout + r.stderr))


CASES = {"password": case_password, "libpq": case_libpq, "down": case_down, "together": case_together,
         "lost": case_lost}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        sys.exit("usage: check_db_postgres.py %s TELVBENCH SCRATCH" % "|".join(CASES))
    if "TARGET" not in PG:
        sys.exit("check_db_postgres.py runs inside tests/scripts/pg_server.py (no TELV_PG_TARGET)")
    scratch = sys.argv[3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, exist_ok=True)
    for name in os.listdir(scratch):
        shutil.rmtree(os.path.join(scratch, name))
    CASES[sys.argv[1]](os.path.abspath(sys.argv[2]), scratch)
    print("ok: %s" % sys.argv[1])


if __name__ == "__main__":
    main()
