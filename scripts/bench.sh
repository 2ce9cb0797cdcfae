#!/bin/sh
# Builds the native tree and prints the benchmarks' figures: building one
# characteristic burst (bench_tone), and converting and analysing large
# recordings in every format (bench_recording; it writes its recordings to
# a temporary folder and removes them), a run's own cost against the sound
# it plays (bench_run: about two minutes, most of it a run in real time),
# what the recording picture of `analyze --plot` adds on a large
# recording (scripts/bench_plot.py), assess of an archive of 10,000 runs,
# its time and peak memory (scripts/bench_assess.py), and `plot` (the drift
# view) and `protocol` over such an archive (scripts/bench_archive.py),
# reading and analysing large COMTRADE recordings (scripts/bench_comtrade.py),
# convert's COMTRADE writing of a 160 MB .DAT (scripts/bench_convert.py), and
# the results database (scripts/bench_db.py): import of 10,000 runs on SQLite
# and on a PostgreSQL server of its own beside a Python sqlite3 peer, and
# with TELV_BENCH_DB_UNITS=1000 (about 15 minutes, 10 GB of disk) a shop of
# 1,000 units x 1,000 runs: import, the queries, the size a run.
# Figures, not tests: nothing here passes or fails on speed.
set -eu
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc 2>/dev/null || echo 2)" --target bench_tone bench_recording bench_run telvbench
build/linux/bench/bench_tone --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
build/linux/bench/bench_recording "$@"
build/linux/bench/bench_run
/usr/bin/python3 scripts/bench_plot.py build/linux/telvbench
/usr/bin/python3 scripts/bench_assess.py build/linux/telvbench
/usr/bin/python3 scripts/bench_archive.py build/linux/telvbench

/usr/bin/python3 scripts/bench_comtrade.py build/linux/telvbench
/usr/bin/python3 scripts/bench_convert.py build/linux/telvbench
if [ -n "${TELV_BENCH_DB_UNITS:-}" ]; then
    /usr/bin/python3 scripts/bench_db.py build/linux/telvbench 10000 "$TELV_BENCH_DB_UNITS" 1000
else
    /usr/bin/python3 scripts/bench_db.py build/linux/telvbench 10000
fi
