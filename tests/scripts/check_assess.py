#!/usr/bin/python3
"""check_assess.py: the verdict of `telvbench assess`, `nominal` and `run --nominal`.

    check_assess.py archive TELVBENCH ARCHIVE NOMINAL SCRATCH_DIR
        The hand-written archive of three runs against its nominal file:
        the second run fails (one cell above its band, a dash where a value
        is expected, a trip where none stands), the others pass. The table
        gives each run's verdict and counts, the exit status is 3, --last 1
        keeps the passing last run (status 0), the first run (no section 3)
        is incomplete, and the JSON holds the runs
        oldest first with the fields of every cell.
    check_assess.py nominal TELVBENCH ARCHIVE - SCRATCH_DIR
        `nominal` of three reference runs writes each cell's median (worked
        out here from the reports, read on their own), "-" where a run
        shows a dash, a file that the tool reads back; the three runs pass
        against it.
    check_assess.py refusals TELVBENCH ARCHIVE NOMINAL SCRATCH_DIR
        Bad nominal files (a value that is not a number, a frequency the
        stage tables lack, a negative tolerance, an empty file, a binary
        file, a FIFO): `assess` and `run --nominal` exit with status 2, one
        message naming the file and the line, and write nothing; a FIFO as
        the report file is refused at once too.
    check_assess.py run TELVBENCH - NOMINAL SCRATCH_DIR
        `run --nominal` of stages 1 and 4 on the built-in unit: against the
        nominal file it is in band but incomplete (status 4, "assessment"
        in the JSON, its one threshold row named 12-50); with "stages = 1,4"
        in the file it passes (status 0); against a
        nominal file it misses, status 3, the report is written all the
        same and the verdict's table follows it.
"""

import json
import os
import re
import shutil
import subprocess
import sys

OUTPUTS = ("3Io+", "3Io-", "3Uo+", "3Uo-")
TIMINGS = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
           "StartOkno", "StartOVZ4", "EndOVZ2")
CELL_FIELDS = ("section", "row", "output", "measured", "nominal", "lower", "upper", "verdict")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def environment(scratch):
    env = dict(os.environ)
    env["LANG"] = "ru_RU.UTF-8"
    env.pop("LC_ALL", None)
    env["TELVBENCH_PROFILE"] = os.path.join(scratch, "profile.ini")
    env["TELVBENCH_SIM_CLOCK"] = "2026-12-22 10:15:30"
    return env


def tool(telvbench, scratch, *args):
    return subprocess.run([telvbench, *args], capture_output=True, env=environment(scratch), timeout=300)


# ---------------------------------------------------------------------------
# The reports, read independently
# ---------------------------------------------------------------------------

ROW = re.compile(r"^(\d+) Гц  (?:  )?((?:\t(?:-----|-?\d+\.\d{3}))+)$")


def read_reports(path):
    """[{rows: {f: [text] * 4}, thresholds: [text], timing: [text] * 11}]"""
    lines = open(path, "rb").read().decode("cp1251").split("\r\n")
    runs = []
    section = None
    for line in lines:
        if line.startswith("/* --- "):
            runs.append({"rows": {}, "thresholds": [], "timing": []})
            section = None
        elif line.startswith("1) "):
            section = 1
        elif line.startswith("2) "):
            section = 2
        elif line.startswith("3) "):
            section = 3
        elif section in (1, 2) and ROW.match(line):
            m = ROW.match(line)
            cells = m.group(2).split("\t")[1:]
            if section == 1:
                runs[-1]["rows"][int(m.group(1))] = cells
            else:
                runs[-1]["thresholds"].append(cells[0])
        elif section == 3:
            for cell in re.findall(r"(--------|-?\d+\.\d{6})  ", line):
                runs[-1]["timing"].append(cell)
    return runs


def median(texts, decimals):
    """The lower middle of the printed values, '-' if any is a dash."""
    if any(t.startswith("--") for t in texts):
        return "-"
    values = sorted(int(t.replace(".", "")) for t in texts)
    v = values[(len(values) - 1) // 2]
    sign = "-" if v < 0 else ""
    v = abs(v)
    return "%s%d.%0*d" % (sign, v // 10 ** decimals, decimals, v % 10 ** decimals)


# ---------------------------------------------------------------------------
# Modes
# ---------------------------------------------------------------------------

def check_archive(telvbench, archive, nominal, scratch):
    r = tool(telvbench, scratch, "assess", archive, "--nominal", nominal)
    if r.returncode != 3:
        fail("assess of an archive with a failing run gave status %d, not 3: %s" % (r.returncode, r.stderr))
    text = r.stdout.decode("utf-8")
    verdicts = re.findall(r"^Итог: (ГОДЕН|НЕ ГОДЕН|ПРОВЕРКА НЕПОЛНАЯ) \(оценено (\d+), вне допуска (\d+), "
                          r"не измерено (\d+)\)$", text, re.M)
    # The first run has no section 3: its two timing cells not measured
    # leave it incomplete, never ГОДЕН.
    if verdicts != [("ПРОВЕРКА НЕПОЛНАЯ", "10", "0", "2"), ("НЕ ГОДЕН", "10", "3", "2"), ("ГОДЕН", "12", "0", "0")]:
        fail("per-run verdicts and counts: %s" % verdicts)
    titles = re.findall(r"^ТЕЛВ № 12, проверка (\S+) (\S+)", text, re.M)
    if [t[0] for t in titles] != ["10.12.2026", "11.12.2026", "12.12.2026"]:
        fail("runs not oldest first: %s" % titles)
    for row in ("50 Гц     3Io-   14.136      12.850      11.565      14.135      +10.01     X выше допуска",
                "1000 Гц   3Io-   -           1.050       0.945       1.155       -          X не сработал",
                "1000 Гц   3Uo+   0.500       нет         -           -           -          X сработал"):
        if row not in text:
            fail("the failing run's table lacks: " + row)

    r = tool(telvbench, scratch, "assess", archive, "--nominal", nominal, "--last", "1")
    if r.returncode != 0 or r.stdout.decode("utf-8").count("Итог: ГОДЕН") != 1:
        fail("--last 1 (a passing run): status %d" % r.returncode)

    r = tool(telvbench, scratch, "assess", archive, "--nominal", nominal, "--json")
    if r.returncode != 3:
        fail("assess --json: status %d" % r.returncode)
    doc = json.loads(r.stdout.decode("utf-8"))
    runs = doc["runs"]
    if [(x["device"], x["date"], x["time"], x["verdict"]) for x in runs] != [
            ("12", "10.12.2026", "09:00:00", "incomplete"), ("12", "11.12.2026", "09:00:00", "fail"),
            ("12", "12.12.2026", "09:00:00", "pass")]:
        fail("JSON runs: %s" % [(x["date"], x["verdict"]) for x in runs])
    for run in runs:
        for cell in run["cells"]:
            for field in CELL_FIELDS:
                if field not in cell:
                    fail("a JSON cell without %s: %s" % (field, cell))
            if cell["verdict"] not in ("pass", "fail"):
                fail("a cell's verdict: %s" % cell)
    failing = {(c["row"], c["output"]) for c in runs[1]["cells"] if c["verdict"] == "fail"}
    if failing != {("50", "3Io-"), ("1000", "3Io-"), ("1000", "3Uo+")}:
        fail("the failing cells: %s" % failing)
    cells = {(c["section"], c["row"], c["output"]): c for c in runs[1]["cells"]}
    above = cells[("characteristic", "50", "3Io-")]
    if (above["measured"], above["nominal"], above["lower"], above["upper"]) != (14.136, 12.85, 11.565, 14.135):
        fail("the cell above its band: %s" % above)
    if cells[("characteristic", "1000", "3Io-")]["measured"] is not None:
        fail("a dash cell's measured is not null")
    none = cells[("characteristic", "1000", "3Uo+")]
    if none["nominal"] is not None or none["lower"] is not None or none["upper"] is not None:
        fail("a none cell has a nominal or a band: %s" % none)
    if cells[("threshold", "6-50", "3Uo")]["upper"] != 20.358:
        fail("the 6-50 threshold's own band: %s" % cells[("threshold", "6-50", "3Uo")])
    last = {(c["section"], c["row"]): c for c in runs[2]["cells"]}
    ovz2 = last[("timing", "OVZ2")]
    if (ovz2["measured"], ovz2["nominal"], ovz2["lower"], ovz2["upper"], ovz2["verdict"]) != (
            0.13, None, None, 0.13, "pass"):
        fail("OVZ2 <= 0.130 on its edge: %s" % ovz2)
    if any(c["section"] == "timing" for c in runs[0]["cells"]) or runs[0]["notMeasured"] != 2:
        fail("a run without section 3 must leave its timing not measured")


def check_nominal(telvbench, archive, scratch):
    out = os.path.join(scratch, "type.ini")
    r = tool(telvbench, scratch, "nominal", archive, "--tolerance", "10%", "--absolute", "0.05", "-o", out)
    if r.returncode != 0:
        fail("nominal: status %d: %s" % (r.returncode, r.stderr))
    data = open(out, "rb").read()
    if not data.startswith(b"\xef\xbb\xbf") or b"\n" in data.replace(b"\r\n", b""):
        fail("the nominal file is not UTF-8 with a BOM and CR LF")
    text = data[3:].decode("utf-8")
    if "tolerance = 10% 0.050" not in text or "\ntype = " not in text:
        fail("the nominal file lacks its type or tolerance line")
    runs = read_reports(archive)
    fields = {}
    section = None
    for line in text.split("\r\n"):
        line = line.split(";")[0].strip()
        if line.startswith("["):
            section = line
        elif "=" in line and section in ("[characteristic]", "[threshold]", "[timing]"):
            key, value = (s.strip() for s in line.split("=", 1))
            fields[(section, key)] = value.split()
    for f in sorted({f for run in runs for f in run["rows"]}):
        have = [run["rows"][f] for run in runs if f in run["rows"]]
        want = [median([cells[o] for cells in have], 3) for o in range(4)]
        if fields.get(("[characteristic]", str(f))) != want:
            fail("%d Hz: %s, not the medians %s" % (f, fields.get(("[characteristic]", str(f))), want))
    for k, name in enumerate(("12-50", "6-50")):
        have = [run["thresholds"][k] for run in runs if len(run["thresholds"]) == 2]
        if have and fields.get(("[threshold]", name)) != [median(have, 3)]:
            fail("threshold %s: %s, not %s" % (name, fields.get(("[threshold]", name)), median(have, 3)))
    timed = [run["timing"] for run in runs if len(run["timing"]) == 11]
    for k, name in enumerate(TIMINGS):
        if timed and fields.get(("[timing]", name)) != [median([t[k] for t in timed], 6)]:
            fail("timing %s: %s" % (name, fields.get(("[timing]", name))))
    # Each reference run lies in its band: a run that has every cell passes,
    # one that lacks some (a stage it did not run) is incomplete, none fails.
    r = tool(telvbench, scratch, "assess", archive, "--nominal", out, "--json")
    doc = json.loads(r.stdout.decode("utf-8"))
    verdicts = [run["verdict"] for run in doc["runs"]]
    want = ["pass" if run["notMeasured"] == 0 else "incomplete" for run in doc["runs"]]
    if len(doc["runs"]) != len(runs) or verdicts != want or "pass" not in verdicts:
        fail("the reference runs' verdicts: %s, not %s" % (verdicts, want))
    if r.returncode != (4 if "incomplete" in verdicts else 0):
        fail("the reference runs against their nominal file: status %d %s" % (r.returncode, r.stderr))


def check_refusals(telvbench, archive, nominal, scratch):
    good = open(nominal, "rb").read()
    cases = {
        "not-a-number.ini": (good.replace(b"50   = 12.250", b"50   = 12.2x0"), 8),
        "frequency.ini": (good.replace(b"1000 = ", b"1001 = "), 9),
        "negative.ini": (good.replace(b"tolerance = 10% 0.050", b"tolerance = 10% -0.050"), 5),
        "empty.ini": (b"", 1),
        "binary.ini": (b"[unit]\r\n\x00\x01\x02\xff\xfe", 2),
    }
    paths = []
    for name, (data, line) in cases.items():
        path = os.path.join(scratch, name)
        open(path, "wb").write(data)
        paths.append((path, line))
    fifo = os.path.join(scratch, "fifo.ini")
    if os.path.exists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    paths.append((fifo, 1))
    archive_dir = os.path.join(scratch, "archive")
    os.makedirs(archive_dir, exist_ok=True)
    for path, line in paths:
        r = tool(telvbench, scratch, "assess", archive, "--nominal", path, "--json")
        message = r.stderr.decode("utf-8", "replace")
        if r.returncode != 2 or r.stdout or ("%s: line %d: " % (path, line)) not in message or \
                message.count("\n") != 1:
            fail("assess with %s: status %d, stdout %r, message %r" % (path, r.returncode, r.stdout[:80], message))
        r = tool(telvbench, scratch, "run", "--stages", "1", "--speed", "0", "--archive", "--save-dir", archive_dir,
                 "--device", "5", "--nominal", path)
        message = r.stderr.decode("utf-8", "replace")
        if r.returncode != 2 or r.stdout or ("%s: line %d: " % (path, line)) not in message:
            fail("run --nominal %s: status %d, message %r" % (path, r.returncode, message))
        if os.listdir(archive_dir):
            fail("run --nominal %s wrote %s" % (path, os.listdir(archive_dir)))
    # A FIFO as the report file is refused at once as well.
    for command in (["assess", fifo, "--nominal", nominal], ["nominal", fifo, "--tolerance", "10%", "-o",
                                                             os.path.join(scratch, "from-fifo.ini")]):
        r = tool(telvbench, scratch, *command)
        if r.returncode != 2 or b"not a regular file" not in r.stderr or os.path.exists(
                os.path.join(scratch, "from-fifo.ini")):
            fail("%s of a FIFO: status %d %r" % (command[0], r.returncode, r.stderr))
    os.remove(fifo)


def check_run(telvbench, nominal, scratch):
    archive_dir = os.path.join(scratch, "archive")
    shutil.rmtree(archive_dir, ignore_errors=True)
    os.makedirs(archive_dir)
    base = ["run", "--stages", "1,4", "--speed", "0", "--device", "9", "--archive", "--save-dir", archive_dir]
    # Stages 1 and 4 against a file that also assesses stages 3, 5 and 6:
    # in band, but incomplete (status 4).
    r = tool(telvbench, scratch, *base, "--json", "--nominal", nominal)
    if r.returncode != 4:
        fail("run --nominal of a passing unit, stages missing: status %d %s" % (r.returncode, r.stderr[-300:]))
    doc = json.loads(r.stdout.decode("utf-8"))
    a = doc.get("assessment")
    if not a or a["verdict"] != "incomplete" or a["device"] != "9" or "reportPath" not in doc:
        fail("the run's JSON assessment: %s" % a)
    # The same file naming stages 1 and 4 as the complete test: it passes.
    staged = os.path.join(scratch, "staged.ini")
    open(staged, "wb").write(open(nominal, "rb").read().replace(b"[unit]\r\n", b"[unit]\r\nstages = 1,4\r\n")
                             .replace(b"[unit]\n", b"[unit]\nstages = 1,4\n"))
    os.remove(os.path.join(archive_dir, "telv-9.txt"))
    r = tool(telvbench, scratch, *base, "--json", "--nominal", staged)
    if r.returncode != 0 or json.loads(r.stdout.decode("utf-8"))["assessment"]["verdict"] != "pass":
        fail("run --nominal with stages = 1,4: status %d %s" % (r.returncode, r.stdout[-300:]))
    rows = {(c["section"], c["row"], c["output"]) for c in a["cells"]}
    if ("threshold", "12-50", "3Uo") not in rows or ("characteristic", "50", "3Io+") not in rows:
        fail("the run's assessed cells: %s" % sorted(rows))
    if a["notMeasured"] != 7:   # 1000 Hz (three fields), 6-50, OVZ1, OVZ2 ... not run
        fail("the run's cells not measured: %d" % a["notMeasured"])

    missed = os.path.join(scratch, "missed.ini")
    open(missed, "wb").write(open(nominal, "rb").read().replace(b"50   = 12.250", b"50   = 10.000"))
    os.remove(os.path.join(archive_dir, "telv-9.txt"))
    r = tool(telvbench, scratch, *base, "--nominal", missed)
    if r.returncode != 3:
        fail("run --nominal of a failing unit: status %d, not 3" % r.returncode)
    text = r.stdout.decode("utf-8")
    report = text.find("Отчет проверки ТЕЛВ")
    verdict = text.find("Итог: НЕ ГОДЕН (оценено 5, вне допуска 1, не измерено 7)")
    if report < 0 or verdict < report or "X выше допуска" not in text:
        fail("the verdict does not follow the report:\n" + text[-800:])
    if not os.path.exists(os.path.join(archive_dir, "telv-9.txt")):
        fail("the failing run's report was not archived")


def main():
    if len(sys.argv) != 6:
        fail(__doc__)
    mode, telvbench, archive, nominal, scratch = sys.argv[1:]
    os.makedirs(scratch, exist_ok=True)
    if mode == "archive":
        check_archive(telvbench, archive, nominal, scratch)
    elif mode == "nominal":
        check_nominal(telvbench, archive, scratch)
    elif mode == "refusals":
        check_refusals(telvbench, archive, nominal, scratch)
    elif mode == "run":
        check_run(telvbench, nominal, scratch)
    else:
        fail("unknown mode " + mode)
    print("ok: " + mode)


if __name__ == "__main__":
    main()
