#!/usr/bin/python3
"""check_arguments.py: every command reads its arguments through the one
parser (cli/cli_options), so the same mistake is told in the same words
by each (an unknown option, an option without its value or given twice,
a value none of its choices, an operand too many or none, an option it
cannot do without): one line "telvbench COMMAND: ...", exit status 2,
nothing on stdout and nothing written. A command that gives its usage after a
refusal gives it in one more line that starts "usage: telvbench COMMAND".

    check_arguments.py TELVBENCH SCRATCH_DIR
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_support import environment, fail  # noqa: E402

# (command, arguments, the line told). Each command's other arguments are
# good ones, so that the mistake is the only one.
CASES = [
    ("tone", ["calib1k", "-o", "OUT", "--bogus"], "unknown option '--bogus'"),
    ("tone", ["calib1k", "-o"], "-o needs one file name, given once"),
    ("tone", ["characteristic", "--freq", "50", "--amplitude", "1", "--hv", "--hv", "-o", "OUT"],
     "--hv given twice"),
    ("tone", ["calib1k", "calib50", "-o", "OUT"], "unexpected argument 'calib50'"),
    ("analyze", ["REC", "--bogus"], "unknown option '--bogus'"),
    ("analyze", ["REC", "--json", "--json"], "--json given twice"),
    ("analyze", ["REC", "--plot"], "--plot needs one picture file, given once"),
    ("run", ["--bogus"], "unknown option '--bogus'"),
    ("run", ["--check", "--check"], "--check given twice"),
    ("run", ["--unit"], "--unit needs one value, given once"),
    ("run", ["--stages", "1", "1"], "unexpected argument '1'"),
    ("plot", ["REPORT", "-o", "OUT", "--bogus"], "unknown option '--bogus'"),
    ("plot", ["REPORT", "-o", "OUT", "--nominal", "NOMINAL", "--nominal", "NOMINAL"],
     "--nominal needs one value, given once"),
    ("protocol", ["REPORT", "-o", "OUT", "--bogus"], "unknown option '--bogus'"),
    ("protocol", ["REPORT", "REPORT", "-o", "OUT"], "one report file at a time"),
    ("assess", ["REPORT", "--nominal", "NOMINAL", "--bogus"], "unknown option '--bogus'"),
    ("assess", ["REPORT", "--nominal", "NOMINAL", "--json", "--json"], "--json given twice"),
    ("assess", ["REPORT", "--nominal", "NOMINAL", "--last"], "--last needs one value, given once"),
    ("nominal", ["REPORT", "--tolerance", "10%", "-o", "OUT", "--bogus"], "unknown option '--bogus'"),
    ("nominal", ["REPORT", "--tolerance", "10%", "--tolerance", "5%", "-o", "OUT"],
     "--tolerance needs one value, given once"),
    ("convert", ["REC", "-o", "OUT.cfg", "--bogus"], "unknown option '--bogus'"),
    ("convert", ["REC", "-o", "OUT.cfg", "--allow-short", "--allow-short"], "--allow-short given twice"),
    ("convert", ["REC", "-o", "OUT.cfg", "--type", "int16"],
     "--type takes binary, ascii, binary32 or float32, given once"),
    ("convert", ["REC", "-o", "OUT.cfg", "--rev"], "--rev takes 1999 or 2013, given once"),
    # What a command cannot do without is named, not only the usage line.
    ("tone", ["calib1k"], "-o FILE is required"),
    ("analyze", ["--json"], "no recording given"),
    ("protocol", ["REPORT", "--last", "1"], "-o PROTOCOL.html is required"),
    ("nominal", ["-o", "OUT", "--tolerance", "10%"], "no report file given"),
    ("nominal", ["REPORT", "-o", "OUT"], "--tolerance P% is required"),
    ("convert", ["REC"], "-o OUT.cfg|OUT.cff is required"),
    # pages: a --nominal judges the archives after it, so it may be given again.
    ("pages", ["-o", "SITE", "REPORT", "--bogus"], "unknown option '--bogus'"),
    ("pages", ["-o", "SITE", "-o", "SITE", "REPORT"], "-o needs one value, given once"),
    ("pages", ["-o", "SITE", "REPORT", "--nominal"], "--nominal needs one value"),
    ("pages", ["-o", "SITE"], "no archive file given"),
    ("pages", ["REPORT"], "-o DIR is required"),
    # db and each of its commands, under "telvbench db NAME: " (a native
    # build with the database only).
    ("db", ["--db"], "--db needs one value, given once"),
    ("db import", ["REPORT", "--bogus"], "unknown option '--bogus'"),
    ("db import", ["REPORT", "--bench", "a", "--bench", "b"], "--bench needs one value, given once"),
    ("db import", ["--bench", "a"], "no file or folder given"),
    ("db assess", [], "--nominal TYPE.ini is required"),
    ("db assess", ["--nominal", "NOMINAL", "extra"], "unexpected argument 'extra'"),
    ("db units", ["--json", "--json"], "--json given twice"),
    ("db units", ["--verdict", "maybe"], "--verdict takes pass, fail, incomplete or none, given once"),
    ("db runs", ["--unit"], "--unit needs one value, given once"),
    ("db stats", ["--since", "2026-01-01"], "--nominal TYPE.ini is required"),
    ("db plot", ["--unit", "1"], "-o OUT.svg is required"),
    ("db protocol", ["-o", "OUT"], "--unit N is required"),
    ("db export", ["--bogus"], "unknown option '--bogus'"),
    ("db export", [], "--csv DIR is required"),
    ("db pages", ["-o", "SITE", "--due", "1", "--due", "2"], "--due needs one value, given once"),
    ("db pages", ["--nominal", "NOMINAL"], "-o DIR is required"),
]


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    names = {"OUT": "out.wav", "OUT.cfg": "out.cfg", "REC": "rec.783", "REPORT": "report.txt",
             "NOMINAL": "type.ini", "SITE": "site"}
    # The database the db commands would open: none of them gets so far.
    env = environment(scratch, TELVBENCH_DB=os.path.join(scratch, "results.sqlite"))
    has_db = subprocess.run([tool, "db", "--help"], capture_output=True, env=env, timeout=60).returncode == 0
    failures = []
    for command, args, said in CASES:
        if command.split()[0] == "db" and not has_db:
            continue
        argv = [os.path.join(scratch, names[a]) if a in names else a for a in args]
        r = subprocess.run([tool] + command.split() + argv, capture_output=True, env=env, cwd=scratch, timeout=60)
        lines = r.stderr.decode("utf-8", "replace").splitlines()
        usage = [line for line in lines[1:] if line.startswith("usage: telvbench %s " % command)]
        if r.returncode != 2 or r.stdout or not lines or lines[0] != "telvbench %s: %s" % (command, said) \
                or len(lines) != 1 + len(usage) or len(usage) > 1 or os.listdir(scratch) != []:
            failures.append("%s %s: status %d, stdout %r, stderr %r (wanted %r)"
                            % (command, " ".join(args), r.returncode, r.stdout, r.stderr, said))
        for name in os.listdir(scratch):
            os.remove(os.path.join(scratch, name))
    # Each db command's help is its own table's; db's own lists them all.
    for sub in ("", "import", "assess", "units", "runs", "stats", "plot", "protocol", "export", "pages"):
        r = subprocess.run([tool, "db", "--db", "x.sqlite"] + sub.split() + ["--help"], capture_output=True,
                           env=env, cwd=scratch, timeout=60)
        first = r.stdout.decode("utf-8", "replace").split("\n", 1)[0]
        wanted = "usage: telvbench db %s " % sub if sub else "usage: telvbench db [--db TARGET] COMMAND "
        if has_db and (r.returncode != 0 or not first.startswith(wanted) or r.stderr):
            failures.append("db %s --help: status %d, %r" % (sub, r.returncode, first))
    if failures:
        fail("\n  ".join(failures))
    print("check_arguments: %d mistakes told alike by the %d commands"
          % (len(CASES), len({c for c, _, _ in CASES})))


if __name__ == "__main__":
    main()
