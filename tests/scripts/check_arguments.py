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
]


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    names = {"OUT": "out.wav", "OUT.cfg": "out.cfg", "REC": "rec.783", "REPORT": "report.txt",
             "NOMINAL": "type.ini"}
    env = environment(scratch)
    failures = []
    for command, args, said in CASES:
        argv = [os.path.join(scratch, names[a]) if a in names else a for a in args]
        r = subprocess.run([tool, command] + argv, capture_output=True, env=env, cwd=scratch, timeout=60)
        lines = r.stderr.decode("utf-8", "replace").splitlines()
        usage = [line for line in lines[1:] if line.startswith("usage: telvbench %s " % command)]
        if r.returncode != 2 or r.stdout or not lines or lines[0] != "telvbench %s: %s" % (command, said) \
                or len(lines) != 1 + len(usage) or len(usage) > 1 or os.listdir(scratch) != []:
            failures.append("%s %s: status %d, stdout %r, stderr %r (wanted %r)"
                            % (command, " ".join(args), r.returncode, r.stdout, r.stderr, said))
        for name in os.listdir(scratch):
            os.remove(os.path.join(scratch, name))
    if failures:
        fail("\n  ".join(failures))
    print("check_arguments: %d mistakes told alike by the %d commands"
          % (len(CASES), len({c for c, _, _ in CASES})))


if __name__ == "__main__":
    main()
