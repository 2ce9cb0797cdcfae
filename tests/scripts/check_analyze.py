#!/usr/bin/python3
"""check_analyze.py: `telvbench analyze` against its contract.

    check_analyze.py sample TELVBENCH FILE EXPECTED_JSON SCRATCH_DIR
        The --json line for FILE is exactly the line expected.json gives for
        its name (and parses as the documented object), with --from-event
        too; the text form shows
        the same header and each result as the report's time cell.
    check_analyze.py refusals TELVBENCH SCRATCH_DIR
        Refused files and bad arguments exit with status 2 and say why on
        stderr, printing nothing on stdout; an accepted file without a
        channel map row prints "analysed": false with status 2 and says
        why on stderr. A profile it cannot read is not written over.

The tool's profile (it records LastFile) is kept in SCRATCH_DIR.
"""

import json
import os
import shutil
import struct
import subprocess
import sys

from check_support import par, profile_environment, write

RESULTS = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
           "StartOkno", "StartOVZ4", "EndOVZ2")
CAPTION = "Диагностик ТЕЛВ 0.9: "


def unprivileged():
    """The command prefix that runs the tool as an ordinary user: file
    permissions do not hold for root."""
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []


def run(tool, args, scratch, as_user=False):
    env = profile_environment(scratch)
    # A tool that waited (on a FIFO, say) would fail the check by timing out.
    prefix = unprivileged() if as_user else []
    p = subprocess.run(prefix + [tool, "analyze"] + args, capture_output=True, env=env, timeout=60)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def seconds_cell(value, step):
    """A time cell as the report prints it: value x fStep (product first)
    / 1,000,000 with six decimals, or eight dashes for 0; two blanks."""
    if value == 0:
        return "--------  "
    return "%f  " % (float(value) * step / 1000000.0)


def check_sample(tool, path, expected_file, scratch):
    failures = []
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)[os.path.basename(path)]

    code, out, err = run(tool, [path, "--json"], scratch)
    if code != 0 or err:
        failures.append("--json: exit status %d, stderr %r" % (code, err))
    if out != expected + "\n":
        failures.append("--json printed\n  %r\nnot\n  %r" % (out, expected + "\n"))
    obj = json.loads(out)
    keys = ["format", "channels", "samplesPerChannel", "fStep", "scale", "analysed", "samplesMissing", "results"]
    if list(obj) != keys or list(obj["results"]) != list(RESULTS):
        failures.append("keys %r / %r" % (list(obj), list(obj.get("results", {}))))
    if not all(isinstance(obj["results"][k], int) for k in RESULTS) or obj["analysed"] is not True:
        failures.append("results not all integers, or not analysed")

    # --json before the file name means the same.
    code2, out2, _ = run(tool, ["--json", path], scratch)
    if code2 != 0 or out2 != out:
        failures.append("--json before the file gave %r" % out2)
    # The bench recorder puts the event where the analysis's windows expect
    # it: taken from the event, they give the same line.
    code2, out2, err2 = run(tool, [path, "--json", "--from-event"], scratch)
    if code2 != 0 or out2 != out or err2:
        failures.append("--from-event gave %r, stderr %r" % (out2, err2))

    code, text, err = run(tool, [path], scratch)
    if code != 0 or err:
        failures.append("text: exit status %d, stderr %r" % (code, err))
    lines = text.split("\n")
    step = obj["fStep"]
    r = obj["results"]
    want = [
        "Format: %s" % obj["format"],
        "Channels: %d" % obj["channels"],
        "Samples per channel: %d" % obj["samplesPerChannel"],
        "Step: %.9g us" % step,
        "Scale: %s" % repr(float(obj["scale"])).replace(".0", "") if repr(float(obj["scale"])).endswith(".0")
        else "Scale: %r" % float(obj["scale"]),
        "3) Время работы ОВЗ (секунды):",
        "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno",
        "".join(seconds_cell(r[k], step) for k in RESULTS[:6]),
        "StartOZZ - " + seconds_cell(r["StartOZZ"], step),
        "EndOZZ   - " + seconds_cell(r["EndOZZ"], step),
        "StartOkno - " + seconds_cell(r["StartOkno"], step),
        "StartOVZ4 - " + seconds_cell(r["StartOVZ4"], step),
        "EndOVZ2   - " + seconds_cell(r["EndOVZ2"], step),
    ]
    for line in want:
        if line not in lines:
            failures.append("text form lacks the line %r:\n%s" % (line, text))
    return failures


def check_refusals(tool, scratch):
    failures = []
    s = lambda name: os.path.join(scratch, name)
    write(s("bad.783"), b".DT2" + bytes(60))
    write(s("short.783"), b".DT1" + bytes(10))
    write(s("rate0.783"), b".DT1" + struct.pack("<iiHiIIi", 30, 0, 8, 0, 0, 1000, 1) + bytes(16))
    write(s("nopar.DAT"), bytes(32))
    write(s("huge.DAT"), bytes(32))
    write(s("huge.par"), par(65535, 0x7FFFFFFF, 100.0, 10.0))
    write(s("notes.wav"), bytes(100))
    write(s("empty.TXT"), b"")
    write(s("five.DAT"), bytes(5 * 2 * 10))
    write(s("five.par"), par(5, 10, 100.0, 10.0))
    write(s("step0.txt"), b"ADC\r\nDuration\r\nChannels:\t8\r\nSize:\t1\r\nStep:\t0\r\nt, s\tU, V\r\n")

    # Files that are not regular files, and paths that cannot be opened.
    os.mkdir(s("folder.DAT"))
    os.mkfifo(s("fifo.783"))
    os.mkfifo(s("fifo.par"))
    write(s("fifo.DAT"), bytes(32))
    os.symlink(s("loop2.TXT"), s("loop1.TXT"))
    os.symlink(s("loop1.TXT"), s("loop2.TXT"))
    write(s("locked.783"), b".DT1" + bytes(60))
    os.chmod(s("locked.783"), 0)
    # Counts far beyond the data: 16 bytes for 8 x 67,108,863 samples,
    # 8 bytes for 65,535 x 8,191, and short text lines for 65,535 x 8,191.
    write(s("claims.DAT"), bytes(16))
    write(s("claims.par"), par(8, 67108863, 100.0, 10.0))
    write(s("claims.783"), b".DT1" + struct.pack("<iiHiIIi", 30, 0, 65535, 0, 10000, 10000, 8191) + bytes(8))
    write(s("claims.TXT"), b"ADC\r\nDuration\r\nChannels:\t65535\r\nSize:\t8191\r\nStep:\t100\r\nt, s\tU, V\r\n" +
          b"".join(b"%d\t0,5\t1\r\n" % k for k in range(100)))
    # Steps and scales that nothing can be computed with.
    numbers = []
    for name, step, scale, reason in (
            ("nan", float("nan"), 10.0, "header field fStep (the sample step) is nan"),
            ("inf", float("inf"), 10.0, "header field fStep (the sample step) is inf"),
            ("zero", 0.0, 10.0, "header field fStep (the sample step) is 0"),
            ("neg", -100.0, 10.0, "header field fStep (the sample step) is -100"),
            ("scalenan", 100.0, float("nan"), "header field scale is nan"),
            ("scaleinf", 100.0, float("-inf"), "header field scale is -inf")):
        write(s("num-%s.DAT" % name), bytes(32))
        write(s("num-%s.par" % name), par(8, 2, step, scale))
        numbers.append((reason, [s("num-%s.DAT" % name), "--json"], "refused (" + reason))
    write(s("num-neg.TXT"), b"ADC\r\nDuration\r\nChannels:\t8\r\nSize:\t1\r\nStep:\t-5\r\nt, s\tU, V\r\n")
    numbers.append(("negative .TXT step", [s("num-neg.TXT"), "--json"], "header field fStep (the sample step) is -5"))

    refused = [
        # (why, arguments, a text stderr must hold)
        ("missing file, its reason", [s("missing.DAT"), "--json"], "refused (cannot open it: No such file or directory)"),
        ("a folder", [s("folder.DAT"), "--json"], "refused (not a regular file: a folder, a device or a pipe)"),
        ("a FIFO", [s("fifo.783"), "--json"], "refused (not a regular file: a folder, a device or a pipe)"),
        ("a FIFO as the .PAR", [s("fifo.DAT"), "--json"],
         "refused (its .par file is not a regular file: a folder, a device or a pipe)"),
        ("a loop of links", [s("loop1.TXT"), "--json"], "refused (cannot open it: Too many levels of symbolic links)"),
        ("8 x 67,108,863 in 16 bytes, the reason", [s("claims.DAT"), "--json"],
         "refused (the header asks for 536870904 samples (channels 8 x samplesPerChannel 67108863); its 16 bytes of "
         "data hold at most 8)"),
        ("65,535 x 8,191 in a .783 of 38 bytes", [s("claims.783"), "--json"],
         "refused (the header asks for 536797185 samples (channels 65535 x samplesPerChannel 8191); its 8 bytes of "
         "data hold at most 4)"),
        ("65,535 x 8,191 in short text lines", [s("claims.TXT"), "--json"],
         "refused (the header asks for 536797185 samples (channels 65535 x samplesPerChannel 8191)"),
        ("a .PAR too short for its signature", [s("nopar.DAT"), "--json"], "refused (cannot open its .par file: "),
        ("a .783 header without its magic, the reason", [s("bad.783"), "--json"],
         "refused (the .783 header lacks its magic \".DT1\")"),
        ("a short .783 header, the reason", [s("short.783"), "--json"], "refused (shorter than the 30-byte .783 header)"),
        ("an empty .TXT, the reason", [s("empty.TXT"), "--json"], "refused (the file is empty)"),
    ] + numbers + [

        ("rate 0", [s("rate0.783"), "--json"], "refused (header field rate (0 Hz) gives no sample step"),
        ("no .PAR", [s("nopar.DAT")], "refused (cannot open its .par file: No such file or directory)"),
        ("huge counts", [s("huge.DAT"), "--json"],
         "refused (header fields channels (65535) and samplesPerChannel (2147483647) give no usable size)"),
        ("other extension", [s("notes.wav"), "--json"], "none of .dat, .783, .txt"),
        ("no extension", [s("five"), "--json"], "none of .dat, .783, .txt"),
        ("empty .TXT", [s("empty.TXT"), "--json"], "refused"),
        (".TXT with step 0", [s("step0.txt"), "--json"], "refused (header field fStep (the sample step) is 0"),
        ("path too long", [s("x" * 1100 + ".DAT"), "--json"], "path longer than 1023"),
        ("no file", ["--json"], "usage"),
        ("two files", [s("five.DAT"), s("five.DAT")], "one recording at a time"),
        ("unknown option", [s("five.DAT"), "--xml"], "unknown option"),
    ]
    refused.append(("no permission", [s("locked.783"), "--json"], "refused (cannot open it: Permission denied)"))
    for why, args, text in refused:
        code, out, err = run(tool, args, scratch, why == "no permission")
        # The window's message boxes are not printed as they stand: the
        # tool says why in one line of its own.
        said = [l for l in err.splitlines() if not l.startswith("usage: ")]
        if code != 2 or out or text not in err or CAPTION in err or len(said) > 1:
            failures.append("%s: exit status %d, stdout %r, stderr %r (wanted %r)" % (why, code, out, err, text))

    # Accepted, but 5 channels have no channel map row.
    code, out, err = run(tool, [s("five.DAT"), "--json"], scratch)
    want = ('{"format": "dat", "channels": 5, "samplesPerChannel": 10, "fStep": 100, "scale": 10, '
            '"analysed": false, "samplesMissing": 0, "results": {' + ", ".join('"%s": 0' % k for k in RESULTS) +
            "}}\n")
    if code != 2 or out != want or "no analysis: a recording of 5 channels has no row in the channel map" not in err:
        failures.append("five channels: exit status %d, stdout %r, stderr %r" % (code, out, err))
    with open(s("profile.ini"), encoding="cp1251") as f:
        if "LastFile=" + s("five.DAT") not in f.read():
            failures.append("LastFile was not recorded")

    # A profile the tool cannot read is left as it stands: written again
    # from nothing it would hold LastFile alone, the bench's keys lost.
    shared = s("shared")
    os.mkdir(shared)
    os.chmod(shared, 0o777)
    profile = os.path.join(shared, "profile.ini")
    kept = b"[telv]\r\nTelvNum=12\r\nSaveDir=/srv/telv\r\n"
    write(profile, kept)
    os.chmod(profile, 0)
    run(tool, [s("five.DAT"), "--json"], shared, True)
    with open(profile, "rb") as f:
        now = f.read()
    if now != kept or os.listdir(shared) != ["profile.ini"]:
        failures.append("a profile it cannot read: now %r, the folder holds %r" % (now, os.listdir(shared)))
    return failures


def main():
    mode = sys.argv[1]
    if mode == "sample":
        tool, path, expected, scratch = sys.argv[2:6]
        os.makedirs(scratch, exist_ok=True)
        failures = check_sample(tool, path, expected, scratch)
    else:
        tool, scratch = sys.argv[2:4]
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        failures = check_refusals(tool, scratch)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
