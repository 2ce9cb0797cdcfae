#!/usr/bin/python3
"""check_verdict.py: one table of runs and nominal files, each with the
outcome it must have (pass, fail, incomplete), through the three routes that
give a verdict: `run --nominal`, `assess` of the run's archive and
`protocol` of it (and its picture, `plot --nominal`). The routes must agree
on every row.

    check_verdict.py TELVBENCH SOURCE_DIR SCRATCH_DIR

The nominal file of the table is written by `nominal` from a full run of
stages 1 to 6 on the built-in unit (the same run is the table's simulated
row). The rows:
    - stages 1 and 5 on a unit whose 3Uo output never trips: fail (the lone
      threshold row names its stage, so the archive is assessed as the run
      was);
    - stage 1 alone against the full nominal file: incomplete;
    - a nominal file with no rows: incomplete;
    - a run the operator stopped (TELVBENCH_STOP_AT_BURST): run exits 5,
      "stopped": true, the cells the stop cut are not measured, never
      "не сработал": incomplete;
    - the full run on the simulated bench: pass, shown as "симуляция";
    - a stop during stage 5: written "на этапе 5", its 6-50 dash not
      measured, incomplete; against a nominal file of the 50 Hz row alone,
      every assessed cell measured and in band, still incomplete;
    - a stop in stage 2's 251 Hz sweep on a unit whose 3Uo- never trips at
      150 Hz: the 150 row's dash, before the cut, "не сработал": fail;
    - an old archive (written before the marks) with one unnamed threshold
      row: its threshold cells "не опознан", incomplete.
And an archive of a failing run and an incomplete one, either way round:
assess and protocol exit 3.
The rows of stage 6 alone, against a nominal file of the times of a whole
recording (`nominal` of a run of telv_ovz.DAT): that recording again (pass,
no mark in section 3); the same .DAT cut short, 29,000 of its 64,000
samples missing (every time "не измерено (запись неполная)", never "ниже
допуска" or "не сработал"); a .TXT of 6 channels, which has no row in the
channel map, and a COMTRADE recording whose ozz channel is refused as
clipped (every time "не измерено"): each incomplete, with its line under
section 3's recording line, read back from the archive and shown on the
protocol's page.
And `nominal` of those runs counts them as assess does (check_nominal_counts).
"""

import json
import os
import re
import shutil
import subprocess
import sys

import check_support

EXIT = {"pass": 0, "fail": 3, "incomplete": 4}
WORDS = {"pass": "ГОДЕН", "fail": "НЕ ГОДЕН", "incomplete": "ПРОВЕРКА НЕПОЛНАЯ"}

# The built-in unit's four outputs of section 1, and no 3Uo section: that
# output never trips.
NO_3UO_UNIT = """[3Io+]
channel = left
pickup = 50:12125, 150:22050, 251:7050, 350:3620, 450:2330, 1000:930, 2000:820, 3000:870, 4000:960, 7000:1230, 10000:1570
[3Io-]
channel = left
pickup = 50:12725, 150:23150, 251:7450, 350:3880, 450:2470, 1000:1010, 2000:880, 3000:930, 4000:1040, 7000:1330, 10000:1690
[3Uo+]
channel = right
pickup = 50:11525, 150:21250, 251:6850, 350:3450, 450:2160, 1000:860, 2000:760, 3000:810, 4000:890, 7000:1140, 10000:1460
[3Uo-]
channel = right
pickup = 50:13325, 150:24050, 251:7850, 350:4060, 450:2640, 1000:1090, 2000:940, 3000:990, 4000:1110, 7000:1420, 10000:1810
"""

# The built-in unit with a 3Uo- that never trips at 150 Hz (its pickup
# there above the sweep's end) and trips as before elsewhere.
NO_3UO_NEG_150_UNIT = NO_3UO_UNIT.replace("pickup = 50:13325, 150:24050,", "pickup = 50:13325, 140:60000, 160:60000,") + \
    """[3Uo]
channel = right
pickup = 50:28000, 150:60000
"""

failures = []


def fail(message):
    failures.append(message)


def environment(scratch, extra=None):
    return check_support.environment(scratch, **{"TELVBENCH_STOP_AT_BURST": None, **(extra or {})})


def tool(telvbench, scratch, args, extra=None):
    return subprocess.run([telvbench, *args], capture_output=True, env=environment(scratch, extra), timeout=300)


def run_into(telvbench, scratch, name, args, nominal=None, extra=None):
    """A run archived as telv-NAME.txt in its own folder: (result, archive)."""
    folder = os.path.join(scratch, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    full = ["run", *args, "--speed", "0", "--archive", "--save-dir", folder, "--device", name, "--json"]
    if nominal:
        full += ["--nominal", nominal]
    r = tool(telvbench, scratch, full, extra)
    return r, os.path.join(folder, "telv-%s.txt" % name)


def check_row(telvbench, scratch, row):
    name, expected = row["name"], row["outcome"]
    nominal = row["nominal"]
    archive = row.get("archive")
    if "run" in row:
        r, archive = run_into(telvbench, scratch, name, row["run"], nominal, row.get("env"))
        want = 5 if row.get("stopped") else EXIT[expected]
        try:
            doc = json.loads(r.stdout.decode("utf-8"))
        except ValueError:
            fail("%s: run --nominal printed no JSON (status %d): %r" % (name, r.returncode, r.stderr[-300:]))
            return
        a = doc.get("assessment", {})
        if r.returncode != want or a.get("verdict") != expected:
            fail("%s: run --nominal: status %d, verdict %r; want %d, %s" % (name, r.returncode, a.get("verdict"),
                                                                          want, expected))
        if doc.get("stopped") is not bool(row.get("stopped")) or a.get("stopped") is not bool(row.get("stopped")):
            fail("%s: run's JSON stopped %r / %r" % (name, doc.get("stopped"), a.get("stopped")))
        if a.get("simulated") is not True:
            fail("%s: the run's assessment does not say it is simulated" % name)

    # Section 3's line of a recording not analysed, or not whole: there
    # only when the row expects it, and its times never judged.
    report = open(archive, "rb").read().decode("cp1251") if os.path.exists(archive) else ""
    marks = re.findall(r"^Файл работы ТЕЛВ - [^\r\n]*\r\n(Запись [^\r\n]*)\r\n\r\n", report, re.M)
    if marks != ([row["mark"]] if "mark" in row else []):
        fail("%s: section 3's mark %r; want %r" % (name, marks, row.get("mark")))

    # assess of the archive: the same verdict, in the JSON and the table.
    r = tool(telvbench, scratch, ["assess", archive, "--nominal", nominal, "--json"])
    runs = json.loads(r.stdout.decode("utf-8"))["runs"] if r.stdout else []
    if r.returncode != EXIT[expected] or not runs or runs[-1]["verdict"] != expected:
        fail("%s: assess --json: status %d, verdict %r; want %d, %s" % (
            name, r.returncode, runs[-1]["verdict"] if runs else None, EXIT[expected], expected))
        return
    a = runs[-1]
    if a["simulated"] is not row["simulated"] or a["stopped"] is not bool(row.get("stopped")):
        fail("%s: assess --json simulated %r stopped %r" % (name, a["simulated"], a["stopped"]))
    reasons = {c["reason"] for c in a["notMeasuredCells"]}
    for reason in row.get("reasons", ()):
        if reason not in reasons:
            fail("%s: no cell not measured for %r (%r)" % (name, reason, sorted(reasons)))
    # A stopped run: a dash the stop cut is never "не сработал"; a dash in
    # a row before the cut is (the cells of row "failed").
    failed = sorted("%s %s" % (c["row"], c["output"]) for c in a["cells"] if c["reason"] == "не сработал")
    if row.get("stopped") and failed != sorted(row.get("failed", [])):
        fail("%s: the cells 'не сработал' are %r, not %r" % (name, failed, row.get("failed", [])))
    if row.get("allMeasured") and a["notMeasuredCells"]:
        fail("%s: cells not measured %r" % (name, a["notMeasuredCells"]))
    if row.get("stopLine"):
        report = open(archive, "rb").read().decode("cp1251")
        if "\r\nПроверка прервана оператором %s\r\n" % row["stopLine"] not in report:
            fail("%s: the report does not say 'Проверка прервана оператором %s'" % (name, row["stopLine"]))
    if "mark" in row and any(c["section"] == "timing" for c in a["cells"]):
        fail("%s: a time of a recording not analysed or not whole is judged: %r" % (
            name, [c for c in a["cells"] if c["section"] == "timing"]))
    r = tool(telvbench, scratch, ["assess", archive, "--nominal", nominal])
    text = r.stdout.decode("utf-8")
    verdicts = re.findall(r"^Итог: (ГОДЕН|НЕ ГОДЕН|ПРОВЕРКА НЕПОЛНАЯ) ", text, re.M)
    if not verdicts or verdicts[-1] != WORDS[expected]:
        fail("%s: assess's table says %r, not %s" % (name, verdicts, WORDS[expected]))
    if ("симуляция" in text.split("\n")[0]) != row["simulated"]:
        fail("%s: assess's title: %r" % (name, text.split("\n")[0]))
    if expected == "incomplete" and "Не проверено:" not in text:
        fail("%s: an incomplete table does not say what was not checked" % name)
    for reason in row.get("reasons", ()):
        if not re.search(r"^OVZ1 .* %s$" % re.escape(reason), text, re.M) and row.get("mark"):
            fail("%s: assess's table does not show OVZ1 %r" % (name, reason))

    # protocol and picture: the same outcome, amber for incomplete.
    html = os.path.join(scratch, name + ".html")
    r = tool(telvbench, scratch, ["protocol", archive, "--nominal", nominal, "--last", "1", "-o", html])
    page = open(html, encoding="utf-8").read() if os.path.exists(html) else ""
    classes = [(c, w.strip()) for c, w in re.findall(r'<div class="verdict (\w+)">[^<]*Заключение: ([^<(]+)', page)]
    if r.returncode != EXIT[expected] or classes != [(expected, WORDS[expected])]:
        fail("%s: protocol: status %d, conclusion %r" % (name, r.returncode, classes))
    if ("СИМУЛЯЦИЯ" in page) != row["simulated"]:
        fail("%s: protocol's simulation stamp: %r" % (name, "СИМУЛЯЦИЯ" in page))
    if expected == "incomplete" and '<ul class="not-measured">' not in page:
        fail("%s: an incomplete protocol does not list what was not measured" % name)
    if "mark" in row:
        # The page names the recording with its mark, with the nominal file
        # and without, and each time says why it was not measured.
        bare = os.path.join(scratch, name + "-bare.html")
        b = tool(telvbench, scratch, ["protocol", archive, "--last", "1", "-o", bare])
        pages = [page, open(bare, encoding="utf-8").read() if os.path.exists(bare) else ""]
        if b.returncode != 0 or not all(html_escape(row["mark"]) in p for p in pages):
            fail("%s: the protocol (status %d without a nominal) does not show %r" % (name, b.returncode, row["mark"]))
        if page.count(html_escape(row["reasons"][0])) < 11 or "не сработал" in page:
            fail("%s: the protocol does not show the times %r" % (name, row["reasons"][0]))
    svg = os.path.join(scratch, name + ".svg")
    r = tool(telvbench, scratch, ["plot", archive, "--nominal", nominal, "--last", "1", "-o", svg])
    picture = open(svg, encoding="utf-8").read() if os.path.exists(svg) else ""
    said = re.findall(r'<text class="picture-verdict"[^>]*>Оценка: ([^<·]+?)(?: · симуляция)?</text>', picture)
    if r.returncode != 0 or said != [WORDS[expected]] or ("симуляция" in picture) != row["simulated"]:
        fail("%s: plot --nominal: status %d, says %r" % (name, r.returncode, said))
    if row.get("stopped") and not row.get("failed") and \
            ('class="out-of-band"' in picture or "out-of-band-threshold" in picture):
        fail("%s: the picture rings a cell or marks a threshold the stop cut" % name)


def html_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def stage6_recordings(source, scratch):
    """The recordings of the stage 6 rows: telv_ovz.DAT cut to 35,000 of
    its 64,000 samples (with its .par), a .TXT of 6 channels, and a COMTRADE
    file whose ozz channel is in kV, which clips it in 3,000 of its 4,000
    samples."""
    samples = os.path.join(source, "samples")
    cut = os.path.join(scratch, "cut.DAT")
    with open(cut, "wb") as f:
        f.write(open(os.path.join(samples, "telv_ovz.DAT"), "rb").read()[:70000])
    shutil.copy(os.path.join(samples, "telv_ovz.par"), os.path.join(scratch, "cut.par"))
    lines = open(os.path.join(samples, "telv_ovz.TXT"), "rb").read().split(b"\r\n")
    six = os.path.join(scratch, "six.TXT")
    with open(six, "wb") as f:
        f.write(b"\r\n".join(b"Channels:\t6" if l.startswith(b"Channels:") else
                              b"\t".join(l.split(b"\t")[:7]) if l.count(b"\t") == 8 else l for l in lines))
    fixtures = os.path.join(source, "tests", "fixtures", "comtrade")
    clipped = os.path.join(scratch, "clipped.cfg")
    with open(clipped, "wb") as f:
        f.write(open(os.path.join(fixtures, "r1991_ascii.cfg"), "rb").read().replace(b"1,OZZ,A,,V,", b"1,OZZ,A,,kV,"))
    shutil.copy(os.path.join(fixtures, "r1991_ascii.dat"), os.path.join(scratch, "clipped.dat"))
    return cut, six, clipped


def nominal_fields(path):
    """{(section, key): [field]} of a nominal file's [characteristic] and
    [threshold], and its comment lines."""
    text = open(path, "rb").read().decode("utf-8-sig")
    fields, comments, section = {}, [], None
    for line in text.split("\r\n"):
        if line.startswith(";"):
            comments.append(line)
        line = line.split(";")[0].strip()
        if line.startswith("["):
            section = line
        elif "=" in line and section in ("[characteristic]", "[threshold]"):
            key, value = (x.strip() for x in line.split("=", 1))
            fields[(section, key)] = value.split()
    return fields, "\n".join(comments)


def check_nominal_counts(telvbench, scratch, full, reference, stopped, no3uo_minus, old):
    """nominal counts the reference runs as assess does: a stopped run's cut
    cells are not measured (the others make the median), a cell no run
    measured is told and written "-", a failed output (a dash in a run that
    was not stopped) is told, the simulated bench is told and said in the
    file's comments, a run of another unit than its archive's name (№ 106
    in telv-4711.txt) is taken, told (the file, the line and both units)
    and said in the comments. Each case's runs against the file made from
    them are assessed as the file was made: never "не сработал" for a cut
    cell."""
    whole = nominal_fields(full)[0]
    stray = os.path.join(scratch, "telv-4711.txt")
    shutil.copyfile(old, stray)
    cases = [
        # (name, archives, {(section, key): fields} or None for all of the
        # full run's, lines stderr must hold, lines it must not, text the
        # comments hold, assess's status of the last archive against it)
        ("a full run and a stopped one", [reference, stopped], None,
         ["the reference runs are all of the simulated bench"], ["measured in no reference run", "failed output"],
         ["ВНИМАНИЕ: все проверки (2) - на симулированном стенде", "(прервана оператором)"], 4),
        ("a stopped run alone", [stopped], {("[characteristic]", "50"): ["12.250", "-", "11.650", "-"],
                                            ("[threshold]", "12-50"): ["-"], ("[threshold]", "6-50"): ["-"]},
         ["measured in no reference run, written '-' (not assessed): 50 Hz 3Io- (cut by the operator's stop in 1 run)",
          "measured in no reference run, written '-' (not assessed): 6-50 V (cut by the operator's stop in 1 run)"],
         ["failed output"], ["Не измерены ни в одной проверке", "50 Гц 3Io-, 50 Гц 3Uo-, 12-50 В, 6-50 В"], 4),
        ("a unit whose 3Uo- never trips", [no3uo_minus], {("[characteristic]", "50"): ["12.250", "12.850", "11.650", "-"]},
         [": a failed output of the reference unit: did not trip in a row it measured in full: 50 Hz 3Uo-; left out",
          "measured in no reference run, written '-' (not assessed): 50 Hz 3Uo- (did not trip in 1 run)"], [],
         ["; не сработал: 50 Гц 3Uo-"], 0),
        ("an archive of the real bench", [old], {("[characteristic]", "50"): whole[("[characteristic]", "50")]}, [],
         ["simulated", "measured in no reference run"], [], 0),
        ("№ 106 in telv-4711.txt", [stray], {("[characteristic]", "50"): whole[("[characteristic]", "50")]},
         ["%s: line 1: a report of unit 106 in the archive of unit 4711" % stray,
          "nominal: %s:1 (" % stray, "): a run of unit 106 in the archive of unit 4711 (the file's name): taken "
          "as a reference run all the same"], ["simulated"],
         ["ВНИМАНИЕ: все проверки (1) - другого блока, чем назван их архив",
          "%s:1  ТЕЛВ № 106, " % stray, " (другой блок: архив назван для № 4711)"], 0),
    ]
    for name, archives, want, said, unsaid, commented, status in cases:
        out = os.path.join(scratch, "made.ini")
        r = tool(telvbench, scratch, ["nominal", *archives, "--tolerance", "10%", "--absolute", "0.05", "-o", out])
        err = r.stderr.decode("utf-8")
        if r.returncode != 0:
            fail("nominal, %s: status %d %r" % (name, r.returncode, err))
            continue
        fields, comments = nominal_fields(out)
        if want is None:
            want = whole
        for key, value in want.items():
            if fields.get(key) != value:
                fail("nominal, %s: %s %s = %s, not %s" % (name, key[0], key[1], fields.get(key), value))
        for line in said:
            if line not in err:
                fail("nominal, %s: stderr does not say %r: %r" % (name, line, err))
        for line in unsaid:
            if line in err:
                fail("nominal, %s: stderr says %r: %r" % (name, line, err))
        for text in commented:
            if text not in comments:
                fail("nominal, %s: the comments do not say %r:\n%s" % (name, text, comments))
        if ("симулированном стенде" in comments) != (old not in archives and stray not in archives):
            fail("nominal, %s: the comments' simulated bench warning: %r" % (name, comments))
        r = tool(telvbench, scratch, ["assess", archives[-1], "--nominal", out, "--json"])
        runs = json.loads(r.stdout.decode("utf-8"))["runs"] if r.stdout else []
        if r.returncode != status or any(c["reason"] == "не сработал" for run in runs for c in run["cells"]):
            fail("nominal, %s: assess of %s against it: status %d, not %d" % (name, archives[-1], r.returncode,
                                                                              status))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    telvbench, source, scratch = sys.argv[1:]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    recording = os.path.join(source, "samples", "telv_ovz.783")

    # The reference: a full run on the built-in unit, and its nominal file.
    r, reference = run_into(telvbench, scratch, "100", ["--stages", "1-6", "--recording", recording])
    full = os.path.join(scratch, "full.ini")
    n = tool(telvbench, scratch, ["nominal", reference, "--tolerance", "10%", "--absolute", "0.05",
                                  "--absolute-time", "0.005", "-o", full])
    if r.returncode != 0 or n.returncode != 0:
        print("FAIL: the reference run or its nominal file: %d %d %r" % (r.returncode, n.returncode, n.stderr))
        return 1
    empty = os.path.join(scratch, "empty.ini")
    with open(empty, "w") as f:
        f.write("[unit]\ntype = ТЕЛВ-2М\ntolerance = 10%\n")
    no3uo = os.path.join(scratch, "no3uo.ini")
    with open(no3uo, "w") as f:
        f.write(NO_3UO_UNIT)
    no150 = os.path.join(scratch, "no150.ini")
    with open(no150, "w") as f:
        f.write(NO_3UO_NEG_150_UNIT)
    # The full nominal file cut to its 50 Hz row: the one row stage 1 makes.
    only50 = os.path.join(scratch, "only50.ini")
    with open(full, encoding="utf-8-sig") as f:
        text = f.read()
    with open(only50, "w") as f:
        f.write(text.split("[characteristic]")[0] + "[characteristic]\n" +
                re.search(r"^50 += .*$", text, re.M).group(0) + "\n")

    # An archive written before the marks: a run of stages 1 and 4 whose
    # lone threshold row does not name itself, on a bench that did not say
    # it was simulated.
    r, marked = run_into(telvbench, scratch, "106", ["--stages", "1,4"])
    old = os.path.join(scratch, "old.txt")
    data = open(marked, "rb").read()
    stripped = data.replace(b"\t(12-50)", b"").replace(" [симуляция]".encode("cp1251"), b"")
    if stripped == data or r.returncode != 0:
        print("FAIL: the run for the old archive has no marks to take away (status %d)" % r.returncode)
        return 1
    with open(old, "wb") as f:
        f.write(stripped)

    rows = [
        {"name": "101", "run": ["--stages", "1,5", "--unit", no3uo], "nominal": full, "outcome": "fail",
         "simulated": True},
        {"name": "102", "run": ["--stages", "1"], "nominal": full, "outcome": "incomplete", "simulated": True,
         "reasons": ["не измерено"]},
        {"name": "103", "run": ["--stages", "1-6", "--recording", recording], "nominal": empty,
         "outcome": "incomplete", "simulated": True},
        # The stop comes as the 50 Hz sweep's burst 40 (12.850 V) begins and
        # cuts it short: 3Io- (12.725 V) and 3Uo- (13.325 V) show dashes
        # that are no measurement.
        {"name": "104", "run": ["--stages", "1-5"], "env": {"TELVBENCH_STOP_AT_BURST": "40"}, "nominal": full,
         "outcome": "incomplete", "simulated": True, "stopped": True, "reasons": ["не измерено (прервано)"]},
        {"name": "105", "run": ["--stages", "1-6", "--recording", recording], "nominal": full, "outcome": "pass",
         "simulated": True},
        # A stop during stage 5 (burst 100: the 50 Hz sweep has 44 bursts,
        # the 6-50 sweep's 3Uo would trip at its burst 221): written "на
        # этапе 5", its 6-50 dash cut, not failed (107); against a nominal
        # file of the 50 Hz row alone every assessed cell was measured and
        # in band, and the stopped run is still incomplete (108).
        {"name": "107", "run": ["--stages", "1,5"], "env": {"TELVBENCH_STOP_AT_BURST": "100"}, "nominal": full,
         "outcome": "incomplete", "simulated": True, "stopped": True, "stopLine": "на этапе 5",
         "reasons": ["не измерено (прервано)"]},
        {"name": "108", "run": ["--stages", "1,5"], "env": {"TELVBENCH_STOP_AT_BURST": "100"}, "nominal": only50,
         "outcome": "incomplete", "simulated": True, "stopped": True, "stopLine": "на этапе 5",
         "allMeasured": True},
        # A stop in stage 2's 251 Hz sweep (burst 200, before any of its
        # trips) on a unit whose 3Uo- never trips at 150 Hz: the 251 row is
        # cut, but the 150 row before it was measured whole, and its dash is
        # a failed output.
        {"name": "109", "run": ["--stages", "2", "--unit", no150], "env": {"TELVBENCH_STOP_AT_BURST": "200"},
         "nominal": full, "outcome": "fail", "simulated": True, "stopped": True, "stopLine": "на этапе 2",
         "failed": ["150 3Uo-"], "reasons": ["не измерено (прервано)"]},
        {"name": "old", "archive": old, "nominal": full, "outcome": "incomplete", "simulated": False,
         "reasons": ["не опознан"]},
    ]
    # Stage 6 alone against the times of a whole recording.
    whole = os.path.join(source, "samples", "telv_ovz.DAT")
    r, times_reference = run_into(telvbench, scratch, "110", ["--stages", "6", "--recording", whole])
    times = os.path.join(scratch, "times.ini")
    n = tool(telvbench, scratch, ["nominal", times_reference, "--tolerance", "10%", "--absolute-time", "0.005", "-o", times])
    if r.returncode != 0 or n.returncode != 0 or "OVZ32     = 0.060000" not in open(times, encoding="utf-8").read():
        print("FAIL: the stage 6 reference run or its nominal file: %d %d %r" % (r.returncode, n.returncode, n.stderr))
        return 1
    cut, six, clipped = stage6_recordings(source, scratch)
    rows += [
        {"name": "111", "run": ["--stages", "6", "--recording", whole], "nominal": times, "outcome": "pass",
         "simulated": True},
        {"name": "112", "run": ["--stages", "6", "--recording", cut], "nominal": times, "outcome": "incomplete",
         "simulated": True, "reasons": ["не измерено (запись неполная)"],
         "mark": "Запись неполная: нет 29000 из 64000 отсчётов (прочитаны как 0)"},
        {"name": "113", "run": ["--stages", "6", "--recording", six], "nominal": times, "outcome": "incomplete",
         "simulated": True, "reasons": ["не измерено"],
         "mark": "Запись не проанализирована: нет строки карты каналов для 6 каналов"},
        {"name": "114", "run": ["--stages", "6", "--recording", clipped], "nominal": times, "outcome": "incomplete",
         "simulated": True, "reasons": ["не измерено"], "mark": "Запись не проанализирована: файл не принят"},
    ]
    for row in rows:
        check_row(telvbench, scratch, row)

    # An archive of a failing run and then an incomplete one (and the other
    # way round) fails through assess and protocol alike: 3 before 4.
    for order in (("101", "102"), ("102", "101")):
        folder = os.path.join(scratch, "mixed-" + "-".join(order))
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for k, name in enumerate(order):
            row = next(r for r in rows if r["name"] == name)
            tool(telvbench, scratch, ["run", *row["run"], "--speed", "0", "--archive", "--save-dir", folder,
                                      "--device", "110"], {"TELVBENCH_SIM_CLOCK": "2026-12-22 1%d:15:30" % k})
        archive = os.path.join(folder, "telv-110.txt")
        r = tool(telvbench, scratch, ["assess", archive, "--nominal", full, "--json"])
        verdicts = [x["verdict"] for x in json.loads(r.stdout.decode("utf-8"))["runs"]] if r.stdout else []
        want = ["fail", "incomplete"] if order[0] == "101" else ["incomplete", "fail"]
        if r.returncode != 3 or verdicts != want:
            fail("%s: assess: status %d, verdicts %r" % (os.path.basename(folder), r.returncode, verdicts))
        html = os.path.join(scratch, os.path.basename(folder) + ".html")
        r = tool(telvbench, scratch, ["protocol", archive, "--nominal", full, "-o", html])
        page = open(html, encoding="utf-8").read() if os.path.exists(html) else ""
        classes = re.findall(r'<div class="verdict (\w+)">', page)
        if r.returncode != 3 or classes != want:
            fail("%s: protocol: status %d, conclusions %r" % (os.path.basename(folder), r.returncode, classes))
    no3uo_minus = os.path.join(scratch, "no3uo-minus.ini")
    with open(no3uo_minus, "w") as f:
        f.write(NO_3UO_UNIT[:NO_3UO_UNIT.index("[3Uo-]")])
    r, minus = run_into(telvbench, scratch, "120", ["--stages", "1", "--unit", no3uo_minus])
    if r.returncode != 0:
        fail("the run of a unit whose 3Uo- never trips: status %d %r" % (r.returncode, r.stderr[-300:]))
    check_nominal_counts(telvbench, scratch, full, reference, os.path.join(scratch, "104", "telv-104.txt"), minus,
                         old)
    if failures:
        for f in failures:
            print("FAIL: " + f)
        return 1
    print("verdict table: all %d rows agree on run --nominal, assess, protocol and plot" % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
