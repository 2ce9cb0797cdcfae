#!/usr/bin/python3
"""tone_cli_errors.py: `telvbench tone` refuses bad arguments with one line
on stderr and exit status 2 (a file it cannot write with status 1, naming
the path and the system's reason), leaving no file behind and an existing
file untouched; on success it prints nothing and leaves no temporary file,
but for a tone past 16-bit full scale, which it writes as it plays it and
says so in one line.

    tone_cli_errors.py TELVBENCH SCRATCH_DIR
"""

import os
import shutil
import subprocess
import sys

BAD = [
    # (why, arguments after "tone"; "OUT" stands for the output file)
    ("no kind", ["-o", "OUT"]),
    ("unknown kind", ["sawtooth", "-o", "OUT"]),
    ("two kinds", ["calib1k", "calib50", "-o", "OUT"]),
    ("no -o", ["calib1k"]),
    ("-o without a name", ["calib1k", "-o"]),
    ("-o with an empty name", ["calib1k", "-o", ""]),
    ("-o twice", ["calib1k", "-o", "OUT", "-o", "OUT"]),
    ("unknown option", ["calib1k", "--loud", "-o", "OUT"]),
    ("option of another kind", ["calib1k", "--hv", "-o", "OUT"]),
    ("amplitude for selective", ["selective", "--amplitude", "5", "-o", "OUT"]),
    ("freq for threshold", ["threshold", "--amplitude", "100", "--freq", "50", "-o", "OUT"]),
    ("characteristic without freq", ["characteristic", "--amplitude", "100", "-o", "OUT"]),
    ("characteristic without amplitude", ["characteristic", "--freq", "1000", "-o", "OUT"]),
    ("frequency 0", ["characteristic", "--freq", "0", "--amplitude", "100", "-o", "OUT"]),
    ("negative frequency", ["characteristic", "--freq", "-50", "--amplitude", "100", "-o", "OUT"]),
    ("frequency above 44100", ["characteristic", "--freq", "44101", "--amplitude", "100", "-o", "OUT"]),
    ("non-numeric frequency", ["characteristic", "--freq", "1k", "--amplitude", "100", "-o", "OUT"]),
    ("frequency with a blank", ["characteristic", "--freq", " 1000", "--amplitude", "100", "-o", "OUT"]),
    ("empty amplitude", ["characteristic", "--freq", "1000", "--amplitude", "", "-o", "OUT"]),
    ("amplitude beyond 32 bits", ["characteristic", "--freq", "1000", "--amplitude", "2147483648", "-o", "OUT"]),
    ("fractional amplitude", ["threshold", "--amplitude", "100.5", "-o", "OUT"]),
    ("amplitude without a value", ["threshold", "-o", "OUT", "--amplitude"]),
    ("freq twice", ["characteristic", "--freq", "50", "--freq", "50", "--amplitude", "1", "-o", "OUT"]),
    ("selective at 50 Hz", ["selective", "--freq", "50", "-o", "OUT"]),
    ("left count 100", ["threshold", "--amplitude", "100", "--left-count", "100", "-o", "OUT"]),
    ("calibration text of 8 characters", ["calib1k", "--ue", "12345678", "-o", "OUT"]),
    ("calibration option without a value", ["calib1k", "-o", "OUT", "--uu50"]),
    # A calibration text is a positive whole number, refused before any
    # tone is made.
    ("calibration text of letters", ["threshold", "--amplitude", "17000", "--ue50", "abc", "-o", "OUT"]),
    ("calibration text 0", ["threshold", "--amplitude", "17000", "--ue50", "0", "-o", "OUT"]),
    ("empty calibration text", ["selective", "--freq", "1000", "--ue", "", "-o", "OUT"]),
    ("negative calibration text", ["calib50", "--uu50", "-5", "-o", "OUT"]),
    ("calibration text with a fraction", ["calib1k", "--ue", "16384.5", "-o", "OUT"]),
    # Files that cannot be written: status 1, the path and the reason.
    ("folder that does not exist", ["calib1k", "-o", "MISSING/x.wav"], 1, b"No such file or directory"),
    ("a folder as the file", ["calib1k", "-o", "FOLDER"], 1, b"a-folder"),
]

GOOD = [
    ["calib1k", "-o", "OUT"],
    ["-o", "OUT", "threshold", "--hv", "--amplitude", "-5", "--left-count", "88200"],
    ["characteristic", "--amplitude", "+0", "--freq", "44100", "--ue", "1234567", "-o", "OUT"],
    ["characteristic", "--freq", "50", "--amplitude", "32767", "-o", "OUT"],   # its peak within full scale
]

# Tones whose samples lie past 16-bit full scale: written as the program
# plays them (wrapped), status 0, and one line on stderr that says so.
PAST_FULL_SCALE = [
    ["characteristic", "--freq", "50", "--amplitude", "40000", "-o", "OUT"],
    ["threshold", "--amplitude", "-40000", "-o", "OUT"],
    ["characteristic", "--freq", "1000", "--amplitude", "20000", "--ue", "8000", "-o", "OUT"],
    ["selective", "--nonselective", "--freq", "1000", "--ue", "+1", "--ue50", "0016384", "-o", "OUT"],
]


def run(tool, args, out, folder):
    args = [a.replace("OUT", out).replace("MISSING", os.path.join(folder, "missing"))
            .replace("FOLDER", os.path.join(folder, "a-folder")) for a in args]
    p = subprocess.run([tool, "tone"] + args, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def main():
    tool, folder = sys.argv[1], sys.argv[2]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "a-folder"))
    out = os.path.join(folder, "out.wav")
    failures = []

    for why, args, *wanted in BAD:
        status, said = wanted if wanted else (2, b"")
        for existing in (False, True):
            for name in os.listdir(folder):
                if name != "a-folder":
                    os.remove(os.path.join(folder, name))
            if existing:
                with open(out, "wb") as f:
                    f.write(b"keep me")
            code, stdout, stderr = run(tool, args, out, folder)
            left = sorted(n for n in os.listdir(folder) if n not in ("a-folder", "out.wav"))
            if code != status or said not in stderr:
                failures.append("%s: exit status %d, not %d, stderr %r" % (why, code, status, stderr))
            if stdout or stderr.count(b"\n") != 1 or not stderr.endswith(b"\n"):
                failures.append("%s: stdout %r, stderr %r: not one line on stderr" % (why, stdout, stderr))
            if left or os.listdir(os.path.join(folder, "a-folder")):
                failures.append("%s: left files behind: %r" % (why, left))
            if existing:
                with open(out, "rb") as f:
                    if f.read() != b"keep me":
                        failures.append("%s: the existing file was changed" % why)
            elif os.path.exists(out):
                failures.append("%s: wrote the output file" % why)
            if not os.path.isdir(os.path.join(folder, "a-folder")):
                failures.append("%s: the folder named as file is gone" % why)
                os.makedirs(os.path.join(folder, "a-folder"))

    for args in GOOD:
        with open(out, "wb") as f:
            f.write(b"old content")
        code, stdout, stderr = run(tool, args, out, folder)
        left = sorted(n for n in os.listdir(folder) if n not in ("a-folder", "out.wav"))
        if code != 0 or stdout or stderr:
            failures.append("%r: exit status %d, stdout %r, stderr %r" % (args, code, stdout, stderr))
        if os.path.getsize(out) != 88244:
            failures.append("%r: the file is %d bytes, not 88244" % (args, os.path.getsize(out)))
        if left:
            failures.append("%r: left files behind: %r" % (args, left))

    for args in PAST_FULL_SCALE:
        code, stdout, stderr = run(tool, args, out, folder)
        said = b"telvbench tone: the amplitude lies past 16-bit full scale: "
        if code != 0 or stdout or not stderr.startswith(said) or stderr.count(b"\n") != 1 or \
                b"wrap to their low 16 bits" not in stderr or os.path.getsize(out) != 88244:
            failures.append("%r: exit status %d, stdout %r, stderr %r" % (args, code, stdout, stderr))

    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
