#!/usr/bin/python3
"""check_db.py: the results database of `telvbench db` and `run --db`, one
table of cases for every engine.

    check_db.py TELVBENCH SOURCE_DIR SCRATCH_DIR [TARGET] [--make COMMAND]

TARGET is the database of each case, with {case} standing for the case's
name: a file path for SQLite (the default: SCRATCH_DIR/{case}.sqlite) or a
PostgreSQL connection string ("host=/tmp/sock dbname=c_{case}"); COMMAND,
with {case} in it the same way, makes that case's empty database first
(createdb for PostgreSQL). The engine's own SQL (a newer schema planted,
the integrity check) goes through Python's sqlite3 for a file and psql for
a server; the cases that only one engine has (a file that is not a
database, the per-user default file) are left out on the other.

Cases: import, re-import (nothing new), a grown archive (only the new
runs), a flawed archive (skips told, the good runs stored), two imports at
once (four at once on a new database: each run once), an import killed with SIGKILL mid-file
(TELVBENCH_DB_KILL_AFTER) then the integrity check, nothing of the file
stored, and a re-import that completes, db plot and db protocol equal to
plot and protocol of the archive (one whose reports are glued to the line
before them among them), --nominal assessments (two versions of
the nominal file told apart), a newer schema refused naming both versions,
SQL-like text in a unit's number and a file's name stored as text, a file
that is not a database, a password never echoed, the default target made
on first use, db export --csv, run --db (stored after its files; a database that fails is
status 1 with the run's files written), the queries' --json and --csv.
"""

import json
import os
import pty
import sqlite3
import subprocess
import sys
import threading

import check_support

TOOL, SOURCE, SCRATCH = sys.argv[1], sys.argv[2], sys.argv[3]
ARGS = sys.argv[4:]
MAKE = None
if "--make" in ARGS:
    at = ARGS.index("--make")
    MAKE = ARGS[at + 1]
    del ARGS[at:at + 2]
TEMPLATE = ARGS[0] if ARGS else os.path.join(SCRATCH, "{case}.sqlite")
POSTGRES = TEMPLATE.startswith("postgres") or "=" in TEMPLATE.split()[0]
NOMINAL = os.path.join(SOURCE, "tests", "fixtures", "protocol", "telv-2m.ini")
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import large_archive  # noqa: E402

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def env(**more):
    return check_support.environment(SCRATCH, TELVBENCH_SIM_SPEED="0", TELVBENCH_DB=None, **more)


def tool(args, **more):
    p = subprocess.run([TOOL] + args, env=env(**more), capture_output=True, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def db(target, args, **more):
    return tool(["db", "--db", target] + args, **more)


def target_of(case):
    target = TEMPLATE.replace("{case}", case)
    if not POSTGRES and os.path.exists(target):
        os.remove(target)
    if MAKE:
        subprocess.run(MAKE.replace("{case}", case), shell=True, check=True, capture_output=True)
    return target


def sql(target, statement):
    """The engine's own SQL on the case's database; the rows as tuples of
    texts."""
    if not POSTGRES:
        with sqlite3.connect(target) as c:
            return [tuple(str(v) for v in row) for row in c.execute(statement).fetchall()]
    p = subprocess.run(["psql", target, "-v", "ON_ERROR_STOP=1", "-At", "-F", "\t", "-c", statement],
                       capture_output=True, check=True)
    return [tuple(line.split("\t")) for line in p.stdout.decode().splitlines() if line]


def archive(path, runs, first=0, number="1234"):
    """Runs first.. of a large_archive of runs reports of unit number."""
    with open(path, "wb") as f:
        for k in range(first, runs):
            f.write(large_archive.report(k, runs, number).encode("cp1251"))
    return path


def runs_of(target, *extra):
    code, out, err = db(target, ["runs", "--json"] + list(extra))
    if not check(code == 0, "db runs: status %d: %s" % (code, err)):
        return []
    return json.loads(out)["runs"]


def summary(out):
    """The counts of an import's summary line."""
    words = out.strip().split(", ")
    return [int(w.split()[0]) for w in words[:5]]


def folder(case):
    path = os.path.join(SCRATCH, case)
    os.makedirs(path, exist_ok=True)
    return path


# ---------------------------------------------------------------------------
# The cases
# ---------------------------------------------------------------------------

def case_import(target):
    d = folder("import")
    path = archive(os.path.join(d, "telv-1234.txt"), 40)
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out) == [1, 40, 40, 0, 0], "import: status %d, %r %s" % (code, out, err))
    check("\r" not in err, "import: a progress bar without a terminal: %r" % err)
    runs = runs_of(target, "--unit", "1234")
    check(len(runs) == 40 and runs[0]["date"] == "01.01.2020" and runs[0]["line"] == 1 and
          runs[0]["source"] == os.path.realpath(path), "import: the runs stored: %r" % runs[:1])
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out) == [1, 40, 0, 40, 0], "re-import: %d %r %s" % (code, out, err))
    check(len(runs_of(target)) == 40, "re-import: runs added")
    # A folder: its telv-* files and the *.txt that are reports, recursively.
    sub = os.path.join(d, "more")
    os.makedirs(sub, exist_ok=True)
    archive(os.path.join(sub, "copy.txt"), 40)
    with open(os.path.join(sub, "notes.txt"), "w") as f:
        f.write("not a report\n")
    code, out, err = db(target, ["import", d])
    check(code == 0 and summary(out) == [3, 80, 0, 80, 0] and "1 file(s) not reports passed over" in out,
          "import of a folder: %d %r %s" % (code, out, err))
    code, out, err = db(target, ["import", os.path.join(sub, "notes.txt")])
    check(code == 2 and "notes.txt: not reports" in err, "a named file that is not reports: %d %s" % (code, err))
    # The queries' ranges: runs k is dated 01.01.2020 + k days.
    check(len(runs_of(target, "--since", "2020-01-05", "--until", "10.01.2020")) == 6, "db runs --since --until")
    code, out, err = db(target, ["units", "--due", "30", "--json"])
    check(code == 0 and [u["due"] for u in json.loads(out)["units"]] == ["yes"], "db units --due 30: %r" % out)
    code, out, err = db(target, ["units", "--due", "100000", "--json"])
    check(code == 0 and json.loads(out)["units"] == [], "db units --due 100000: %r" % out)
    code, out, err = db(target, ["runs", "--since", "2020-13-45x"])
    check(code == 2 and "not a date" in err, "db runs --since of no date: %d %s" % (code, err))
    # A progress bar on a terminal, and only there.
    master, slave = pty.openpty()
    p = subprocess.run([TOOL, "db", "--db", target, "import", path], env=env(), stdout=subprocess.PIPE,
                       stderr=slave, timeout=120)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    check(p.returncode == 0 and b"\r[" in shown and b"files 1/1, runs 40" in shown,
          "no progress bar on a terminal: %r" % shown[-200:])
    out_dir = os.path.join(d, "export")
    code, out, err = db(target, ["export", "--csv", out_dir])
    lines = {}
    for name in ("units.csv", "runs.csv", "cells.csv"):
        with open(os.path.join(out_dir, name), "rb") as f:
            lines[name] = f.read().split(b"\r\n")[:-1]
    check(code == 0 and [len(lines[n]) for n in ("units.csv", "runs.csv", "cells.csv")] == [2, 41, 1 + 40 * 57] and
          lines["cells.csv"][1] == b"1,characteristic,0,50,50,3Io+,12127",
          "db export --csv: %d %s %r" % (code, err, {n: len(v) for n, v in lines.items()}))
    for fmt, test in (("--csv", lambda o: o.splitlines()[0].startswith("type,number,tests")),
                      ("--json", lambda o: json.loads(o)["units"][0]["tests"] == 40),
                      (None, lambda o: o.splitlines()[1].split()[:2] == ["1234", "40"])):
        code, out, err = db(target, ["units"] + ([fmt] if fmt else []))
        check(code == 0 and test(out), "db units %s: %d %r %s" % (fmt, code, out[:200], err))


def case_grown(target):
    d = folder("grown")
    path = os.path.join(d, "telv-1234.txt")
    whole = archive(os.path.join(d, "whole.txt"), 30)
    with open(whole, "rb") as f:
        data = f.read()
    cut = data.index(large_archive.report(20, 30).encode("cp1251"))
    with open(path, "wb") as f:
        f.write(data[:cut])
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out) == [1, 20, 20, 0, 0], "grown: first import %d %r %s" % (code, out, err))
    with open(path, "wb") as f:
        f.write(data)
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out) == [1, 30, 10, 20, 0], "grown: only the new runs: %d %r %s" % (code, out, err))


def case_flawed(target):
    d = folder("flawed")
    reports = [large_archive.report(k, 6).encode("cp1251") for k in range(6)]
    reports[1] = reports[1][:len(reports[1]) // 2]                      # cut
    reports[3] = reports[3].replace(b"150 \xc3\xf6", b"151 \xc3\xf6")   # a row at a frequency no stage plays
    path = os.path.join(d, "telv-1234.txt")
    with open(path, "wb") as f:
        f.write(b"".join(reports))
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out) == [1, 4, 4, 0, 2] and "2 report(s) skipped, 4 read" in err and
          "is skipped" in err, "flawed: %d %r %s" % (code, out, err))
    check(len(runs_of(target)) == 4, "flawed: the good runs stored")


def case_concurrent(target):
    d = folder("concurrent")
    path = archive(os.path.join(d, "telv-77.txt"), 300, number="77")
    # Four writers on a database none has made yet: the first makes it and
    # sets its WAL mode while the others open it.
    results = [None] * 4

    def one(i):
        results[i] = db(target, ["import", path])

    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for code, out, err in results:
        check(code == 0, "imports at once: status %d: %s" % (code, err))
    added = sum(summary(r[1])[2] for r in results if r[0] == 0)
    check(added == 300, "imports at once: %d runs new between them, not 300" % added)
    check(len(runs_of(target)) == 300, "imports at once: each run once")


def case_killed(target):
    d = folder("killed")
    first = archive(os.path.join(d, "telv-1.txt"), 10, number="1")
    path = archive(os.path.join(d, "telv-1234.txt"), 50)
    check(db(target, ["import", first])[0] == 0, "killed: the first file")
    code, out, err = db(target, ["import", path], TELVBENCH_DB_KILL_AFTER="25")
    check(code == -9, "killed: the import was not killed (status %d): %s" % (code, err))
    if not POSTGRES:
        check(sql(target, "PRAGMA integrity_check") == [("ok",)], "killed: integrity check")
    counts = sql(target, "SELECT (SELECT count(*) FROM runs), (SELECT count(*) FROM cells)")
    check(counts == [("10", str(10 * 57))], "killed: not the first file's runs alone: %r" % counts)
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out) == [1, 50, 50, 0, 0], "killed: the re-import: %d %r %s" % (code, out, err))


def case_pictures(target):
    d = folder("pictures")
    path = archive(os.path.join(d, "telv-1234.txt"), 12)
    check(db(target, ["import", "--nominal", NOMINAL, path])[0] == 0, "pictures: import")
    pairs = [(["plot", path, "-o"], ["plot", "--unit", "1234", "-o"], "svg"),
             (["protocol", path, "-o"], ["protocol", "--unit", "1234", "-o"], "html"),
             (["protocol", path, "--nominal", NOMINAL, "-o"], ["protocol", "--unit", "1234", "--nominal", NOMINAL,
                                                              "-o"], "html"),
             (["protocol", path, "--last", "1", "-o"], ["protocol", "--unit", "1234", "--run", "12", "-o"], "html")]
    for i, (plain, stored, ext) in enumerate(pairs):
        a, b = os.path.join(d, "archive%d.%s" % (i, ext)), os.path.join(d, "db%d.%s" % (i, ext))
        ca, _, ea = tool(plain + [a])
        cb, _, eb = db(target, stored + [b])
        check(ca == cb and os.path.exists(b), "db %s: status %d, not %d: %s" % (" ".join(stored), cb, ca, eb))
        if os.path.exists(a) and os.path.exists(b):
            with open(a, "rb") as fa, open(b, "rb") as fb:
                check(fa.read() == fb.read(), "db %s: not the bytes of %s" % (" ".join(stored), " ".join(plain)))
    code, _, err = db(target, ["plot", "--unit", "999", "-o", os.path.join(d, "none.svg")])
    check(code == 2 and "no run of unit 999" in err and not os.path.exists(os.path.join(d, "none.svg")),
          "db plot of a unit with no run: %d %s" % (code, err))


def case_glued(target):
    """An archive an editor left without its last line end, the program
    appending after it: a report's header glued to the closing line of the
    one before, and one glued to a note."""
    d = folder("glued")
    reports = [large_archive.report(k, 4).encode("cp1251") for k in range(4)]
    path = os.path.join(d, "telv-1234.txt")
    with open(path, "wb") as f:
        f.write(reports[0] + reports[1][:-4] + reports[2] + b"a note" + reports[3])
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out) == [1, 4, 4, 0, 0], "glued: import %d %r %s" % (code, out, err))
    for plain, stored, name in ((["plot", path], ["plot", "--unit", "1234"], "g.svg"),
                                (["protocol", path], ["protocol", "--unit", "1234"], "g.html")):
        a, b = os.path.join(d, "archive-" + name), os.path.join(d, "db-" + name)
        tool(plain + ["-o", a])
        code, _, err = db(target, stored + ["-o", b])
        with open(a, "rb") as fa:
            same = code == 0 and os.path.exists(b) and fa.read() == open(b, "rb").read()
        check(same, "glued: db %s is not %s of the archive: %d %s" % (stored[0], plain[0], code, err))


def case_nominal(target):
    d = folder("nominal")
    path = archive(os.path.join(d, "telv-1234.txt"), 8)
    check(db(target, ["import", path])[0] == 0, "nominal: import")
    check(all(r["verdict"] == "none" for r in runs_of(target)), "nominal: a verdict before any assessment")
    code, out, err = db(target, ["assess", "--nominal", NOMINAL])
    check(code == 0 and "8 run(s) assessed" in out, "db assess: %d %r %s" % (code, out, err))
    runs = runs_of(target)
    check(all(r["verdict"] == "fail" and r["type"] == "ТЕЛВ-2М" for r in runs), "db assess: %r" % runs[:1])
    # Another version of the type's file: 150 Hz with a wide band passes.
    with open(NOMINAL, "rb") as f:
        text = f.read()
    wide = os.path.join(d, "wide.ini")
    with open(wide, "wb") as f:
        f.write(text + b"\n; the same type, a second version of its file\n")
    code, out, err = db(target, ["assess", "--nominal", wide])
    check(code == 0, "db assess of a second version: %d %s" % (code, err))
    rows = sql(target, "SELECT count(DISTINCT nominal_digest), count(*) FROM assessments")
    check(rows == [("2", "16")], "two versions of a nominal file told apart: %r" % rows)
    check(len(runs_of(target, "--nominal", NOMINAL)) == 8 and len(runs_of(target, "--verdict", "pass")) == 0,
          "db runs --nominal / --verdict")
    code, out, err = db(target, ["stats", "--nominal", NOMINAL, "--json"])
    stats = json.loads(out) if code == 0 else {}
    check(stats.get("units") == 1 and stats.get("runs") == 8 and stats.get("firstPassed") == 0 and
          len(stats.get("cells", [])) > 40, "db stats: %d %r %s" % (code, out[:300], err))
    cell = [c for c in stats.get("cells", []) if c["row"] == "50" and c["output"] == "3Io+"]
    check(len(cell) == 1 and cell[0]["count"] == 8 and cell[0]["minimum"] <= cell[0]["median"] <= cell[0]["maximum"],
          "db stats: the 50 Hz 3Io+ cell: %r" % cell)
    # db stats from the figures kept with each assessment equals the pass
    # over every assessed cell (--since before every run): two units more,
    # judged against a nominal file of their first runs, pass early and
    # fail as they drift (a unit of one run among them); and again once a
    # database of schema version 1, without those figures, is migrated.
    reference = archive(os.path.join(d, "reference.txt"), 3)
    drift = os.path.join(d, "drift.ini")
    check(tool(["nominal", reference, "--tolerance", "3%", "--absolute", "0.01", "-o", drift])[0] == 0,
          "nominal: a nominal file of the first runs")
    for number, count in (("77", 12), ("78", 5), ("79", 2)):
        check(db(target, ["import", "--nominal", drift, archive(os.path.join(d, "telv-%s.txt" % number), count, 1,
                                                                   number)])[0] == 0, "nominal: import %s" % number)
    check(db(target, ["assess", "--nominal", drift])[0] == 0, "nominal: db assess of the drifting units")

    def both(nominal):
        kept = db(target, ["stats", "--nominal", nominal, "--json"])
        full = db(target, ["stats", "--nominal", nominal, "--since", "2000-01-01", "--json"])
        return kept, full
    for nominal in (NOMINAL, drift):
        kept, full = both(nominal)
        check(kept[0] == 0 and kept == full, "db stats kept and counted: %r %r" % (kept, full))
    stats = json.loads(kept[1]) if kept[0] == 0 else {}
    check(stats.get("units") == 4 and 0 < stats.get("firstPassed", 0) and
          stats.get("lastPassed", 0) < stats.get("firstPassed", 0) and 0 < stats.get("runsPassed", 0) < 24,
          "db stats of the drifting units: %r" % kept[1][:300])
    tables = "assessed_values", "assessed_units"
    kept = [db(target, ["stats", "--nominal", n, "--json"]) for n in (NOMINAL, drift)]
    for table in tables:
        sql(target, "DROP TABLE %s" % table)
    sql(target, "UPDATE telv_schema SET version = 1")
    migrated = [db(target, ["stats", "--nominal", n, "--json"]) for n in (NOMINAL, drift)]
    check(migrated == kept and sql(target, "SELECT version FROM telv_schema") == [("2",)],
          "db stats after the migration from version 1: %r %r" % (migrated, kept))


def case_newer(target):
    check(db(target, ["import", archive(os.path.join(folder("newer"), "telv-1.txt"), 2, number="1")])[0] == 0,
          "newer: import")
    sql(target, "UPDATE telv_schema SET version = 99")
    code, out, err = db(target, ["runs"])
    check(code == 1 and "schema is version 99, newer than version 2" in err, "a newer schema: %d %s" % (code, err))
    code, out, err = db(target, ["import", archive(os.path.join(folder("newer"), "telv-2.txt"), 2, number="2")])
    check(code == 1 and sql(target, "SELECT count(*) FROM runs") == [("2",)], "a newer schema written: %s" % err)


def case_sql_text(target):
    d = folder("sql_text")
    number = "1'); DROP TABLE runs;--"
    path = os.path.join(d, "telv-x'); DROP TABLE cells; --.txt")
    archive(path, 3, number=number)
    code, out, err = db(target, ["import", path])
    check(code == 0 and summary(out)[2] == 3, "SQL-like text: import %d %r %s" % (code, out, err))
    runs = runs_of(target, "--unit", number)
    check(len(runs) == 3 and runs[0]["number"] == number and runs[0]["source"] == os.path.realpath(path),
          "SQL-like text stored as text: %r" % runs[:1])
    check(sql(target, "SELECT count(*) FROM cells") == [(str(3 * 57),)], "SQL-like text: the cells")


def case_not_database(target):
    bad = os.path.join(SCRATCH, "not-a-database.sqlite")
    with open(bad, "wb") as f:
        f.write(b"the operator's notes, not a database\n" * 100)
    code, out, err = db(bad, ["import", archive(os.path.join(folder("notdb"), "telv-1.txt"), 2, number="1")])
    with open(bad, "rb") as f:
        same = f.read() == b"the operator's notes, not a database\n" * 100
    check(code == 1 and bad in err and "not a database" in err and same,
          "a file that is not a database: %d %s (left whole: %s)" % (code, err, same))


def case_password(target):
    for given in ("host=/nonexistent/socket dbname=telv user=bench password=sekrit-0",
                  "postgresql://bench:sekrit-0@localhost:1/telv?sslmode=disable"):
        code, out, err = tool(["db", "--db", given, "units"])
        check(code == 1 and "sekrit-0" not in err + out and "***" in err,
              "a password echoed or a wrong status: %d %s" % (code, err))


def case_default(target):
    data = os.path.join(SCRATCH, "xdg")
    made = os.path.join(data, "telvbench", "results.sqlite")
    if os.path.exists(made):
        os.remove(made)
    path = archive(os.path.join(folder("default"), "telv-1.txt"), 2, number="1")
    code, out, err = tool(["db", "import", path], XDG_DATA_HOME=data)
    check(code == 0 and os.path.exists(made) and ("the results database %s is made" % made) in err,
          "the default target: %d %s" % (code, err))
    code, out, err = tool(["db", "import", path], XDG_DATA_HOME=data)
    check(code == 0 and "is made" not in err, "the default target said twice: %s" % err)


def case_run(target):
    d = folder("run")
    report = os.path.join(d, "last.txt")
    args = ["run", "--stages", "1,4", "--speed", "0", "--report", report, "--archive", "--save-dir", d,
            "--device", "5", "--nominal", NOMINAL]
    code, out, err = tool(args + ["--db", target])
    check(code in (0, 3, 4), "run --db: status %d: %s" % (code, err))
    runs = runs_of(target)
    check(len(runs) == 1 and runs[0]["number"] == "5" and runs[0]["verdict"] != "none",
          "run --db: the run and its assessment: %r" % runs)
    code, out, err = db(target, ["import", os.path.join(d, "telv-5.txt")])
    check(code == 0 and summary(out)[2:4] == [0, 1], "run --db then import: %d %r %s" % (code, out, err))
    bad = os.path.join(d, "not-a-database")
    with open(bad, "w") as f:
        f.write("text\n")
    size = os.path.getsize(os.path.join(d, "telv-5.txt"))
    code, out, err = tool(args + ["--db", bad])
    check(code == 1 and "not a database" in err and "db import stores it later" in err and
          os.path.getsize(os.path.join(d, "telv-5.txt")) > size, "run --db that fails: %d %s" % (code, err))


CASES = [
    ("import", case_import, "both"),
    ("grown", case_grown, "both"),
    ("flawed", case_flawed, "both"),
    ("concurrent", case_concurrent, "both"),
    ("killed", case_killed, "both"),
    ("pictures", case_pictures, "both"),
    ("glued", case_glued, "both"),
    ("nominal", case_nominal, "both"),
    ("newer", case_newer, "both"),
    ("sql_text", case_sql_text, "both"),
    ("run", case_run, "both"),
    ("password", case_password, "both"),
    ("not_database", case_not_database, "sqlite"),
    ("default", case_default, "sqlite"),
]


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    only = os.environ.get("CHECK_DB_CASES", "").split(",") if os.environ.get("CHECK_DB_CASES") else None
    for name, function, engines in CASES:
        if engines != "both" and engines != ("postgres" if POSTGRES else "sqlite"):
            continue
        if only and name not in only:
            continue
        before = len(failures)
        function(target_of(name))
        print("%s %s" % ("ok  " if len(failures) == before else "FAIL", name))
    for line in failures:
        print("FAIL: " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
