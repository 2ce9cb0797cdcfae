#!/usr/bin/python3
"""check_outputs.py: no command of `telvbench` replaces what it reads, and a
write that fails leaves the old output whole.

    check_outputs.py inputs TELVBENCH SOURCE_DIR SCRATCH_DIR
        Every command that writes, with its output named as one of its
        inputs by the same path, by a symbolic link and by a hard link:
        refused with exit status 2 naming both, the input unchanged, nothing
        else left in the folder.
    check_outputs.py failed-writes TELVBENCH SOURCE_DIR SCRATCH_DIR
        Every command that writes, with an output whose temporary file
        cannot be made (a folder stands in its place, which fails for root
        too), and with a write that fails after its temporary file was
        opened (a file-size limit, RLIMIT_FSIZE, of half the output, SIGXFSZ
        ignored): exit status 1, the path and the system's reason on stderr
        once, the old output whole, no NAME.tmp left. The archive append
        under a file-size limit leaves the archive as it was. As an
        ordinary user also an output in a read-only folder (refused before
        the run by run, status 2; skipped, and said so, when run as root,
        whom permissions do not stop).
    check_outputs.py interrupted TELVBENCH SOURCE_DIR SCRATCH_DIR
        Ctrl-C during a write removes its NAME.tmp: each writer's temporary
        file is a FIFO whose pipe holds one page, so that the write stops
        there; once its first byte is read, SIGINT: the tool ends killed by
        it, as before, and no NAME.tmp is left.
    check_outputs.py short TELVBENCH SOURCE_DIR SCRATCH_DIR
        The three bench recordings cut short (.783, .DAT with its .par,
        .TXT): analysed as before with the counts of the missing samples on
        stderr and in the JSON; convert refuses them unless --allow-short.
"""

import fcntl
import json
import os
import resource
import select
import shutil
import signal
import subprocess
import sys

import check_support

CLOCK = "2026-12-22T10:15:30"


def environment(scratch):
    return check_support.environment(scratch, TELVBENCH_SIM_CLOCK=CLOCK, TELVBENCH_SIM_SPEED="0", LANG="C.UTF-8")


def run(tool, args, env, size_limit=None):
    """The tool's run; with size_limit, no file it writes may grow beyond
    that many bytes (a write past it fails with EFBIG, SIGXFSZ ignored)."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))
    return subprocess.run([tool] + args, capture_output=True, env=env, timeout=300,
                          preexec_fn=limit if size_limit is not None else None)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def prepare(tool, source, scratch):
    """The inputs of the table, in scratch: an archive, a nominal file made
    from it, a bench recording with its .par, a COMTRADE recording."""
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    env = environment(scratch)
    files = {}
    files["ARCH"] = os.path.join(scratch, "archive.txt")
    shutil.copy(os.path.join(source, "tests", "fixtures", "report", "archive_three_runs.txt"), files["ARCH"])
    files["NOM"] = os.path.join(scratch, "nominal.ini")
    r = run(tool, ["nominal", files["ARCH"], "--tolerance", "10%", "-o", files["NOM"]], env)
    if r.returncode != 0:
        raise SystemExit("nominal: %r" % r.stderr)
    files["783"] = os.path.join(scratch, "rec.783")
    shutil.copy(os.path.join(source, "samples", "telv_ovz.783"), files["783"])
    files["DAT"] = os.path.join(scratch, "rec.DAT")
    files["PAR"] = os.path.join(scratch, "rec.par")
    shutil.copy(os.path.join(source, "samples", "telv_ovz.DAT"), files["DAT"])
    shutil.copy(os.path.join(source, "samples", "telv_ovz.par"), files["PAR"])
    files["CFG"] = os.path.join(scratch, "comtrade.cfg")   # not rec.cfg: convert never writes beside the bench recording rec.DAT
    r = run(tool, ["convert", files["783"], "-o", files["CFG"]], env)
    if r.returncode != 0:
        raise SystemExit("convert: %r" % r.stderr)
    files["CDAT"] = os.path.join(scratch, "comtrade.dat")
    return env, files


RUN = ["run", "--stages", "4", "--speed", "0"]

# (name, arguments with IN for the input named as output and OUT for the
# output, the input's key). Each command that writes, and each of its
# inputs that can be named as its output.
INPUTS = [
    ("nominal", ["nominal", "IN", "--tolerance", "10%", "-o", "OUT"], "ARCH"),
    ("plot", ["plot", "IN", "-o", "OUT"], "ARCH"),
    ("plot --nominal", ["plot", "{ARCH}", "--nominal", "IN", "-o", "OUT"], "NOM"),
    ("protocol", ["protocol", "IN", "-o", "OUT"], "ARCH"),
    ("protocol --nominal", ["protocol", "{ARCH}", "--nominal", "IN", "-o", "OUT"], "NOM"),
    ("analyze --plot", ["analyze", "IN", "--plot", "OUT"], "783"),
    ("analyze --plot over the .par", ["analyze", "{DAT}", "--plot", "OUT"], "PAR"),
    ("convert", ["convert", "IN", "-o", "OUT"], "CFG"),
    ("run --plot", RUN + ["--nominal", "IN", "--plot", "OUT"], "NOM"),
    ("run --protocol", RUN + ["--nominal", "IN", "--protocol", "OUT"], "NOM"),
    ("run --report", RUN + ["--nominal", "IN", "--report", "OUT"], "NOM"),
    ("run --plot over the recording", ["run", "--stages", "6", "--recording", "IN", "--plot", "OUT"], "783"),
]

# (name, arguments with OUT for the output, the output's extension).
WRITERS = [
    ("nominal", ["nominal", "{ARCH}", "--tolerance", "10%", "-o", "OUT"], "ini"),
    ("plot", ["plot", "{ARCH}", "-o", "OUT"], "svg"),
    ("protocol", ["protocol", "{ARCH}", "-o", "OUT"], "html"),
    ("analyze --plot", ["analyze", "{783}", "--plot", "OUT"], "svg"),
    ("convert", ["convert", "{783}", "-o", "OUT", "--rev", "2013"], "cff"),
    ("tone", ["tone", "calib1k", "-o", "OUT"], "wav"),
    ("run --plot", RUN + ["--plot", "OUT"], "svg"),
    ("run --protocol", RUN + ["--protocol", "OUT"], "html"),
    ("run --report", RUN + ["--report", "OUT"], "txt"),
]


def fill(args, files, given):
    out = []
    for a in args:
        for key, value in given.items():
            a = a.replace(key, value)
        for key, value in files.items():
            a = a.replace("{%s}" % key, value)
        out.append(a)
    return out


def check_inputs(tool, source, scratch):
    failures = []
    env, files = prepare(tool, source, scratch)
    contents = {k: read(p) for k, p in files.items() if os.path.exists(p)}
    listing = sorted(os.listdir(scratch))
    for name, args, key in INPUTS:
        path = files[key]
        for how in ("the same path", "a symbolic link", "a hard link"):
            if how == "the same path":
                out = path
            else:
                out = os.path.join(scratch, "other-name" + os.path.splitext(path)[1])
                (os.symlink if how == "a symbolic link" else os.link)(path, out)
            r = run(tool, fill(args, files, {"IN": path, "OUT": out}), env)
            err = r.stderr.decode("utf-8", "replace")
            said = "the output '%s' is the input '%s' (the same file)" % (out, path)
            if r.returncode != 2 or said not in err:
                failures.append("%s, %s: exit status %d, stderr %r" % (name, how, r.returncode, err[-400:]))
            if out != path:
                os.remove(out)
            changed = [k for k, p in files.items() if k in contents and read(p) != contents[k]]
            left = sorted(set(os.listdir(scratch)) - set(listing) - {"profile.ini"})
            if changed or left:
                failures.append("%s, %s: changed %r, left %r" % (name, how, changed, left))
    return failures


def told(name):
    """The start of a message of the command being run: "run --plot"
    words its failures as run, not as plot."""
    return "telvbench %s: " % name.split()[0]


def check_failed_writes(tool, source, scratch):
    failures = []
    env, files = prepare(tool, source, scratch)
    old = b"the output before\n"
    out_dir = os.path.join(scratch, "out")

    def old_output(name, args, out):
        """Puts an older output at out and returns its bytes: convert
        replaces only an earlier output of the same conversion, so its old
        output is that one; the others get any file."""
        if name.startswith("convert"):
            run(tool, fill(args, files, {"OUT": out}), env)
            return read(out)
        with open(out, "wb") as f:
            f.write(old)
        return old

    for name, args, ext in WRITERS:
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        out = os.path.join(out_dir, "out." + ext)
        before = old_output(name, args, out)
        kept = sorted(os.listdir(out_dir))
        # The temporary file's place is taken by a folder.
        os.makedirs(out + ".tmp")
        r = run(tool, fill(args, files, {"OUT": out}), env)
        err = r.stderr.decode("utf-8", "replace")
        said = [l for l in err.splitlines() if out in l]
        if r.returncode != 1 or len(said) != 1 or "Is a directory" not in said[0] or \
                not ("cannot write" in said[0] or "not written" in said[0]) or read(out) != before or \
                not said[0].startswith(told(name)):
            failures.append("%s, its temporary file a folder: exit status %d, lines %r, old output %s" %
                            (name, r.returncode, said, "whole" if read(out) == before else "changed"))
        if sorted(os.listdir(out_dir)) != sorted(kept + ["out." + ext + ".tmp"]) or os.listdir(out + ".tmp"):
            failures.append("%s: the folder holds %r" % (name, os.listdir(out_dir)))
        if name.startswith("run") and "Report: %s" % out in r.stdout.decode("utf-8", "replace"):
            failures.append("%s: Report: names the file not written" % name)
    for name, args, ext in WRITERS:
        # A write that fails part way: half the output's size may be written.
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        out = os.path.join(out_dir, "out." + ext)
        whole = os.path.join(scratch, "whole." + ext)
        r = run(tool, fill(args, files, {"OUT": whole}), env)
        size = os.path.getsize(whole) if r.returncode == 0 else 0
        for f in (whole, whole[:-3] + "dat"):
            if os.path.exists(f):
                os.remove(f)
        before = old_output(name, args, out)
        kept = sorted(os.listdir(out_dir))
        r = run(tool, fill(args, files, {"OUT": out}), env, size_limit=size // 2)
        said = [l for l in r.stderr.decode("utf-8", "replace").splitlines() if out in l]
        if size < 64 or r.returncode != 1 or len(said) != 1 or "File too large" not in said[0] or \
                not said[0].startswith(told(name)) or read(out) != before or sorted(os.listdir(out_dir)) != kept:
            failures.append("%s, a file-size limit of %d bytes: exit status %d, lines %r, old output %s, "
                            "the folder holds %r" % (name, size // 2, r.returncode, said,
                                                     "whole" if read(out) == before else "changed",
                                                     os.listdir(out_dir)))
    # The archive append cut short by a file-size limit: the archive keeps
    # exactly the reports it held.
    folder = os.path.join(scratch, "archive-folder")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    archive = os.path.join(folder, "telv-77.txt")
    shutil.copy(files["ARCH"], archive)
    before = read(archive)
    last = os.path.join(folder, "last.txt")
    r = run(tool, RUN + ["--device", "77", "--archive", "--save-dir", folder, "--report", last], env,
            size_limit=len(before) + 100)
    said = [l for l in r.stderr.decode("utf-8", "replace").splitlines() if archive in l]
    if r.returncode != 1 or len(said) != 1 or read(archive) != before or \
            sorted(os.listdir(folder)) != ["last.txt", "telv-77.txt"]:
        failures.append("the archive append under a file-size limit: exit status %d, lines %r, archive %s, "
                        "the folder holds %r" % (r.returncode, said, "as it was" if read(archive) == before
                                                 else "changed", os.listdir(folder)))
    if os.geteuid() == 0:
        print("check_outputs: the read-only folder is skipped: running as root, whom permissions do not stop")
        return failures
    for name, args, ext in WRITERS:
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        out = os.path.join(out_dir, "out." + ext)
        before = old_output(name, args, out)
        os.chmod(out_dir, 0o555)
        try:
            r = run(tool, fill(args, files, {"OUT": out}), env)
        finally:
            os.chmod(out_dir, 0o755)
        said = [l for l in r.stderr.decode("utf-8", "replace").splitlines() if out in l]
        # run checks the places of its outputs before it plays: refused (2).
        status = 2 if name.startswith("run") else 1
        if r.returncode != status or len(said) != 1 or "Permission denied" not in said[0] or read(out) != before:
            failures.append("%s, a read-only folder: exit status %d, lines %r" % (name, r.returncode, said))
    return failures


# (name, arguments with OUT for the output, the file written first
# through its NAME.tmp): writers of more than two pipe pages.
INTERRUPTED = [
    ("convert to .cff", ["convert", "{WIDE}", "-o", "OUT.cff", "--rev", "2013"], "OUT.cff"),
    ("convert to .cfg, its .dat written", ["convert", "{WIDE}", "-o", "OUT.cfg"], "OUT.cfg"),
    ("tone", ["tone", "calib1k", "-o", "OUT.wav"], "OUT.wav"),
    ("protocol", ["protocol", "{ARCH}", "-o", "OUT.html"], "OUT.html"),
    ("run --protocol", RUN + ["--protocol", "OUT.html"], "OUT.html"),
]
PAGE = 4096
WIDE_STATUS = 100   # status channels added, 60-character names: a header of more than two pages


def write_wide(source, path):
    """A COMTRADE recording at path (.cfg and .dat): the fixture
    r1999_binary with WIDE_STATUS more status channels, always 0, whose
    long names make the header that convert writes longer than two pipe
    pages."""
    fixture = os.path.join(source, "tests", "fixtures", "comtrade", "r1999_binary")
    with open(fixture + ".cfg", "rb") as f:
        lines = f.read().splitlines()
    analog, status = 2, 5
    total = status + WIDE_STATUS
    head = [lines[0], b"%d,%dA,%dD" % (analog + total, analog, total)] + lines[2:2 + analog + status]
    head += [b"%d,%s,,,0" % (status + k, (b"status-%03d-" % k).ljust(60, b"x")) for k in range(1, WIDE_STATUS + 1)]
    with open(path, "wb") as f:
        f.write(b"\r\n".join(head + lines[2 + analog + status:]) + b"\r\n")
    # A record: number and time stamp (4 bytes each), the analog samples
    # (2 each), the status words (16 channels each).
    old_words, words = (status + 15) // 16, (total + 15) // 16
    size = 8 + 2 * analog + 2 * old_words
    data = read(fixture + ".dat")
    with open(path[:-3] + "dat", "wb") as f:
        for at in range(0, len(data), size):
            f.write(data[at:at + size] + b"\0\0" * (words - old_words))


def check_interrupted(tool, source, scratch):
    failures = []
    env, files = prepare(tool, source, scratch)
    files["WIDE"] = os.path.join(scratch, "wide.cfg")
    write_wide(source, files["WIDE"])
    out_dir = os.path.join(scratch, "out")
    for name, args, first in INTERRUPTED:
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        out = os.path.join(out_dir, "out")
        temp = first.replace("OUT", out) + ".tmp"
        os.mkfifo(temp)
        # Opened for reading before the tool opens it for writing, so that
        # its open does not wait; the pipe then holds one page.
        fifo = os.open(temp, os.O_RDONLY | os.O_NONBLOCK)
        fcntl.fcntl(fifo, getattr(fcntl, "F_SETPIPE_SZ", 1031), PAGE)
        tool_run = subprocess.Popen([tool] + fill(args, files, {"OUT": out}), env=env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        poll = select.poll()
        poll.register(fifo, select.POLLIN)
        started = poll.poll(120 * 1000) and os.read(fifo, 1)
        tool_run.send_signal(signal.SIGINT)
        try:
            err = tool_run.communicate(timeout=120)[1].decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            tool_run.kill()
            err = "still running 120 s after Ctrl-C: " + tool_run.communicate()[1].decode("utf-8", "replace")
        os.close(fifo)
        left = sorted(os.listdir(out_dir))
        if not started or tool_run.returncode != -signal.SIGINT or left:
            failures.append("%s: %s, exit status %d, the folder holds %r, stderr %r" % (
                name, "interrupted while writing" if started else "never wrote", tool_run.returncode, left,
                err[-300:]))
    return failures


def check_short(tool, source, scratch):
    failures = []
    env, files = prepare(tool, source, scratch)
    for key, keep in (("783", 25000), ("DAT", 25000), ("783", 64029), ("TXT", 25000)):
        if key == "TXT":
            path = os.path.join(scratch, "rec.TXT")
            whole = read(os.path.join(source, "samples", "telv_ovz.TXT"))
        else:
            path = files[key]
            whole = read(os.path.join(source, "samples", "telv_ovz." + key))
        with open(path, "wb") as f:
            f.write(whole[:keep])
        r = run(tool, ["analyze", path, "--json"], env)
        err = r.stderr.decode("utf-8", "replace")
        obj = json.loads(r.stdout) if r.returncode == 0 else None
        if obj is None:
            failures.append("%s cut to %d: exit status %d, %r" % (key, keep, r.returncode, err))
            continue
        asked = obj["channels"] * obj["samplesPerChannel"]
        if key == "TXT":
            # A line holds one sample of each channel; the lines kept give
            # theirs, the header's rest are missing.
            lines = whole[:keep].split(b"\n")
            body = lines[lines.index(next(l for l in lines if l.startswith(b"Time"))) + 1:]
            given = sum(1 for l in body if len(l) - l.find(b"\t") > 10 and b"\t" in l)
            missing = asked - given * obj["channels"]
        else:
            header = 30 if key == "783" else 0
            missing = asked - (keep - header) // 2
        said = "of its %d samples (%d channels x %d) %d are missing and read as 0" % (
            asked, obj["channels"], obj["samplesPerChannel"], missing)
        if obj["samplesMissing"] != missing or said not in err or not obj["analysed"]:
            failures.append("%s cut to %d: samplesMissing %r, not %d; stderr %r" % (
                key, keep, obj["samplesMissing"], missing, err))
        # run's stage 6 counts them as analyze does.
        r = run(tool, ["run", "--stages", "6", "--recording", path, "--json", "--report",
                       os.path.join(scratch, "short-report.txt")], env)
        got = json.loads(r.stdout).get("samplesMissing") if r.returncode == 0 else None
        if got != missing:
            failures.append("%s cut to %d: run --json samplesMissing %r, not %d (exit status %d, %r)" % (
                key, keep, got, missing, r.returncode, r.stderr[-300:]))
        out = os.path.join(scratch, "short.cfg")
        r = run(tool, ["convert", path, "-o", out], env)
        if r.returncode != 2 or "--allow-short" not in r.stderr.decode() or os.path.exists(out):
            failures.append("%s cut to %d: convert without --allow-short: exit status %d, %r" % (
                key, keep, r.returncode, r.stderr))
        r = run(tool, ["convert", path, "-o", out, "--allow-short"], env)
        if r.returncode != 0 or said not in r.stderr.decode() or not os.path.exists(out):
            failures.append("%s cut to %d: convert --allow-short: exit status %d, %r" % (
                key, keep, r.returncode, r.stderr))
        for f in (out, out[:-3] + "dat"):
            if os.path.exists(f):
                os.remove(f)
    # The whole recordings have no samples missing.
    for name in ("telv_ovz.783", "telv_ovz.DAT", "telv_ovz.TXT"):
        r = run(tool, ["analyze", os.path.join(source, "samples", name), "--json"], env)
        if r.returncode != 0 or json.loads(r.stdout)["samplesMissing"] != 0 or r.stderr:
            failures.append("%s: exit status %d, %r" % (name, r.returncode, r.stderr))
    return failures


def main():
    mode, tool, source, scratch = sys.argv[1:5]
    checks = {"inputs": check_inputs, "failed-writes": check_failed_writes, "interrupted": check_interrupted,
              "short": check_short}
    failures = checks[mode](tool, source, scratch)
    for line in failures:
        print("FAIL: " + line)
    if not failures:
        print("check_outputs %s: all checks passed" % mode)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
