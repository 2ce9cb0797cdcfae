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
        out here from the reports, read on their own) of the runs that
        measured it: a dash in a run that was not stopped is a failed
        output, told on stderr with its cells and left out of the median;
        a file that the tool reads back; the runs pass against it but those
        with a failed output, which fail on their dash. Of two runs each
        cell is the lower middle value.
    check_assess.py refusals TELVBENCH ARCHIVE NOMINAL SCRATCH_DIR
        Bad nominal files (a value that is not a number, a frequency the
        stage tables lack, a negative tolerance, an empty file, a binary
        file, a file saved as UTF-16, a FIFO): `assess` and `run --nominal`
        exit with status 2, one message naming the file and the line, and
        write nothing; the message quotes the file's Cyrillic and explains
        UTF-16 in the terminal's encoding through `assess`, `plot`,
        `protocol` and `run`; a FIFO as the report file is refused at once
        too.
    check_assess.py flaws TELVBENCH - - SCRATCH_DIR
        What an editor or the operator does to an archive, as one table of
        flaws on copies of a real archive (three runs archived by `run
        --archive`): empty lines between the reports and at the end, blanks
        at line ends dropped or added, LF line ends, a save as UTF-8 (with
        and without BOM, and runs appended in code page 1251 after it), note
        lines between reports, a report cut at the end or in the middle, a
        damaged one, one whose header line is lost, one saved twice, one
        saved again later (another closing time), the line end taken off
        the last line and the next run glued to it, a second 50 Гц row. For
        each: `assess --json` reads exactly the intact runs (each with the
        verdict and cells of the clean archive), lists the skipped reports,
        the duplicates and the glued ones, warns once per flaw naming its
        line, exits 0, and its table on stdout counts them with their lines;
        `protocol` writes a page per run read and lists what it left out;
        `plot` draws the runs read; `nominal` writes the clean archive's
        medians wherever all runs are read. And the drift view counts a
        report saved twice once (and `nominal` a run of the last-report
        file that the archive holds too): 20 runs and a repeated one are drawn as
        the overlay of 20, not as a drift view of 21; --last 1 of an
        archive whose latest report is cut reads nothing (status 2). A
        report of the same start with other values is read and told
        ("sameStart"); the archive's runs under the name telv-4711.txt are
        read and each told ("otherUnit"), and each protocol page names the
        archive's unit; `run --archive` after the
        archive's last line end was taken off begins on a line of its own,
        and both runs read back without a warning.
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

from check_support import environment, fail

OUTPUTS = ("3Io+", "3Io-", "3Uo+", "3Uo-")
TIMINGS = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
           "StartOkno", "StartOVZ4", "EndOVZ2")
CELL_FIELDS = ("section", "row", "output", "measured", "nominal", "lower", "upper", "verdict")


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
    """The lower middle of the printed values, the dashes left out (a
    failed output of a run that was not stopped); '-' if all are dashes."""
    texts = [t for t in texts if not t.startswith("--")]
    if not texts:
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


def nominal_fields(text):
    """{(section, key): [field]} of a nominal file's text."""
    fields = {}
    section = None
    for line in text.split("\r\n"):
        line = line.split(";")[0].strip()
        if line.startswith("["):
            section = line
        elif "=" in line and section in ("[characteristic]", "[threshold]", "[timing]"):
            key, value = (s.strip() for s in line.split("=", 1))
            fields[(section, key)] = value.split()
    return fields


def check_even_median(telvbench, archive, scratch):
    """Of an even count of runs each cell is the lower of the two middle
    values: the first two runs of the archive, one file each."""
    data = open(archive, "rb").read()
    header = "/* --- ".encode("cp1251")
    starts = [m.start() for m in re.finditer(re.escape(header), data)]
    files = []
    for k in range(2):
        files.append(os.path.join(scratch, "run%d.txt" % (k + 1)))
        with open(files[-1], "wb") as f:
            f.write(data[starts[k]:starts[k + 1]])
    runs = [read_reports(path)[0] for path in files]
    out = os.path.join(scratch, "even.ini")
    r = tool(telvbench, scratch, "nominal", *files, "--tolerance", "10%", "-o", out)
    if r.returncode != 0:
        fail("nominal of two runs: status %d: %s" % (r.returncode, r.stderr))
    fields = nominal_fields(open(out, "rb").read()[3:].decode("utf-8"))
    differ = 0
    for f in sorted(set(runs[0]["rows"]) & set(runs[1]["rows"])):
        pair = [run["rows"][f] for run in runs]
        differ += sum(pair[0][o] != pair[1][o] and "-----" not in (pair[0][o], pair[1][o]) for o in range(4))
        want = [median([cells[o] for cells in pair], 3) for o in range(4)]
        if fields.get(("[characteristic]", str(f))) != want:
            fail("two runs, %d Hz: %s, not the lower middles %s" % (f, fields.get(("[characteristic]", str(f))), want))
    if not differ:
        fail("the archive's first two runs print the same cells: their median proves nothing")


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
    fields = nominal_fields(text)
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
    # A run with a dash (none of them was stopped) has a failed output: told
    # on stderr with its cells, and marked in the file's comment of sources.
    failed = {}
    for k, run in enumerate(runs):
        cells = ["%d Hz %s" % (f, OUTPUTS[o]) for f in sorted(run["rows"]) for o in range(4)
                 if run["rows"][f][o].startswith("--")]
        cells += ["%s V" % name for name, t in zip(("12-50", "6-50"), run["thresholds"]) if t.startswith("--")]
        cells += [name for name, t in zip(TIMINGS, run["timing"]) if t.startswith("--")]
        if cells:
            failed[k] = cells
    told = [line for line in r.stderr.decode("utf-8").splitlines() if "a failed output of the reference unit" in line]
    if not failed or len(told) != len(failed) or \
            any(", ".join(cells) not in line for cells, line in zip(failed.values(), told)):
        fail("the failed outputs of the reference runs %s, told as %s" % (failed, told))
    if text.count("; не сработал: ") != len(failed):
        fail("the file's comments do not mark the runs with a failed output")
    # Each reference run lies in its band: a run that has every cell passes,
    # one that lacks some (a stage it did not run) is incomplete, one with a
    # failed output fails on its dash ("не сработал") and, where the median
    # of two is the other run's value, perhaps on a value too.
    r = tool(telvbench, scratch, "assess", archive, "--nominal", out, "--json")
    doc = json.loads(r.stdout.decode("utf-8"))
    verdicts = [run["verdict"] for run in doc["runs"]]
    want = ["fail" if k in failed else "pass" if run["notMeasured"] == 0 else "incomplete"
            for k, run in enumerate(doc["runs"])]
    if len(doc["runs"]) != len(runs) or verdicts != want:
        fail("the reference runs' verdicts: %s, not %s" % (verdicts, want))
    if not all(any(c["reason"] == "не сработал" for c in doc["runs"][k]["cells"]) for k in failed):
        fail("a reference run with a failed output does not fail on its dash")
    if r.returncode != (3 if "fail" in verdicts else 4 if "incomplete" in verdicts else 0):
        fail("the reference runs against their nominal file: status %d %s" % (r.returncode, r.stderr))
    # --tolerance as a Russian text writes it: "10 %" and "±10 %" are 10%.
    for form in ("10 %", "±10 %", "±10%", "10\u00a0%"):
        r = tool(telvbench, scratch, "nominal", archive, "--tolerance", form, "--absolute", "0.05", "-o", out)
        if r.returncode != 0 or "\r\ntolerance = 10% 0.050 " not in open(out, "rb").read().decode("utf-8-sig"):
            fail("nominal --tolerance %r: status %d %r" % (form, r.returncode, r.stderr))
    check_even_median(telvbench, archive, scratch)


def check_refusals(telvbench, archive, nominal, scratch):
    good = open(nominal, "rb").read()
    cases = {
        "not-a-number.ini": (good.replace(b"50   = 12.250", b"50   = 12.2x0"), 8),
        "frequency.ini": (good.replace(b"1000 = ", b"1001 = "), 9),
        "negative.ini": (good.replace(b"tolerance = 10% 0.050", b"tolerance = 10% -0.050"), 5),
        "empty.ini": (b"", 1),
        "binary.ini": (b"[unit]\r\n\x00\x01\x02\xff\xfe", 2),
        "utf16.ini": (good.decode("cp1251" if not good.startswith(b"\xef\xbb\xbf") else "utf-8-sig")
                      .encode("utf-16"), 1),
        "cyrillic.ini": ("[characteristic]\r\n50 = 1.000 тест - -\r\n".encode("cp1251"), 2),
    }
    # What a refusal says, in the terminal's encoding (UTF-8 here) through
    # every route that reads a nominal file.
    words = {"utf16.ini": "line 1: the file is UTF-16 (notepad's \"Unicode\")",
             "cyrillic.ini": "line 2: 'тест' is not a number"}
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
    for name, said in words.items():
        path = os.path.join(scratch, name)
        for command in (["assess", archive], ["plot", archive, "-o", os.path.join(scratch, "x.svg")],
                        ["protocol", archive, "-o", os.path.join(scratch, "x.html")],
                        ["run", "--stages", "1", "--speed", "0", "--check"]):
            r = tool(telvbench, scratch, *command, "--nominal", path)
            try:
                message = r.stderr.decode("utf-8")
            except UnicodeDecodeError:
                message = repr(r.stderr)
            if r.returncode != 2 or "%s: %s" % (path, said) not in message:
                fail("%s with %s: status %d, message %s" % (command[0], name, r.returncode, message))
    # What is missing is named before the usage line.
    for args, said in (([archive], "--nominal TYPE.ini is required"), (["--nominal", nominal],
                                                                        "no report file given")):
        r = tool(telvbench, scratch, "assess", *args)
        if r.returncode != 2 or r.stdout or not r.stderr.decode().startswith(
                "telvbench assess: %s\nusage: telvbench assess " % said) or r.stderr.count(b"\n") != 2:
            fail("assess %r: status %d, stdout %r, stderr %r" % (args, r.returncode, r.stdout, r.stderr))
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


# ---------------------------------------------------------------------------
# The archive as an editor leaves it
# ---------------------------------------------------------------------------

NOTE = "Проверено после ремонта, мастер Иванов".encode("cp1251")


def real_archive(telvbench, scratch):
    """Three runs of the simulated bench appended by run --archive: the
    reports as the program writes them."""
    folder = os.path.join(scratch, "archive")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    recording = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "telv_ovz.783")
    for clock, stages in (("2026-12-20 09:00:00", ["1-6", "--recording", recording]),
                          ("2026-12-21 10:30:00", ["1,4"]), ("2026-12-22 14:45:10", ["1-5"])):
        env = environment(scratch)
        env["TELVBENCH_SIM_CLOCK"] = clock
        r = subprocess.run([telvbench, "run", "--stages", *stages, "--speed", "0", "--device", "77", "--archive",
                            "--save-dir", folder], capture_output=True, env=env, timeout=300)
        if r.returncode != 0:
            fail("run --archive: status %d %s" % (r.returncode, r.stderr[-300:]))
    data = open(os.path.join(folder, "telv-77.txt"), "rb").read()
    reports = [b"/* --- " + part for part in data.split(b"/* --- ")[1:]]
    if len(reports) != 3 or b"".join(reports) != data:
        fail("the real archive does not hold three reports")
    return reports


def lines_before(data, piece):
    """The line (from 1) where piece begins in data."""
    return data[:data.index(piece)].count(b"\n") + 1


CLOSING = re.compile(rb"\[\d\d:\d\d:\d\d\]( - " + "Сохранение Отчета".encode("cp1251") + rb")")


def flaw_cases(reports):
    """(name, bytes, indices of the runs read, skipped [(line, at, cut)],
    duplicates [(line, sameAs)], glued [line]), the lines worked out from
    the bytes."""
    r0, r1, r2 = reports
    crlf = b"".join(reports)
    lines = crlf.split(b"\r\n")
    cases = []
    data = r0 + b"\r\n" + r1 + b"\r\n  \r\n\r\n" + r2 + b"\r\n\r\n"
    cases.append(("empty lines between and at the end", data, [0, 1, 2], [], [], []))
    data = b"\r\n".join(l.rstrip(b" \t") for l in lines).rstrip(b"\r\n")
    cases.append(("blanks at line ends dropped, no empty line or line end at the end", data, [0, 1, 2], [], [], []))
    cases.append(("blanks and tabs added at line ends", b"\r\n".join(l + b" \t " for l in lines), [0, 1, 2], [], [], []))
    cases.append(("LF line ends", crlf.replace(b"\r\n", b"\n"), [0, 1, 2], [], [], []))
    utf8 = crlf.decode("cp1251").encode("utf-8")
    cases.append(("saved as UTF-8", utf8, [0, 1, 2], [], [], []))
    cases.append(("saved as UTF-8 with BOM and LF", b"\xef\xbb\xbf" + utf8.replace(b"\r\n", b"\n"), [0, 1, 2], [], [], []))
    cases.append(("saved as UTF-8, then a run appended", b"\xef\xbb\xbf" + (r0 + r1).decode("cp1251").encode("utf-8") + r2,
                  [0, 1, 2], [], [], []))
    data = NOTE + b"\r\n\r\n" + r0[:-2] + NOTE + b"\r\n--------\r\n\r\n" + r1 + NOTE + b"\r\n" + r2 + NOTE
    cases.append(("note lines before, between and after the reports", data, [0, 1, 2], [], [], []))
    cut = r2[:r2.index(b"\r\n350 ") + 9]
    data = r0 + r1 + cut
    cases.append(("the last report cut inside a row", data, [0, 1],
                  [(lines_before(data, cut), data.count(b"\n") + 1, True)], [], []))
    cut = r1[:r1.index(b"\r\n2) ") + 2]
    data = r0 + cut + r2
    cases.append(("a report cut, the next one appended", data, [0, 2],
                  [(lines_before(data, cut), lines_before(data, r2), True)], [], []))
    damaged = r1.replace(b"\t12.850", b"\t12,850", 1)
    data = r0 + damaged + r2
    cases.append(("a report damaged in a row", data, [0, 2],
                  [(lines_before(data, damaged), lines_before(data, damaged) + 8, False)], [], []))
    headless = r1[r1.index(b"\r\n") + 2:]
    data = r0 + headless + r2
    cases.append(("a report whose header line is lost", data, [0, 2],
                  [(lines_before(data, headless), lines_before(data, headless), False)], [], []))
    data = r0 + r1 + r2 + r2
    second = crlf.count(b"\n") + 1
    cases.append(("the last report saved twice", data, [0, 1, 2], [], [(second, lines_before(data, r2))], []))
    # The archive button pressed again later: the same run, a later closing time.
    again = CLOSING.sub(rb"[23:59:59]\1", r2)
    data = r0 + r1 + r2 + again
    cases.append(("the last report saved again later", data, [0, 1, 2], [],
                  [(lines_before(data, again), lines_before(data, r2))], []))
    # Notepad took the line end off the last line, and an older program
    # appended the next run on it.
    data = r0 + r1.rstrip(b"\r\n") + r2
    glued = lines_before(data, r2)
    cases.append(("the last line end taken off, the next run appended on it", data, [0, 1, 2], [], [], [glued]))
    # A second row at 50 Hz, out of band: the report is damaged there.
    row = re.search(rb"\r\n(50 \xc3\xf6    \t[^\r]*)", r1)
    twice = r1.replace(row.group(0), row.group(0) + b"\r\n50 \xc3\xf6    \t16.000\t16.000\t16.000\t16.000", 1)
    data = r0 + twice + r2
    cases.append(("a second 50 Гц row of section 1", data, [0, 2],
                  [(lines_before(data, twice), lines_before(data, b"\t16.000"), False)], [], []))
    return cases


def nominal_body(path):
    """The nominal file without its comments (they name the runs' lines)."""
    text = open(path, "rb").read()[3:].decode("utf-8")
    return [line for line in text.split("\r\n") if not line.startswith(";")]


def check_flaws(telvbench, scratch):
    reports = real_archive(telvbench, scratch)
    clean = os.path.join(scratch, "clean.txt")
    open(clean, "wb").write(b"".join(reports))
    nominal = os.path.join(scratch, "type.ini")
    r = tool(telvbench, scratch, "nominal", clean, "--tolerance", "10%", "-o", nominal)
    if r.returncode != 0:
        fail("nominal of the clean archive: status %d %s" % (r.returncode, r.stderr))
    want_nominal = nominal_body(nominal)
    r = tool(telvbench, scratch, "assess", clean, "--nominal", nominal, "--json")
    doc = json.loads(r.stdout.decode("utf-8")) if r.stdout else {"runs": []}
    # The reference runs lie in their bands; a run that lacks a stage the
    # others ran is incomplete (status 4), none fails.
    def status_of(runs):
        verdicts = [run["verdict"] for run in runs]
        return 3 if "fail" in verdicts else 4 if "incomplete" in verdicts else 0
    if r.returncode != status_of(doc["runs"]) or r.returncode == 3 or r.stderr:
        fail("assess of the clean archive: status %d %s" % (r.returncode, r.stderr))
    if doc.get("skipped") != [] or doc.get("duplicates") != []:
        fail("the clean archive's JSON lists flaws: %s %s" % (doc.get("skipped"), doc.get("duplicates")))
    clean_runs = [{k: v for k, v in run.items() if k != "line"} for run in doc["runs"]]
    if [run["date"] for run in clean_runs] != ["20.12.2026", "21.12.2026", "22.12.2026"]:
        fail("the clean archive's runs: %s" % [run["date"] for run in clean_runs])

    failures = []
    for name, data, read, skipped, duplicates, glued in flaw_cases(reports):
        path = os.path.join(scratch, "flawed.txt")
        open(path, "wb").write(data)
        r = tool(telvbench, scratch, "assess", path, "--nominal", nominal, "--json")
        want_status = status_of([clean_runs[i] for i in read])
        if r.returncode != want_status:
            failures.append("%s: assess status %d, not %d %s" % (name, r.returncode, want_status, r.stderr[-300:]))
            continue
        doc = json.loads(r.stdout.decode("utf-8"))
        runs = [{k: v for k, v in run.items() if k != "line"} for run in doc["runs"]]
        if runs != [clean_runs[i] for i in read]:
            failures.append("%s: runs read %s, not %s" % (name, [x["date"] for x in runs],
                                                           [clean_runs[i]["date"] for i in read]))
        got = [(x["line"], x["at"], x["cut"]) for x in doc["skipped"]]
        if got != skipped or any(not x["reason"] for x in doc["skipped"]):
            failures.append("%s: skipped %s, not %s" % (name, doc["skipped"], skipped))
        got = [(x["line"], x["sameAs"]) for x in doc["duplicates"]]
        if got != duplicates:
            failures.append("%s: duplicates %s, not %s" % (name, got, duplicates))
        if [x["line"] for x in doc["glued"]] != glued or doc["sameStart"] != [] or doc["otherUnit"] != []:
            failures.append("%s: glued %s, not %s; sameStart %s, otherUnit %s" % (
                name, doc["glued"], glued, doc["sameStart"], doc["otherUnit"]))
        warnings = r.stderr.decode("utf-8").splitlines()
        wanted = ["%s: line %d: " % (path, at) for _, at, _ in skipped] + \
                 ["%s: line %d: the same report as line %d" % (path, line, same) for line, same in duplicates] + \
                 ["%s: line %d: a report's header line after other text" % (path, line) for line in glued]
        if len(warnings) != len(wanted) or any(w not in line for w, line in zip(wanted, warnings)):
            failures.append("%s: warnings %r, not %r" % (name, warnings, wanted))

        # The table on stdout says what was skipped and counted once, with
        # the lines; a file read whole says nothing of it.
        r = tool(telvbench, scratch, "assess", path, "--nominal", nominal)
        table = r.stdout.decode("utf-8")
        counts = dict((kind, (int(n), [int(x) for x in at.split(", ")])) for kind, n, at in re.findall(
            r"(отчётов|фрагментов вне отчётов|повторов \(учтены один раз\)) - (\d+) \(строк[аи] ([\d, ]+)\)", table))
        got_skipped = sorted(line for kind, (_, at) in counts.items() if kind != "повторов (учтены один раз)"
                             for line in at)
        got_repeated = counts.get("повторов (учтены один раз)", (0, []))[1]
        if ("Пропущено в файле: " in table) != bool(skipped or duplicates) or \
                got_skipped != sorted(line for line, _, _ in skipped) or \
                got_repeated != [line for line, _ in duplicates] or \
                any(n != len(at) for n, at in counts.values()):
            failures.append("%s: assess's table tells %r of what was skipped" % (
                name, [l for l in table.splitlines() if l.startswith("Пропущено")]))

        page = os.path.join(scratch, "flawed.html")
        r = tool(telvbench, scratch, "protocol", path, "--nominal", nominal, "-o", page)
        html = open(page, encoding="utf-8").read() if r.returncode == want_status else ""
        if r.returncode != want_status or html.count('<section class="page">') != len(read):
            failures.append("%s: protocol status %d, %d pages" % (name, r.returncode,
                                                                  html.count('<section class="page">')))
        for line, _, _ in skipped:
            if "запись со строки %d не прочитана" % line not in html and \
                    "строки со строки %d не прочитаны" % line not in html:
                failures.append("%s: the protocol does not list the report skipped at line %d" % (name, line))
        for line, same in duplicates:
            if "запись со строки %d повторяет запись со строки %d" % (line, same) not in html:
                failures.append("%s: the protocol does not list the duplicate at line %d" % (name, line))

        picture = os.path.join(scratch, "flawed.svg")
        r = tool(telvbench, scratch, "plot", path, "-o", picture)
        if r.returncode != 0 or open(picture, encoding="utf-8").read().count('<g class="run" ') != len(read):
            failures.append("%s: plot status %d" % (name, r.returncode))

        if len(read) == 3:
            out = os.path.join(scratch, "flawed.ini")
            r = tool(telvbench, scratch, "nominal", path, "--tolerance", "10%", "-o", out)
            if r.returncode != 0 or nominal_body(out) != want_nominal or \
                    "эталонного блока, 3." not in open(out, "rb").read().decode("utf-8-sig"):
                failures.append("%s: nominal status %d, not the clean archive's three runs' medians" % (
                    name, r.returncode))

    # Another report of the same unit and start whose values differ: both
    # read, and told.
    other = reports[0].replace(b" \xc3\xf6    \t", b" \xc3\xf6    \t1", 1)
    data = reports[0] + other
    path = os.path.join(scratch, "same-start.txt")
    open(path, "wb").write(data)
    r = tool(telvbench, scratch, "assess", path, "--nominal", nominal, "--json")
    doc = json.loads(r.stdout.decode("utf-8")) if r.stdout else {"runs": [], "sameStart": []}
    said = "%s: line %d: the report of the same unit, date and start as line 1" % (path, lines_before(data, other))
    if len(doc["runs"]) != 2 or doc["sameStart"] != [{"line": lines_before(data, other), "sameStartAs": 1}] or \
            said not in r.stderr.decode("utf-8"):
        failures.append("the same start with other values: status %d, %s, %r" % (r.returncode, doc.get("sameStart"),
                                                                                   r.stderr))

    # An archive named for one unit holding another unit's runs: read as
    # the clean archive, each told.
    path = os.path.join(scratch, "telv-4711.txt")
    open(path, "wb").write(b"".join(reports))
    r = tool(telvbench, scratch, "assess", path, "--nominal", nominal, "--json")
    doc = json.loads(r.stdout.decode("utf-8")) if r.stdout else {"runs": [], "otherUnit": []}
    starts = [lines_before(b"".join(reports), x) for x in reports]
    warnings = r.stderr.decode("utf-8").splitlines()
    if [{k: v for k, v in run.items() if k != "line"} for run in doc["runs"]] != clean_runs or \
            doc["otherUnit"] != [{"line": n, "number": "77", "archive": "4711"} for n in starts] or \
            len(warnings) != 3 or any("%s: line %d: a report of unit 77 in the archive of unit 4711" % (path, n)
                                      not in w for n, w in zip(starts, warnings)):
        failures.append("runs of № 77 in telv-4711.txt: status %d, %s, %r" % (r.returncode, doc.get("otherUnit"),
                                                                               warnings))
    # Each run's protocol page is of № 77 and says in which unit's archive
    # it stood.
    page = os.path.join(scratch, "other-unit.html")
    r = tool(telvbench, scratch, "protocol", path, "-o", page)
    html = open(page, encoding="utf-8").read() if r.returncode == 0 else ""
    if html.count("<td>Архив</td><td>файл назван для ТЕЛВ № 4711, а эта проверка в отчёте - ТЕЛВ № 77 "
                  "(другого блока)</td>") != 3 or html.count("<h1>Протокол проверки ТЕЛВ № 77") != 3:
        failures.append("runs of № 77 in telv-4711.txt: protocol status %d, the pages do not name the archive's unit"
                        % r.returncode)

    # The program's own append after the operator took the archive's last
    # line end off in notepad: the next run begins on a line of its own,
    # and both read back.
    folder = os.path.join(scratch, "trimmed")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    archive = os.path.join(folder, "telv-77.txt")
    for clock in ("2026-12-20 09:00:00", "2026-12-21 10:30:00"):
        if os.path.exists(archive):
            trimmed = open(archive, "rb").read().rstrip(b"\r\n")
            open(archive, "wb").write(trimmed)
        env = environment(scratch)
        env["TELVBENCH_SIM_CLOCK"] = clock
        r = subprocess.run([telvbench, "run", "--stages", "1,4", "--speed", "0", "--device", "77", "--archive",
                            "--save-dir", folder], capture_output=True, env=env, timeout=300)
        if r.returncode != 0:
            fail("run --archive after the trim: status %d %s" % (r.returncode, r.stderr[-300:]))
    data = open(archive, "rb").read()
    r = tool(telvbench, scratch, "assess", archive, "--nominal", nominal, "--json")
    doc = json.loads(r.stdout.decode("utf-8")) if r.stdout else {"runs": []}
    if b"\r\n/* --- " not in data or data.count(b"/* --- ") != 2 or len(doc["runs"]) != 2 or r.stderr or \
            doc["glued"] != [] or doc["skipped"] != []:
        failures.append("run --archive after a trimmed save: status %d, %d runs read, %r" % (
            r.returncode, len(doc["runs"]), r.stderr))

    # The last-report file beside the archive: its run counted once.
    last_report = os.path.join(scratch, "last-report.txt")
    open(last_report, "wb").write(reports[2])
    out = os.path.join(scratch, "two-files.ini")
    r = tool(telvbench, scratch, "nominal", clean, last_report, "--tolerance", "10%", "-o", out)
    if r.returncode != 0 or nominal_body(out) != want_nominal or \
            "эталонного блока, 3." not in open(out, "rb").read().decode("utf-8-sig") or \
            ("%s: line 1: the same report as %s:%d" % (last_report, clean, reports[0].count(b"\n") +
                                                      reports[1].count(b"\n") + 1)).encode() not in r.stderr:
        failures.append("nominal of the archive and its last report: status %d %r" % (r.returncode, r.stderr))

    # --last N counts a skipped report among the latest N: a cut latest
    # run is not stood in for by an older one.
    name, data, _, skipped, _, _ = next(c for c in flaw_cases(reports) if c[0] == "the last report cut inside a row")
    path = os.path.join(scratch, "flawed.txt")
    open(path, "wb").write(data)
    r = tool(telvbench, scratch, "assess", path, "--nominal", nominal, "--json", "--last", "1")
    if r.returncode != 2 or r.stdout or b"the last 1 report(s) asked for cannot be read" not in r.stderr:
        failures.append("%s: assess --last 1: status %d %r" % (name, r.returncode, r.stderr))
    r = tool(telvbench, scratch, "assess", path, "--nominal", nominal, "--json", "--last", "2")
    doc = json.loads(r.stdout.decode("utf-8")) if r.returncode in (0, 4) else {"runs": [], "skipped": []}
    if r.returncode != status_of(doc["runs"]) or [x["date"] for x in doc["runs"]] != ["21.12.2026"] or [x["line"] for x in doc["skipped"]] != [skipped[0][0]]:
        failures.append("%s: assess --last 2: status %d, %s" % (name, r.returncode, doc))

    # The drift view: 20 runs and the last saved twice are 20 runs.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
    from large_archive import report
    for count, drift in ((20, False), (21, True)):
        texts = [report(k, count).encode("cp1251") for k in range(count)]
        path = os.path.join(scratch, "drift%d.txt" % count)
        open(path, "wb").write(b"".join(texts) + texts[-1])
        picture = os.path.join(scratch, "drift%d.svg" % count)
        r = tool(telvbench, scratch, "plot", path, "-o", picture)
        svg = open(picture, encoding="utf-8").read() if r.returncode == 0 else ""
        runs = svg.count('<g class="run" ')
        if r.returncode != 0 or (drift and "проверок: %d," % count not in svg) or \
                (not drift and runs != count):
            failures.append("%d runs and a repeated one: plot status %d, %d runs overlaid, drift view %s" % (
                count, r.returncode, runs, "дрейф" in svg))
    if failures:
        fail("\n  ".join(failures))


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
    elif mode == "flaws":
        check_flaws(telvbench, scratch)
    else:
        fail("unknown mode " + mode)
    print("ok: " + mode)


if __name__ == "__main__":
    main()
