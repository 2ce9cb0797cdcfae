#!/usr/bin/python3
"""bench_db.py: what the results database costs (telvbench db).

    /usr/bin/python3 scripts/bench_db.py TELVBENCH [RUNS] [UNITS UNIT_RUNS]

1. An archive of RUNS runs (default 10,000, scripts/large_archive.py)
   imported into a new database: SQLite (a file in a temporary folder) and
   PostgreSQL (a server of its own, tests/scripts/pg_server.py, with its
   default durability: fsync on), best of 3 after one warm-up, each into an
   empty database, with the import's peak memory (/usr/bin/time -v). Beside
   them the peer a user would write: Python's sqlite3 storing the same
   cells from the project's own reader output (`telvbench assess --json`,
   timed apart) with executemany, in one transaction, into tables of the
   same shape (runs with the report's text, cells with a unique key).
2. With UNITS and UNIT_RUNS (e.g. 1000 1000: 1,000,000 runs), a shop's
   archive folder of UNITS archives (large_archive.py --units) imported
   into SQLite, then assessed (`db assess --nominal`): the time and peak
   memory of each, then `db runs --unit N`, `db units` and `db stats
   --nominal` (best of 3 after a warm-up, stdout to /dev/null), and the
   database's size per run.

Goals: 10,000 runs in 1 s on SQLite and 3 s on
PostgreSQL; 1,000,000 runs in 60 s, runs of a unit in 20 ms, units in
0.5 s, stats in 2 s. Figures, not tests: nothing here passes or fails.
"""
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
from large_archive import write_archive, write_shop  # noqa: E402


def timed(args, env=None):
    """(seconds, peak kB, completed process) of one run under /usr/bin/time -v."""
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-v", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    seconds = time.perf_counter() - start
    m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    if r.returncode != 0:
        sys.exit("bench_db: %s failed (status %d): %s" % (" ".join(args[:4]), r.returncode,
                                                           r.stderr.decode("utf-8", "replace")[-600:]))
    return seconds, int(m.group(1)) if m else -1, r


def best(make_target, args_of, runs=3):
    """Best time and its peak memory over runs imports, each into an empty
    database make_target() gives, after one warm-up."""
    timed(args_of(make_target()))
    results = [timed(args_of(make_target()))[:2] for _ in range(runs)]
    return min(results)


def query_best(args, runs=3):
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    out = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        out.append(time.perf_counter() - start)
    return min(out)


PEER_SCHEMA = """
CREATE TABLE runs (id INTEGER PRIMARY KEY, number TEXT NOT NULL, date TEXT NOT NULL, start TEXT NOT NULL,
                   line INTEGER NOT NULL, simulated INTEGER NOT NULL, stopped INTEGER NOT NULL,
                   report TEXT NOT NULL, UNIQUE (number, date, start));
CREATE TABLE cells (run_id INTEGER NOT NULL REFERENCES runs (id), section TEXT NOT NULL, position INTEGER NOT NULL,
                    row_name TEXT NOT NULL, output TEXT NOT NULL, value INTEGER,
                    PRIMARY KEY (run_id, section, position));
"""


def peer(reader_json, archive, path):
    """The peer's store of the reader's runs and cells: its seconds."""
    start = time.perf_counter()
    with open(reader_json, encoding="utf-8") as f:
        runs = json.load(f)["runs"]
    with open(archive, "rb") as f:
        lines = f.read().decode("cp1251").split("\r\n")
    db = sqlite3.connect(path)
    db.executescript("PRAGMA journal_mode=WAL;" + PEER_SCHEMA)
    starts = [r["line"] - 1 for r in runs] + [len(lines)]
    run_rows, cell_rows = [], []
    for i, r in enumerate(runs):
        run_rows.append((i + 1, r["device"], r["date"], r["time"], r["line"], int(r["simulated"]),
                         int(r["stopped"]), "\r\n".join(lines[starts[i]:starts[i + 1]])))
        for position, c in enumerate(r["cells"]):
            scale = 1000000 if c["section"] == "timing" else 1000
            value = None if c["measured"] is None else round(c["measured"] * scale)
            cell_rows.append((i + 1, c["section"], position, c["row"], c["output"], value))
    with db:
        db.executemany("INSERT INTO runs VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING", run_rows)
        db.executemany("INSERT INTO cells VALUES (?, ?, ?, ?, ?, ?)", cell_rows)
    db.close()
    return time.perf_counter() - start


def ten_thousand(tool, folder, runs):
    archive = write_archive(os.path.join(folder, "telv-1234.txt"), runs)
    size = os.path.getsize(archive)
    print("db import: an archive of %d runs, %.1f MB" % (runs, size / 1e6))
    counter = [0]

    def sqlite_target():
        counter[0] += 1
        return os.path.join(folder, "s%d.sqlite" % counter[0])

    seconds, kb = best(sqlite_target, lambda t: [tool, "db", "--db", t, "import", archive])
    print("  SQLite       %6.3f s (goal 1 s)   peak memory %.1f MB" % (seconds, kb / 1024.0))
    try:
        from pg_server import PgServer
        with PgServer(fsync=True) as pg:
            def pg_target():
                counter[0] += 1
                return pg.fresh_database("bench%d" % counter[0])
            seconds, kb = best(pg_target, lambda t: [tool, "db", "--db", t, "import", archive])
            print("  PostgreSQL   %6.3f s (goal 3 s)   peak memory %.1f MB  (a server of its own on a Unix socket)"
                  % (seconds, kb / 1024.0))
    except (RuntimeError, OSError) as e:
        print("  PostgreSQL   not measured: %s" % e)
    # The peer: the reader's output, then executemany.
    reference = os.path.join(folder, "reference.txt")
    write_archive(reference, 3)
    nominal = os.path.join(folder, "type.ini")
    subprocess.run([tool, "nominal", reference, "--tolerance", "10%", "--absolute", "0.05", "-o", nominal],
                   check=True, stderr=subprocess.DEVNULL)
    reader_json = os.path.join(folder, "reader.json")
    start = time.perf_counter()
    with open(reader_json, "wb") as f:
        subprocess.run([tool, "assess", archive, "--nominal", nominal, "--json"], stdout=f, stderr=subprocess.DEVNULL)
    reading = time.perf_counter() - start
    stores = []
    for i in range(3):
        stores.append(peer(reader_json, archive, os.path.join(folder, "peer%d.sqlite" % i)))
    print("  Python peer  %6.3f s storing (sqlite3 executemany, one transaction) + %.3f s for the reader's JSON "
          "(assess --json) = %.3f s" % (min(stores), reading, min(stores) + reading))


def shop(tool, folder, units, unit_runs):
    runs = units * unit_runs
    archives = os.path.join(folder, "archives")
    start = time.perf_counter()
    write_shop(archives, units, unit_runs)
    size = sum(os.path.getsize(os.path.join(archives, n)) for n in os.listdir(archives))
    print("db on %d runs (%d units x %d runs, %.2f GB of archives, made in %.0f s)"
          % (runs, units, unit_runs, size / 1e9, time.perf_counter() - start))
    reference = os.path.join(folder, "reference.txt")
    write_archive(reference, 3)
    nominal = os.path.join(folder, "type.ini")
    subprocess.run([tool, "nominal", reference, "--tolerance", "10%", "--absolute", "0.05", "-o", nominal],
                   check=True, stderr=subprocess.DEVNULL)
    target = os.path.join(folder, "shop.sqlite")
    seconds, kb, r = timed([tool, "db", "--db", target, "import", archives])
    summary = (r.stdout + r.stderr).decode("utf-8", "replace").splitlines()
    summary = [line for line in summary if "run(s) read" in line]
    print("  import (SQLite)            %.1f s (goal 60 s)   peak memory %.1f MB   %s"
          % (seconds, kb / 1024.0, summary[-1] if summary else ""))
    seconds, kb, r = timed([tool, "db", "--db", target, "assess", "--nominal", nominal])
    print("  assess --nominal           %.1f s               peak memory %.1f MB" % (seconds, kb / 1024.0))
    db_size = sum(os.path.getsize(target + s) for s in ("", "-wal") if os.path.exists(target + s))
    print("  database %.2f GB = %.0f bytes a run (the report's text alone about %.0f)"
          % (db_size / 1e9, db_size / runs, size / runs))
    unit = str(1001 + units // 2)
    for name, args, goal in (("runs --unit %s" % unit, ["runs", "--unit", unit], "0.020"),
                             ("units", ["units"], "0.5"),
                             ("stats --nominal", ["stats", "--nominal", nominal], "2")):
        seconds = query_best([tool, "db", "--db", target, *args])
        print("  db %-22s %.3f s (goal %s s)" % (name, seconds, goal))


def main():
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000
    folder = tempfile.mkdtemp(prefix="telv-bench-db-")
    try:
        ten_thousand(tool, folder, runs)
        if len(sys.argv) > 4:
            shop(tool, folder, int(sys.argv[3]), int(sys.argv[4]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
