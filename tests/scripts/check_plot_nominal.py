#!/usr/bin/python3
"""check_plot_nominal.py: the pictures of `telvbench plot --nominal` and the
drift view, as a person sees them (rendered to PNG with rsvg-convert).

    check_plot_nominal.py band TELVBENCH REPORT SCRATCH_DIR
        The report fixture against a nominal worked out by hand: each
        output's band is drawn in that output's colour (the legend's), and
        the cells out of band - and only they - carry a red ring and a
        cross sign, at the cell's point (or at the nominal for a cell that
        did not trip); a one-sided field (>=N, <=N) is shaded on its
        passing side. Without --nominal there is no band and no mark; a
        bad nominal file is refused with nothing written.
    check_plot_nominal.py drift TELVBENCH - SCRATCH_DIR
        An archive of 10,000 runs (scripts/large_archive.py): the picture
        is the drift view, under 2 MB, with a labelled lane per frequency,
        per threshold and per operating time, four series a frequency lane,
        its bands in the outputs' colours, the count of cells out of band
        per lane and of the runs they are in as worked out here on exact
        decimals, the envelope of 50 Hz 3Io+ at each column's least and
        largest value, and the run axis from the first run's date to the
        last's. 20 runs are still overlaid; 21 are a drift view. Its title
        names the units (a run of № 12 in telv-4711.txt as "12 (в архиве
        № 4711)") and counts the runs, those of the simulated bench and
        those of another unit than the archive's name, and fits the picture (nothing drawn beyond its right edge,
        rendered on a wider canvas) however many or long the units' numbers;
        so does the overlaid picture's title of 20 runs of ten units.
    check_plot_nominal.py counts TELVBENCH - SCRATCH_DIR
        The line of outcome counts of an archive's picture with --nominal,
        overlaid and as the drift view: the runs planted out of band and
        the stopped ones counted, in the colour of the worst outcome.
"""

import os
import re
import shutil
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from check_plot import (NS, OUTPUTS, all_text, find_class, ink_right, marker_centre, read_reports,  # noqa: E402
                        render_png, run, self_contained, tick_scale)

RED = "#d00000"
TIMINGS = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ", "StartOkno", "StartOVZ4", "EndOVZ2")


def legend_colours(root):
    """{output: colour} from the legend's lines, in the legend's order."""
    legend = find_class(root, "g", "legend")[0]
    lines = [e.get("stroke") for e in legend.iter(NS + "line")]
    labels = [all_text(t) for t in find_class(legend, "text", "legend-label")]
    return dict(zip(labels, lines))


def draw(tool, report, scratch, name, args, failures, told=()):
    """The picture of report, drawn without a word on stderr but one line
    for each text of told, in order."""
    out = os.path.join(scratch, name + ".svg")
    code, stdout, err = run(tool, ["plot", report, "-o", out] + args, scratch)
    said = err.splitlines()
    if code != 0 or stdout or len(said) != len(told) or any(t not in w for t, w in zip(told, said)):
        failures.append("plot %s %r: status %d, %r %r" % (name, args, code, stdout, err))
        return None, out
    root = self_contained(out, failures)
    render_png(out, os.path.join(scratch, name + ".png"), failures)
    return root, out


# The report fixture's section 1 (tests/fixtures/report/full_report.txt):
#   50     7.000  -----  7.150  7.300
#   150   15.000 15.100  0.001 34.900
#   1000   0.050 -----   3.000  2.950
#   10000  ----- -----  -----  -----
# against this nominal (default band: the larger of 10 % and 0.050 V):
BAND_NOMINAL = """[characteristic]
50 = 7.000 7.000 7.150 6.000
150 = 15.000±1% 15.100 none 30.000 ±5
1000 = 0.050 none 3.000 2.950
10000 = none none none none
"""
# 50 Hz 3Io- did not trip (a dash where 7.000 is expected), 50 Hz 3Uo- is
# 7.300 above 6.000 + 0.600, 150 Hz 3Uo+ tripped where none stands; 150 Hz
# 3Uo- is 34.900 inside 30.000 +- 5; the rest are on their nominal.
BAND_FAILS = {("50", "3Io-", "0"), ("50", "3Uo-", "1"), ("150", "3Uo+", "1")}


def check_band(tool, report, scratch):
    failures = []
    nominal = os.path.join(scratch, "nominal.ini")
    with open(nominal, "w", encoding="utf-8") as f:
        f.write(BAND_NOMINAL)
    plain, _ = draw(tool, report, scratch, "plain", [], failures)
    if plain is not None and (find_class(plain, "polygon", "band") or find_class(plain, "g", "out-of-band")):
        failures.append("a picture without --nominal has bands or marks")
    root, _ = draw(tool, report, scratch, "band", ["--nominal", nominal], failures)
    if root is None:
        return failures
    colours = legend_colours(root)
    if sorted(colours) != sorted(OUTPUTS):
        failures.append("legend %r" % colours)
    bands = find_class(root, "polygon", "band")
    drawn = {}
    for b in bands:
        drawn.setdefault(b.get("data-output"), []).append(b)
        if b.get("fill") != colours.get(b.get("data-output")):
            failures.append("the band of %s is %s, its output's colour %s" %
                            (b.get("data-output"), b.get("fill"), colours.get(b.get("data-output"))))
        if not 0.05 <= float(b.get("fill-opacity", "1")) <= 0.5:
            failures.append("the band of %s hides the lines (opacity %s)" % (b.get("data-output"), b.get("fill-opacity")))
    # 3Io+ has bands at 50, 150 and 1000 Hz (one area), 3Io- at 50 and 150
    # (one area); 3Uo+ at 50 and 1000 (none at 150 breaks it: two bars).
    want_areas = {"3Io+": 1, "3Io-": 1, "3Uo+": 2, "3Uo-": 1}
    got_areas = {k: len(v) for k, v in drawn.items()}
    if got_areas != want_areas:
        failures.append("band areas %r, not %r" % (got_areas, want_areas))
    xpix = tick_scale(root, "x", "x", True, failures)
    ypix = tick_scale(root, "y", "y", True, failures)
    # The band of 3Uo- at 150 Hz: 25.000 to 35.000 V.
    pts = [tuple(map(float, p.split(","))) for p in drawn.get("3Uo-", [None])[0].get("points").split()] \
        if drawn.get("3Uo-") else []
    at150 = sorted(y for x, y in pts if abs(x - xpix(150)) < 0.5)
    if len(at150) != 2 or abs(at150[0] - ypix(35.0)) > 0.5 or abs(at150[1] - ypix(25.0)) > 0.5:
        failures.append("3Uo- band at 150 Hz spans %r, not 25 to 35 V" % at150)

    marks = find_class(root, "g", "out-of-band")
    got = {(m.get("data-frequency"), m.get("data-output"), m.get("data-tripped")) for m in marks}
    if got != BAND_FAILS or len(marks) != len(BAND_FAILS):
        failures.append("out-of-band marks at %r, the cells out of band are %r" % (sorted(got), sorted(BAND_FAILS)))
    points = {}
    for g in find_class(root, "g", "series"):
        for e in g:
            if "point" in e.get("class", "").split():
                points.setdefault(g.get("data-output"), []).append(marker_centre(e))
    values = {str(f): v for f, v in read_reports(report)[0][2]}
    nominal_of = {("50", "3Io-"): 7.0}
    for m in marks:
        ring = m.find(NS + "circle")
        sign = m.find(NS + "text")
        if ring is None or ring.get("stroke") != RED or sign is None or all_text(sign) != "\u2718" or \
                sign.get("fill") != RED:
            failures.append("mark %r lacks its red ring or its red cross" % (m.attrib,))
            continue
        f, o = m.get("data-frequency"), m.get("data-output")
        v = values[f][OUTPUTS.index(o)]
        want = (xpix(int(f)), ypix(v if v is not None else nominal_of[(f, o)]))
        if abs(float(ring.get("cx")) - want[0]) > 0.5 or abs(float(ring.get("cy")) - want[1]) > 0.5:
            failures.append("mark of %s %s at (%s, %s), the cell at %r" % (f, o, ring.get("cx"), ring.get("cy"), want))

    # A one-sided field is shaded on its passing side: >=N from N up to the
    # chart's top, <=N from N down to its floor.
    with open(nominal, "w", encoding="utf-8") as f:
        f.write("[characteristic]\n50 = >=5.000 <=9.000 - -\n")
    one, _ = draw(tool, report, scratch, "one-sided", ["--nominal", nominal], failures)
    if one is not None:
        area = find_class(one, "rect", "plot-area")[0]
        top, floor = float(area.get("y")), float(area.get("y")) + float(area.get("height"))
        ypix = tick_scale(one, "y", "y", True, failures)
        for output, upper, lower in (("3Io+", top, ypix(5.0)), ("3Io-", ypix(9.0), floor)):
            band = [b for b in find_class(one, "polygon", "band") if b.get("data-output") == output]
            ys = sorted(float(p.split(",")[1]) for p in band[0].get("points").split()) if band else []
            if not ys or abs(ys[0] - upper) > 0.5 or abs(ys[-1] - lower) > 0.5:
                failures.append("the one-sided band of %s spans y %r, not %.2f to %.2f" %
                                (output, ys and (ys[0], ys[-1]), upper, lower))

    bad = os.path.join(scratch, "bad.ini")
    with open(bad, "w") as f:
        f.write("[characteristic]\n55 = 1 2 3 4\n")
    out = os.path.join(scratch, "refused.svg")
    code, _, err = run(tool, ["plot", report, "--nominal", bad, "-o", out], scratch)
    if code != 2 or "line 2" not in err or os.path.exists(out):
        failures.append("a bad nominal: status %d, %r, picture left %r" % (code, err, os.path.exists(out)))
    return failures


DRIFT_NOMINAL = """[unit]
tolerance = 3% 0.010
[characteristic]
50 = 12.250 12.850 11.650 13.450
150 = 22.100±20% 23.200±20% 21.300±20% 24.100±20%
1000 = - - - -
10000 = 1.600±20% 1.700±20% 1.500±20% 1.850±20%
[threshold]
12-50 = 19.876
"""


def exact_fails(runs, nominal_rows, threshold):
    """({lane label: count of cells that fail}, {lane label: count of runs
    with a cell that fails}) on exact fractions."""
    counts, in_runs = {}, {}
    for _number, _date, rows, thresholds in runs:
        failed = set()
        for f, cells in rows:
            if f not in nominal_rows:
                continue
            for (n, rel, ab), v in zip(nominal_rows[f], cells):
                if n is None:
                    continue
                band = max(n * rel / 100, ab)
                if v is None or not n - band <= Fraction(str(v)) <= n + band:
                    counts["%d Гц" % f] = counts.get("%d Гц" % f, 0) + 1
                    failed.add("%d Гц" % f)
        v = Fraction(thresholds[0].split(": ")[1])
        n, rel, ab = threshold
        if not n - max(n * rel / 100, ab) <= v <= n + max(n * rel / 100, ab):
            counts["Порог 12-50"] = counts.get("Порог 12-50", 0) + 1
            failed.add("Порог 12-50")
        for label in failed:
            in_runs[label] = in_runs.get(label, 0) + 1
    return counts, in_runs


def check_envelope(lane, runs, frequency, output, failures):
    """The envelope of one series of a lane against the runs' own least
    and largest value of each column of runs (the columns as the view
    gathers them: 2 pixels of its 740 each)."""
    count = len(runs)
    columns = min(count, 740 // 2)
    lo, hi = [None] * columns, [None] * columns
    for i, (_n, _d, rows, _t) in enumerate(runs):
        v = dict(rows)[frequency][output]
        if v is None:
            continue
        b = i * columns // count
        lo[b] = v if lo[b] is None else min(lo[b], v)
        hi[b] = v if hi[b] is None else max(hi[b], v)
    ypix = tick_scale(lane, "y", "y", False, failures)
    series = [s for s in find_class(lane, "g", "series") if s.get("data-output") == OUTPUTS[output]]
    envelopes = [e for e in series[0].iter(NS + "polygon") if e.get("class") == "envelope"] if series else []
    if len(envelopes) != 1 or None in lo:
        failures.append("%d Hz %s: %d envelopes" % (frequency, OUTPUTS[output], len(envelopes)))
        return
    points = [tuple(map(float, p.split(","))) for p in envelopes[0].get("points").split()]
    upper, lower = points[:columns], points[columns:][::-1]
    if len(upper) != columns or len(lower) != columns:
        failures.append("%d Hz %s: envelope of %d points for %d columns" % (frequency, OUTPUTS[output], len(points),
                                                                          columns))
        return
    for b in range(columns):
        for edge, want, what in ((upper[b], hi[b], "largest"), (lower[b], lo[b], "least")):
            if abs(edge[1] - ypix(want)) > 0.5:
                failures.append("%d Hz %s column %d: envelope at y %.2f, the %s value %.3f at %.2f" %
                                (frequency, OUTPUTS[output], b, edge[1], what, want, ypix(want)))
                return


def archive_of(path, numbers, simulated=(), fails=(), stopped=()):
    """An archive of large_archive's reports, run k of unit numbers[k]: the
    runs in simulated with the simulated bench's mark, those in fails with a
    50 Hz 3Io+ of 99.999, those in stopped with the stop after stage 5."""
    from large_archive import report
    with open(path, "wb") as f:
        for k, number in enumerate(numbers):
            text = report(k, len(numbers), number)
            if k in simulated:
                text = text.replace(" --- */", " [симуляция] --- */", 1)
            if k in fails:
                text = re.sub(r"^(50 Гц    \t)[\d.]+(?=\t)", r"\g<1>99.999", text, count=1, flags=re.M)
            if k in stopped:
                at = text.rindex("\r\n\r\n[")
                text = text[:at] + "\r\n\r\nПроверка прервана оператором после этапа 5" + text[at:]
            f.write(text.encode("cp1251"))
    return path


# The line of outcome counts under the title: against a nominal of one wide
# band that every run of large_archive.py passes, the runs planted out of
# band (НЕ ГОДЕН) and stopped (ПРОВЕРКА НЕПОЛНАЯ) are counted, in the colour
# of the worst outcome; overlaid (5 runs) and as the drift view (25).
COUNTS_NOMINAL = "[characteristic]\n50 = 12.250±50% - - -\n"
VERDICT_COLOURS = {"fail": "#b00000", "incomplete": "#b36b00", "pass": "#005a00"}


def check_counts(tool, _, scratch):
    failures = []
    nominal = os.path.join(scratch, "nominal.ini")
    with open(nominal, "w", encoding="utf-8") as f:
        f.write(COUNTS_NOMINAL)
    for runs, fails, stopped in ((5, {1}, {3}), (25, set(), {0, 24}), (25, {2, 5, 7}, set()), (25, {4}, {4, 9}),
                                 (3, set(), set())):
        name = "counts%d-%d-%d" % (runs, len(fails), len(stopped))
        path = archive_of(os.path.join(scratch, name + ".txt"), ["1234"] * runs, fails=fails, stopped=stopped)
        root, _ = draw(tool, path, scratch, name, ["--nominal", nominal], failures)
        if root is None:
            continue
        lines = find_class(root, "text", "picture-verdict")
        failed = len(fails)
        incomplete = len(stopped - fails)
        want = "Оценки: ГОДЕН %d, НЕ ГОДЕН %d, ПРОВЕРКА НЕПОЛНАЯ %d" % (runs - failed - incomplete, failed, incomplete)
        colour = VERDICT_COLOURS["fail" if failed else "incomplete" if incomplete else "pass"]
        said = [(all_text(t), t.get("fill")) for t in lines]
        if said != [(want, colour)]:
            failures.append("%d runs, %r out of band, %r stopped: the picture says %r, not %r" %
                            (runs, sorted(fails), sorted(stopped), said, (want, colour)))
        drift = not find_class(root, "g", "run")
        if drift != (runs > 20):
            failures.append("%d runs drawn as %s" % (runs, "the drift view" if drift else "overlaid"))
    return failures


def check_drift(tool, _, scratch):
    from large_archive import write_archive
    failures = []
    nominal = os.path.join(scratch, "nominal.ini")
    with open(nominal, "w", encoding="utf-8") as f:
        f.write(DRIFT_NOMINAL)

    for runs, overlaid in ((20, True), (21, False)):
        path = write_archive(os.path.join(scratch, "archive%d.txt" % runs), runs)
        root, _ = draw(tool, path, scratch, "archive%d" % runs, [], failures)
        if root is not None and (len(find_class(root, "g", "run")) == runs) != overlaid:
            failures.append("%d runs: %s" % (runs, "not overlaid" if overlaid else "not a drift view"))
        if root is not None and find_class(root, "tspan", "simulated"):
            failures.append("%d runs of a real bench called simulated" % runs)

    # The title names the units, counts the runs and those of the simulated
    # bench (the header's mark), and fits the picture whatever its length:
    # it wraps, and nothing is drawn beyond the picture's right edge.
    for name, numbers, simulated, said in (
            ("21 runs, 3 simulated", ["1234"] * 21, 3, ["1234"]),
            ("240 runs, 7 simulated", ["1234"] * 240, 7, ["1234"]),
            ("five units", ["%012d" % (k % 5) for k in range(21)], 21,
             ["%012d" % k for k in range(4)] + ["и ещё 1"]),
            ("a number longer than a line", ["ТЕЛВ-2М/0042" if k % 2 else "9" * 150 for k in range(21)], 0,
             ["9" * 150, "ТЕЛВ-2М/0042"]),
            ("overlaid: 20 runs of ten units", ["4711-%02d" % (k % 10) for k in range(20)], 0,
             ["4711-%02d" % k for k in range(10)]),
            ("№ 12 in telv-4711.txt", ["4711"] * 20 + ["12"] + ["4711"] * 3, 0, ["4711, 12 (в архиве № 4711)"]),
            ("overlaid: № 12 in telv-4711.txt", ["4711", "12", "4711"], 0, ["4711, 12 (в архиве № 4711)"])):
        # In an archive named for one unit, a run of another is named as such.
        archive = "telv-4711.txt" if "telv-4711" in name else "title.txt"
        path = archive_of(os.path.join(scratch, archive), numbers, simulated=range(simulated))
        told = ["a report of unit %s in the archive of unit 4711" % n for n in numbers
                if archive != "title.txt" and n != "4711"]
        root, svg = draw(tool, path, scratch, "title", [], failures, told)
        if root is None:
            continue
        title = find_class(root, "text", "title")
        text = re.sub(r"\s+", " ", " ".join(all_text(line) for line in find_class(root, "tspan", "title-line")))
        sims = [all_text(t).strip() for t in find_class(root, "tspan", "simulated")]
        want = ["· симуляция: %d из %d" % (simulated, len(numbers))] if simulated else []
        others = [all_text(t).strip() for t in find_class(root, "tspan", "other-unit")]
        strays = sum(n != "4711" for n in numbers) if archive != "title.txt" and len(numbers) > 20 else 0
        if others != (["· другого блока, чем назван архив: %d из %d" % (strays, len(numbers))] if strays else []):
            failures.append("%s: the title counts the runs of another unit as %r" % (name, others))
        if len(find_class(root, "g", "run")) != (len(numbers) if len(numbers) <= 20 else 0):
            failures.append("%s: %d runs overlaid" % (name, len(find_class(root, "g", "run"))))
        if len(title) != 1 or sims != want or "проверок: %d," % len(numbers) not in text or \
                any(n not in text.replace(" ", "") for n in (x.replace(" ", "") for x in said)):
            failures.append("%s: the title says %r, simulated %r" % (name, text, sims))
        right = ink_right(svg, scratch, failures)
        if right is not None and right >= int(root.get("width")):
            failures.append("%s: drawn up to column %d, beyond the picture's %s pixels (title %r)" %
                            (name, right, root.get("width"), text))

    archive = write_archive(os.path.join(scratch, "archive.txt"), 10000)
    root, svg = draw(tool, archive, scratch, "drift", ["--nominal", nominal], failures)
    if root is None:
        return failures
    size = os.path.getsize(svg)
    if size >= 2_000_000:
        failures.append("the drift view of 10,000 runs is %d bytes, not under 2 MB" % size)
    runs = read_reports(archive)
    lanes = find_class(root, "g", "lane")
    labels = [all_text(find_class(l, "text", "lane-label")[0]) for l in lanes]
    want = ["%d Гц" % f for f in (50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000)] + \
        ["Порог 12-50", "Порог 6-50"] + ["%s, с" % t for t in TIMINGS]
    if labels != want:
        failures.append("lanes %r, not %r" % (labels, want))
    colours = legend_colours(root)
    colours["t"] = colours.get("время работы")  # the operating times' series
    for lane, label in zip(lanes, labels):
        series = find_class(lane, "g", "series")
        names = [s.get("data-output") for s in series]
        if names != (["3Uo"] if label.startswith("Порог") else ["t"] if label.endswith(", с") else list(OUTPUTS)):
            failures.append("lane %s: series %r" % (label, names))
        for s in series:
            means = [e for e in s.iter(NS + "polyline") if e.get("class") == "mean"]
            envelopes = [e for e in s.iter(NS + "polygon") if e.get("class") == "envelope"]
            if not means or len(means) != len(envelopes) or means[0].get("stroke") != colours.get(s.get("data-output")):
                failures.append("lane %s %s: %d mean lines, %d envelopes" % (label, s.get("data-output"), len(means),
                                                                            len(envelopes)))
            if sum(len(m.get("points").split()) for m in means) > 400:
                failures.append("lane %s %s: more columns than the lane is wide" % (label, s.get("data-output")))
        if len(find_class(lane, "line", "y-tick")) < 2:
            failures.append("lane %s has no voltage scale" % label)
        for b in find_class(lane, "rect", "band"):
            if b.get("fill") != colours.get(b.get("data-output")):
                failures.append("lane %s: band of %s in %s" % (label, b.get("data-output"), b.get("fill")))

    pct = lambda n: Fraction(n)
    rows = {50: [(Fraction(v), pct(3), Fraction("0.010")) for v in ("12.250", "12.850", "11.650", "13.450")],
            150: [(Fraction(v), pct(20), Fraction(0)) for v in ("22.100", "23.200", "21.300", "24.100")],
            10000: [(Fraction(v), pct(20), Fraction(0)) for v in ("1.600", "1.700", "1.500", "1.850")]}
    counts, in_runs = exact_fails(runs, rows, (Fraction("19.876"), pct(3), Fraction("0.010")))
    if counts.get("10000 Гц") != 104:
        failures.append("the test's own count of dashes at 10 kHz: %r" % counts.get("10000 Гц"))
    for lane, label in zip(lanes, labels):
        out = find_class(lane, "text", "out-of-band-count")
        ok = find_class(lane, "text", "in-band")
        got = int(re.search(r"\d+", all_text(out[0])).group(0)) if out else (0 if ok else None)
        assessed = label in ("50 Гц", "150 Гц", "10000 Гц", "Порог 12-50")
        if not assessed:
            if out or ok:
                failures.append("lane %s is not assessed but says %r" % (label, all_text((out or ok)[0])))
            continue
        if got != counts.get(label, 0):
            failures.append("lane %s: %r cells out of band, worked out %d" % (label, got, counts.get(label, 0)))
        if out and (not all_text(out[0]).startswith("\u2718") or out[0].get("fill") != RED):
            failures.append("lane %s: the count lacks its red cross" % label)
        # The cells are counted as cells and the runs as runs.
        said = {t.get("class"): all_text(t) for t in out[0].iter(NS + "tspan")} if out else {}
        if out and (said.get("cells") != "значений: %d" % got or
                    said.get("runs") != "проверок: %d" % in_runs.get(label, 0)):
            failures.append("lane %s says %r, worked out %d cells in %d runs" % (label, said, got,
                                                                                in_runs.get(label, 0)))
        if got and not find_class(lane, "path", "out-of-band-ticks"):
            failures.append("lane %s: no ticks at the columns out of band" % label)
    if lanes:
        check_envelope(lanes[0], runs, 50, 0, failures)
    ticks = [all_text(t) for t in find_class(root, "text", "x-tick-label")]
    if not ticks or ticks[0] != runs[0][1].split()[0] or ticks[-1] != runs[-1][1].split()[0]:
        failures.append("run axis %r, not from %s to %s" % (ticks, runs[0][1], runs[-1][1]))
    title = all_text(find_class(root, "text", "title")[0])
    if "10000" not in title or "1234" not in title:
        failures.append("title %r" % title)
    return failures


def main():
    mode, tool, path, scratch = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = {"band": check_band, "drift": check_drift, "counts": check_counts}[mode](tool, path, scratch)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
