#!/usr/bin/python3
"""check_pg_server.py: the test's own PostgreSQL server
(tests/scripts/pg_server.py) is stopped and its folder removed however
the test ends.

    check_pg_server.py CASE

Cases:
  failed       the command fails (status 3): the harness exits 3, the
               server is stopped, the folder gone
  interrupted  the harness gets SIGTERM while the command runs: status 143,
               the server stopped, the folder gone
  killed       the harness is killed with SIGKILL (as ctest kills a test
               past its time): its watchdog ends the command, stops the
               server and removes the folder
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 120


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def running(pid):
    """The process is there and no zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def start(note, command):
    """The harness running command (a shell text) after it has written the
    server's folder and postmaster's pid to note; (process, folder, pid)."""
    script = ('echo $$ > %s.command; '
              'printf "%%s %%s\\n" "$TELV_PG_FOLDER" "$(head -1 "$TELV_PG_FOLDER/data/postmaster.pid")" > %s; %s'
              % (note, note, command))
    # Nothing of the harness's output to a pipe, which an orphaned command
    # would hold open.
    with open(note + ".err", "w") as err:
        return subprocess.Popen([sys.executable, os.path.join(HERE, "pg_server.py"), "sh", "-c", script],
                                stdout=subprocess.DEVNULL, stderr=err)


def read_note(note, p):
    deadline = time.monotonic() + WAIT
    while not (os.path.exists(note) and open(note).read().endswith("\n")):
        if p.poll() is not None and not os.path.exists(note):
            fail("the harness ended (status %d) before the command ran: %s" % (p.returncode, open(note + ".err").read()))
        if time.monotonic() > deadline:
            fail("the server did not start in %d s" % WAIT)
        time.sleep(0.02)
    folder, pid = open(note).read().split()
    return folder, int(pid)


def gone(folder, pid):
    deadline = time.monotonic() + WAIT
    while os.path.exists(folder) or running(pid):
        if time.monotonic() > deadline:
            fail("after %d s the server (pid %d) runs: %s, its folder %s is there: %s"
                 % (WAIT, pid, running(pid), folder, os.path.exists(folder)))
        time.sleep(0.02)


def main():
    case = sys.argv[1] if len(sys.argv) == 2 else ""
    scratch = tempfile.mkdtemp(prefix="telv-check-pg-")
    note = os.path.join(scratch, "note")
    try:
        if case == "failed":
            p = start(note, "exit 3")
            p.wait()
            folder, pid = read_note(note, p)
            if p.returncode != 3:
                fail("the command's status 3 came out as %d" % p.returncode)
            if os.path.exists(folder) or running(pid):
                fail("the harness ended with the server running or its folder there")
        elif case in ("interrupted", "killed"):
            p = start(note, "exec sleep 600")
            folder, pid = read_note(note, p)
            if not running(pid):
                fail("no server while the command runs")
            p.send_signal(signal.SIGTERM if case == "interrupted" else signal.SIGKILL)
            p.wait()
            expected = 128 + signal.SIGTERM if case == "interrupted" else -signal.SIGKILL
            if p.returncode != expected:
                fail("status %d after the signal, expected %d" % (p.returncode, expected))
            gone(folder, pid)
            command = int(open(note + ".command").read())
            deadline = time.monotonic() + WAIT
            while running(command):
                if time.monotonic() > deadline:
                    fail("the command (pid %d) runs %d s after the harness ended" % (command, WAIT))
                time.sleep(0.02)
        else:
            sys.exit("usage: check_pg_server.py failed|interrupted|killed")
    finally:
        subprocess.run(["rm", "-rf", scratch])
    print("ok: %s" % case)


if __name__ == "__main__":
    main()
