#!/usr/bin/python3
"""check_plot.py: the pictures of `telvbench plot` and `analyze --plot`.

    check_plot.py characteristic TELVBENCH REPORT SCRATCH_DIR
        The picture of a one-report file: four lines whose points map back
        through the axes' own tick marks to the report's cells within half a
        pixel, dash cells as gaps, the thresholds beside the chart, the
        unit's number and the run's date in the title.
    check_plot.py archive TELVBENCH ARCHIVE SCRATCH_DIR
        An archive of three reports: three dated characteristics, the oldest
        palest; --last 1 keeps the latest, --last 2 the latest two.
    check_plot.py refusals TELVBENCH REPORT SCRATCH_DIR
        An empty file, files of other kinds (UTF-16 among them), a file whose
        only report is cut or broken in the middle, and bad arguments exit
        with status 2 and a message naming the line, and leave no picture
        behind (what an editor does to an archive is read: check_assess.py
        flaws); so does a --last N none of whose reports can be read.
    check_plot.py run TELVBENCH RECORDING SCRATCH_DIR
        `run --archive --plot` draws the picture that `plot` draws from the
        run's archived report, whose characteristic it is; a picture in a
        missing folder is refused before the run (status 2) and --plot
        needs its file.
    check_plot.py recording TELVBENCH RECORDING SCRATCH_DIR
        `analyze --json --plot` prints what `analyze --json` prints; the
        picture renders to PNG with rsvg-convert, has every channel and the
        five timed channels' states, and its markers sit at the instants of
        the JSON results (through the time axis's tick marks).
    check_plot.py lanes TELVBENCH - SCRATCH_DIR
        The same checks on a small recording written here whose channels'
        largest magnitudes are negative, zero or -32,768; on every .DAT the
        envelopes, lane labels and state bars are checked against the
        samples read here.
    check_plot.py large TELVBENCH - SCRATCH_DIR
        The same checks on a recording of 8 x 600,000 samples that this
        script writes (60 s, scripts/large_recording.py): large enough that
        the picture's channels are drawn on several threads.

The report is read here on its own (code page 1251, CR LF), not through the
tool. Every picture must parse as XML, be UTF-8, hold no script and refer
to nothing outside itself.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

from check_support import profile_environment

NS = "{http://www.w3.org/2000/svg}"
OUTPUTS = ("3Io+", "3Io-", "3Uo+", "3Uo-")
RESULTS = ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ",
           "StartOkno", "StartOVZ4", "EndOVZ2")
HALF_PIXEL = 0.5


# ---------------------------------------------------------------------------
# The reports, read independently
# ---------------------------------------------------------------------------

ROW = re.compile(r"^(\d+) Гц  (?:  )?((?:\t(?:-----|-?\d+\.\d{3}))+)$")


def read_reports(path):
    """[(number, 'dd.mm.yyyy hh:mm:ss', rows, thresholds)] with rows
    [(frequency, [volts or None] * 4)] and thresholds [cell text]."""
    with open(path, "rb") as f:
        lines = f.read().decode("cp1251").split("\r\n")
    reports = []
    section = 0
    for line in lines:
        m = re.match(r"^/\* --- Отчет проверки ТЕЛВ  № (.*) от (\d\d\.\d\d\.\d+) --- \*/$", line)
        if m:
            reports.append([m.group(1), m.group(2), [], []])
            section = 0
            continue
        m = re.match(r"^\[(\d\d:\d\d:\d\d)\] - Начало проверки$", line)
        if m:
            reports[-1][1] += " " + m.group(1)
        if line.startswith("1) "):
            section = 1
        elif line.startswith("2) "):
            section = 2
        elif line.startswith("3) ") or line.startswith("["):
            section = 0
        m = ROW.match(line)
        if m and section in (1, 2):
            cells = m.group(2).split("\t")[1:]
            if section == 1:
                values = [None if c == "-----" else float(c) for c in cells]
                reports[-1][2].append((int(m.group(1)), values))
            else:
                reports[-1][3].append("%s Гц: %s" % (m.group(1), cells[0]))
    return [tuple(r) for r in reports]


# ---------------------------------------------------------------------------
# Pictures
# ---------------------------------------------------------------------------

def run(tool, args, scratch):
    p = subprocess.run([tool] + args, capture_output=True, env=profile_environment(scratch))
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def self_contained(path, failures):
    """Parses the picture; appends what makes it less than a self-contained
    UTF-8 SVG to failures. Returns the root element (or None)."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        failures.append("%s is not UTF-8: %s" % (path, e))
    if b"<!DOCTYPE" in data or b"<!ENTITY" in data:
        failures.append("%s has a document type or entities" % path)
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        failures.append("%s does not parse as XML: %s" % (path, e))
        return None
    if root.tag != NS + "svg":
        failures.append("%s: root element %s" % (path, root.tag))
    for e in root.iter():
        tag = e.tag.replace(NS, "")
        if tag in ("script", "foreignObject", "image", "use", "iframe", "a"):
            failures.append("%s holds a <%s>" % (path, tag))
        for name, value in e.attrib.items():
            if name.endswith("href") or name.startswith("on") or "url(" in value:
                failures.append("%s: <%s %s=%r> refers outside" % (path, tag, name, value))
    return root


def render_png(svg, png, failures):
    """Renders with rsvg-convert; returns (width, height) of the PNG."""
    if not shutil.which("rsvg-convert"):
        failures.append("rsvg-convert is missing (librsvg2-bin, scripts/setup-debian.sh)")
        return None
    p = subprocess.run(["rsvg-convert", "-o", png, svg], capture_output=True)
    if p.returncode != 0:
        failures.append("rsvg-convert %s: status %d %r" % (svg, p.returncode, p.stderr))
        return None
    with open(png, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        failures.append("%s is no PNG" % png)
        return None
    return struct.unpack(">II", head[16:24])


def ink_right(svg, scratch, failures):
    """The rightmost column of the picture that is drawn on (not white), in
    the picture's pixels, as rsvg-convert and poppler render it on a canvas
    three times as wide: ink beyond the picture's width is what a viewer
    of the picture cuts off. None when it cannot be rendered."""
    for program in ("rsvg-convert", "pdftoppm"):
        if not shutil.which(program):
            failures.append("%s is missing (scripts/setup-debian.sh)" % program)
            return None
    with open(svg, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r'<svg [^>]*?width="(\d+)" height="(\d+)" viewBox="0 0 (\d+) (\d+)"', text)
    if not m:
        failures.append("%s: no pixel size and view box" % svg)
        return None
    w = int(m.group(1))
    wide = m.group(0).replace('width="%d"' % w, 'width="%d"' % (3 * w)).replace(
        'viewBox="0 0 %d ' % w, 'viewBox="0 0 %d ' % (3 * w))
    base = os.path.join(scratch, os.path.basename(svg) + "-wide")
    with open(base + ".svg", "w", encoding="utf-8") as f:
        f.write(text.replace(m.group(0), wide, 1))
    subprocess.run(["rsvg-convert", "-f", "pdf", "-o", base + ".pdf", base + ".svg"], check=True, timeout=120)
    subprocess.run(["pdftoppm", "-r", "96", "-singlefile", base + ".pdf", base], check=True, timeout=120)
    with open(base + ".ppm", "rb") as f:
        data = f.read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    iw, ih = int(header.group(1)), int(header.group(2))
    pixels = data[header.end():header.end() + iw * ih * 3]
    import numpy
    image = numpy.frombuffer(pixels, dtype=numpy.uint8).reshape(ih, iw, 3)
    inked = numpy.where((image < 200).any(axis=2).any(axis=0))[0]
    return int(inked.max()) if len(inked) else 0


def all_text(e):
    return "".join(e.itertext())


def find_class(root, tag, cls):
    return [e for e in root.iter(NS + tag) if cls in e.get("class", "").split()]


def fit_axis(ticks, log, failures, what):
    """ticks: [(pixel, value)]. Returns pixel(value) fitted through the
    first and the last tick, after checking every tick lies on it."""
    if len(ticks) < 2:
        failures.append("%s: fewer than two ticks" % what)
        return lambda v: 0.0
    f = (lambda v: __import__("math").log10(v)) if log else (lambda v: v)
    (p0, v0), (p1, v1) = ticks[0], ticks[-1]
    slope = (p1 - p0) / (f(v1) - f(v0))
    pixel = lambda v: p0 + (f(v) - f(v0)) * slope
    for p, v in ticks:
        if abs(pixel(v) - p) > 0.02:
            failures.append("%s: tick %r at %r, not on the scale" % (what, v, p))
    return pixel


def tick_scale(root, axis, attr, log, failures):
    """The scale of an axis from its tick marks (lines of class AXIS-tick,
    their position attr1) and their labels, in order."""
    lines = find_class(root, "line", axis + "-tick")
    labels = find_class(root, "text", axis + "-tick-label")
    if len(lines) != len(labels):
        failures.append("%s axis: %d ticks, %d labels" % (axis, len(lines), len(labels)))
    ticks = [(float(l.get(attr + "1")), float(all_text(t))) for l, t in zip(lines, labels)]
    return fit_axis(ticks, log, failures, axis + " axis")


def marker_centre(e):
    tag = e.tag.replace(NS, "")
    if tag == "circle":
        return float(e.get("cx")), float(e.get("cy"))
    if tag == "rect":
        return float(e.get("x")) + float(e.get("width")) / 2, float(e.get("y")) + float(e.get("height")) / 2
    pts = [tuple(map(float, p.split(","))) for p in e.get("points").split()]
    return sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts)


def check_run(group, rows, xpix, ypix, where, failures):
    """The four series of one run against the report's rows."""
    series = {s.get("data-output"): s for s in group.iter(NS + "g") if s.get("class") == "series"}
    if sorted(series) != sorted(OUTPUTS):
        failures.append("%s: series %r" % (where, sorted(series)))
        return
    rows = sorted(rows)
    for o, name in enumerate(OUTPUTS):
        s = series[name]
        want = [(xpix(f), ypix(v[o])) for f, v in rows if v[o] is not None]
        got = [marker_centre(e) for e in s if "point" in e.get("class", "").split()]
        if len(got) != len(want):
            failures.append("%s %s: %d points, the report has %d values" % (where, name, len(got), len(want)))
            continue
        for (wx, wy), (gx, gy) in zip(want, got):
            if abs(wx - gx) > HALF_PIXEL or abs(wy - gy) > HALF_PIXEL:
                failures.append("%s %s: point at (%.2f, %.2f), the report's value at (%.2f, %.2f)" %
                                (where, name, gx, gy, wx, wy))
        # The lines: one per stretch of rows without a dash cell.
        stretches, current = [], []
        for f, v in rows:
            if v[o] is None:
                if current:
                    stretches.append(current)
                current = []
            else:
                current.append((xpix(f), ypix(v[o])))
        if current:
            stretches.append(current)
        lines = [[tuple(map(float, p.split(","))) for p in e.get("points").split()]
                 for e in s if e.tag == NS + "polyline"]
        if len(lines) != len(stretches) or any(len(a) != len(b) for a, b in zip(lines, stretches)):
            failures.append("%s %s: lines of %r points, the report's stretches between dash cells %r" %
                            (where, name, [len(a) for a in lines], [len(b) for b in stretches]))
            continue
        for a, b in zip(lines, stretches):
            for (gx, gy), (wx, wy) in zip(a, b):
                if abs(wx - gx) > HALF_PIXEL or abs(wy - gy) > HALF_PIXEL:
                    failures.append("%s %s: line vertex (%.2f, %.2f), value at (%.2f, %.2f)" %
                                    (where, name, gx, gy, wx, wy))


def characteristic(tool, report, scratch, args, failures, name):
    """Draws the picture; returns its root (or None) after the common checks."""
    out = os.path.join(scratch, name + ".svg")
    if os.path.exists(out):
        os.remove(out)
    code, stdout, err = run(tool, ["plot", report, "-o", out] + args, scratch)
    if code != 0 or stdout or err:
        failures.append("plot %s %r: status %d, stdout %r, stderr %r" % (report, args, code, stdout, err))
        return None
    root = self_contained(out, failures)
    size = render_png(out, os.path.join(scratch, name + ".png"), failures)
    if root is not None and size and size != (int(root.get("width")), int(root.get("height"))):
        failures.append("%s rendered as %r" % (name, size))
    return root


def legend_colours(root):
    """The legend's colour of each output, in OUTPUTS order."""
    legend = find_class(root, "g", "legend")
    return [l.get("stroke") for l in legend[0].iter(NS + "line")] if legend else []


def check_full_colour(root, group, where, failures):
    """The run's lines and markers are drawn in the legend's colours."""
    legend = legend_colours(root)
    series = [s for s in group.iter(NS + "g") if s.get("class") == "series"]
    for name, colour, s in zip(OUTPUTS, legend, series):
        drawn = set(e.get("stroke") for e in s.iter(NS + "polyline"))
        drawn |= set(e.get("fill") for e in s if "point" in e.get("class", "").split())
        if drawn != {colour}:
            failures.append("%s %s: drawn in %r, the legend's colour is %s" % (where, name, sorted(drawn), colour))
    if len(legend) != len(OUTPUTS) or len(series) != len(OUTPUTS):
        failures.append("%s: %d legend colours, %d series" % (where, len(legend), len(series)))


def check_characteristic(tool, report, scratch):
    failures = []
    reports = read_reports(report)
    root = characteristic(tool, report, scratch, [], failures, "single")
    if root is None:
        return failures
    failures += check_negative_cell(tool, report, scratch)
    xpix = tick_scale(root, "x", "x", True, failures)
    ypix = tick_scale(root, "y", "y", True, failures)
    number, date, rows, thresholds = reports[0]
    runs = find_class(root, "g", "run")
    if len(runs) != 1:
        return failures + ["%d runs drawn, not 1" % len(runs)]
    check_run(runs[0], rows, xpix, ypix, "run 1", failures)
    check_full_colour(root, runs[0], "the single report", failures)
    x_labels = [float(all_text(t)) for t in find_class(root, "text", "x-tick-label")]
    if min(x_labels) != 50 or max(x_labels) != 10000:
        failures.append("frequency axis from %r to %r, not 50 Hz to 10 kHz" % (min(x_labels), max(x_labels)))
    title = all_text(find_class(root, "text", "title")[0])
    if ("№ " + number) not in title or date not in title:
        failures.append("title %r lacks № %s or %s" % (title, number, date))
    # The voltage axis is logarithmic: whole decades from the least value
    # (0.001 V) to the largest (34.900 V), so a cell of 0.050 V stands
    # clear of one of 0.100 V.
    y_labels = [all_text(t) for t in find_class(root, "text", "y-tick-label")]
    if not y_labels or y_labels[0] != "0.001" or y_labels[-1] != "100":
        failures.append("voltage axis %r, not the decades from 0.001 to 100 V" % y_labels)
    y_label = find_class(root, "text", "y-label")
    if not y_label or "логарифмическая" not in all_text(y_label[0]):
        failures.append("the voltage axis does not say it is logarithmic")
    for cls, unit in (("x-label", "Гц"), ("y-label", "В")):
        labels = find_class(root, "text", cls)
        if not labels or unit not in all_text(labels[0]):
            failures.append("axis label %s lacks its unit %s" % (cls, unit))
    legend = [all_text(t) for t in find_class(root, "text", "legend-label")]
    if legend != list(OUTPUTS):
        failures.append("legend %r" % legend)
    drawn = [all_text(t) for t in find_class(root, "text", "threshold")]
    if drawn != thresholds:
        failures.append("thresholds %r, the report's %r" % (drawn, thresholds))
    return failures


def check_negative_cell(tool, report, scratch):
    """A negative cell (the report prints what the run latched, and a
    latch divided by a negative gain is negative) is drawn at its value:
    the voltage axis is linear then, says so, and reaches below 0 to hold
    it."""
    failures = []
    with open(report, "rb") as f:
        good = f.read()
    if b"\t15.100" not in good:
        return ["the fixture has no cell 15.100"]
    path = os.path.join(scratch, "negative.txt")
    with open(path, "wb") as f:
        f.write(good.replace(b"\t15.100", b"\t-15.100", 1))
    root = characteristic(tool, path, scratch, [], failures, "negative")
    if root is None:
        return failures
    xpix = tick_scale(root, "x", "x", True, failures)
    ypix = tick_scale(root, "y", "y", False, failures)
    rows = read_reports(path)[0][2]
    if not any(v is not None and v < 0 for _, cells in rows for v in cells):
        failures.append("the negative cell was not read back")
    y_labels = [float(all_text(t)) for t in find_class(root, "text", "y-tick-label")]
    if min(y_labels) > -15.1:
        failures.append("voltage axis from %r: -15.100 is off the chart" % min(y_labels))
    y_label = find_class(root, "text", "y-label")
    if not y_label or "линейная" not in all_text(y_label[0]):
        failures.append("the linear voltage axis does not say so")
    runs = find_class(root, "g", "run")
    if len(runs) == 1:
        check_run(runs[0], rows, xpix, ypix, "negative cell", failures)
    else:
        failures.append("negative cell: %d runs drawn" % len(runs))
    return failures


def lightness(group):
    s = [e for e in group.iter(NS + "polyline")][0].get("stroke")
    return sum(int(s[i:i + 2], 16) for i in (1, 3, 5))


def check_archive(tool, archive, scratch):
    failures = []
    reports = read_reports(archive)
    if len(reports) != 3:
        return ["the fixture holds %d reports, not 3" % len(reports)]
    for args, keep in (([], 3), (["--last", "1"], 1), (["--last", "2"], 2), (["--last", "9"], 3)):
        name = "archive-last%d" % keep if args else "archive"
        root = characteristic(tool, archive, scratch, args, failures, name)
        if root is None:
            continue
        xpix = tick_scale(root, "x", "x", True, failures)
        ypix = tick_scale(root, "y", "y", True, failures)
        runs = find_class(root, "g", "run")
        kept = reports[-keep:]
        if len(runs) != keep:
            failures.append("%r: %d characteristics, not %d" % (args, len(runs), keep))
            continue
        for group, (number, date, rows, thresholds) in zip(runs, kept):
            if group.get("data-date") != date or all_text(group.find(NS + "title")) != date:
                failures.append("%r: a run dated %r, the report %r" % (args, group.get("data-date"), date))
            check_run(group, rows, xpix, ypix, "%r run %s" % (args, date), failures)
        check_full_colour(root, runs[-1], "%r: the latest run" % args, failures)
        labels = [all_text(t) for t in find_class(root, "text", "run-label")]
        if labels != [r[1] for r in kept]:
            failures.append("%r: run labels %r" % (args, labels))
        drawn = [[all_text(t) for t in find_class(g, "text", "threshold")]
                 for g in find_class(root, "g", "run-thresholds")]
        if drawn != [r[3] for r in kept]:
            failures.append("%r: thresholds %r" % (args, drawn))
        shades = [lightness(g) for g in runs]
        if shades != sorted(shades, reverse=True) or len(set(shades)) != len(shades):
            failures.append("%r: the runs' lightness %r does not fall from the oldest to the latest" %
                            (args, shades))
        title = all_text(find_class(root, "text", "title")[0])
        if kept[-1][1].split()[0] not in title or (keep > 1 and kept[0][1].split()[0] not in title):
            failures.append("%r: title %r" % (args, title))
    return failures


def check_refusals(tool, report, scratch):
    failures = []
    with open(report, "rb") as f:
        good = f.read()
    lines = good.split(b"\r\n")
    up_to = lambda n: b"".join(l + b"\r\n" for l in lines[:n])   # the first n lines
    s = lambda name: os.path.join(scratch, name)
    sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "telv_ovz.DAT")
    with open(sample, "rb") as f:
        recording = f.read()
    row = lines.index(next(l for l in lines if l.startswith(b"150 ")))
    section3 = lines.index(next(l for l in lines if l.startswith(b"3) ")))
    cases = [
        # (name, bytes, a text the message must hold)
        ("empty", b"", "the file is empty"),
        ("recording", recording, "line 1: not a report's header line"),
        ("utf8 text", "Отчет\r\n".encode("utf-8"), "line 1: not a report's header line"),
        ("utf16 report", b"\xff\xfe" + good.decode("cp1251").encode("utf-16-le"), "line 1: the file is UTF-16"),
        ("only empty lines", b"\r\n\n  \r\n", "holds only empty lines"),
        ("cut inside a row", good[:len(up_to(row)) + 7], "line %d: the file ends inside this line" % (row + 1)),
        ("cut after a row", up_to(row + 1), "line %d: the file ends before" % (row + 2)),
        ("cut before section 3", up_to(section3), "line %d: the file ends before" % (section3 + 1)),
        ("cut before the closing line", up_to(len(lines) - 3), "line %d: the file ends before" % (len(lines) - 2)),
        ("cut in the header", good[:12], "line 1: the file ends inside this line"),
        ("bad cell", good.replace(b"\t15.100", b"\t15,100"), "line %d: not a row of section 1" % (row + 1)),
        ("extra cell", good.replace(b"\t34.900", b"\t34.900\t1.000"), "line %d: not a row of section 1" % (row + 1)),
        # A frequency of 0 Hz and a date that is not dd.mm.yyyy are no
        # report's (the report prints a positive frequency, and the date
        # with digits).
        ("0 Hz row", good.replace("\r\n150 Гц    \t".encode("cp1251"), "\r\n0 Гц    \t".encode("cp1251"), 1),
         "line %d: a frequency that is not positive" % (row + 1)),
        ("date with a letter", re.sub(rb" \d\d\.\d\d\.\d(\d\d\d) --- \*/", rb" 07.03.x\1 --- */", good, count=1),
         "line 1: the header line has no date dd.mm.yyyy"),
        ("missing column line", good.replace(b"Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-\r\n", b""),
         "line 8: not the column line of section 1"),
        ("junk, then a report cut", b"\x00\x01\r\n" + up_to(row), "line %d: the file ends before" % (row + 2)),
    ]
    out = s("refused.svg")
    for name, data, text in cases:
        path = s("refused-input.txt")
        with open(path, "wb") as f:
            f.write(data)
        code, stdout, err = run(tool, ["plot", path, "-o", out], scratch)
        if code != 2 or stdout or text not in err or "line" not in err and name != "empty":
            failures.append("%s: status %d, stdout %r, stderr %r (wanted %r)" % (name, code, stdout, err, text))
        if os.path.exists(out) or os.path.exists(out + ".tmp"):
            failures.append("%s: a picture was written" % name)
    # --last N counts a skipped report among the latest N (as assess and
    # protocol do): when none of them reads, nothing is written, status 2.
    path = s("cut-latest.txt")
    with open(path, "wb") as f:
        f.write(good + up_to(row + 1))
    code, stdout, err = run(tool, ["plot", path, "-o", out, "--last", "1"], scratch)
    if code != 2 or stdout or "the last 1 report(s) asked for cannot be read; nothing written" not in err or \
            os.path.exists(out) or os.path.exists(out + ".tmp"):
        failures.append("--last 1 of a cut latest report: status %d, stdout %r, stderr %r, picture %s" % (
            code, stdout, err, os.path.exists(out)))
    code, stdout, err = run(tool, ["plot", path, "-o", out, "--last", "2"], scratch)
    if code != 0 or not os.path.exists(out):
        failures.append("--last 2 of a cut latest report: status %d, stderr %r" % (code, err))
    if os.path.exists(out):
        os.remove(out)
    # A picture that is there already stays as it was.
    with open(out, "wb") as f:
        f.write(b"before")
    run(tool, ["plot", s("refused-input.txt"), "-o", out], scratch)
    with open(out, "rb") as f:
        if f.read() != b"before":
            failures.append("a refused file changed the picture that was there")
    os.remove(out)

    bad_args = [
        ([report], "telvbench plot: -o OUT.svg is required\nusage: "),
        (["-o", out], "telvbench plot: no report file given\nusage: "),
        ([report, "-o"], "needs one value"),
        ([report, "-o", out, "--last", "0"], "--last takes a count"),
        ([report, "-o", out, "--last", "x"], "--last takes a count"),
        ([report, report, "-o", out], "one report file at a time"),
        ([report, "-o", out, "--svg"], "unknown option"),
        ([s("missing.txt"), "-o", out], "cannot open"),
    ]
    for args, text in bad_args:
        code, stdout, err = run(tool, ["plot"] + args, scratch)
        if code != 2 or stdout or text not in err or os.path.exists(out):
            failures.append("plot %r: status %d, stdout %r, stderr %r (wanted %r)" % (args, code, stdout, err, text))
    return failures


def check_recording(tool, recording, scratch):
    failures = []
    out = os.path.join(scratch, "recording.svg")
    code, plain, err = run(tool, ["analyze", recording, "--json"], scratch)
    code2, stdout, err2 = run(tool, ["analyze", recording, "--json", "--plot", out], scratch)
    # The picture changes neither the results nor what stderr says (a
    # recording's own warnings, as without --plot).
    if code != 0 or code2 != 0 or err2 != err or stdout != plain:
        return ["analyze --plot: status %d, stdout %r (without --plot %r), stderr %r" % (code2, stdout, plain, err2)]
    if os.path.getsize(out) >= 2000000:
        failures.append("the picture has %d bytes" % os.path.getsize(out))
    obj = json.loads(stdout)
    root = self_contained(out, failures)
    if root is None:
        return failures
    size = render_png(out, os.path.join(scratch, "recording.png"), failures)
    if size and size != (int(root.get("width")), int(root.get("height"))):
        failures.append("rendered as %r" % (size,))

    channels = find_class(root, "g", "channel")
    states = find_class(root, "g", "state")
    if len(channels) != obj["channels"] or len(states) != 5:
        failures.append("%d channels and %d states drawn" % (len(channels), len(states)))
    xpix = tick_scale(root, "t", "x", False, failures)
    step = obj["fStep"]
    markers = {e.get("data-name"): e for e in find_class(root, "line", "instant")}
    for name in RESULTS:
        value = obj["results"][name]
        m = markers.get(name)
        if value == 0:
            if m is not None:
                failures.append("%s is 0 but has a marker" % name)
            continue
        if m is None:
            failures.append("%s = %d has no marker" % (name, value))
            continue
        seconds = float(value) * step / 1000000.0
        x = float(m.get("x1"))
        if m.get("x2") != m.get("x1") or abs(xpix(seconds) - x) > HALF_PIXEL:
            failures.append("%s: marker at x %.2f, %f s is at %.2f" % (name, x, seconds, xpix(seconds)))
        label = "%s %f" % (name, seconds)
        if label not in [all_text(t) for t in find_class(root, "text", "instant-label")]:
            failures.append("no marker label %r" % label)
    table = [all_text(t) for t in find_class(root, "text", "result")]
    want = ["%s %s" % (k, "--------" if obj["results"][k] == 0 else "%f" % (obj["results"][k] * step / 1e6))
            for k in RESULTS]
    if table != want:
        failures.append("results table %r, not %r" % (table, want))

    # The state of ovz4: its bar after StartOZZ begins at StartOVZ4 and
    # lasts OVZ4; that of okno: a bar ends at StartOkno, the last 1 before
    # the gap of Okno (within a pixel column).
    r = obj["results"]
    column = (xpix(1.0) - xpix(0.0)) * step / 1e6 * obj["samplesPerChannel"] / min(obj["samplesPerChannel"], 1060)
    ovz4 = [g for g in states if g.get("data-role") == "ovz4"]
    if ovz4 and r["StartOVZ4"]:
        t0 = r["StartOVZ4"] * step / 1e6
        bars = [(float(e.get("x")), float(e.get("width"))) for e in ovz4[0].iter(NS + "rect")]
        near = [b for b in bars if abs(b[0] - xpix(t0)) <= 1.5]
        if len(near) != 1 or abs(near[0][1] - (xpix(r["OVZ4"] * step / 1e6) - xpix(0.0))) > 1.5 + column:
            failures.append("ovz4 state bars %r, StartOVZ4 at %.2f lasting %.2f px" %
                            (bars, xpix(t0), xpix(r["OVZ4"] * step / 1e6) - xpix(0.0)))
    okno = [g for g in states if g.get("data-role") == "okno"]
    if okno and r["StartOkno"]:
        end = xpix(r["StartOkno"] * step / 1e6)
        bars = [(float(e.get("x")), float(e.get("width"))) for e in okno[0].iter(NS + "rect")]
        if len([b for b in bars if abs(b[0] + b[1] - end) <= 1.5 + column]) != 1:
            failures.append("okno state bars %r, none ending at StartOkno (%.2f)" % (bars, end))
    if recording.lower().endswith(".dat"):
        check_lanes(root, recording, obj, failures)

    # Refused: a recording that does not open gives no picture; --plot
    # needs its file.
    os.remove(out)
    code, stdout, err = run(tool, ["analyze", os.path.join(scratch, "missing.DAT"), "--plot", out], scratch)
    if code != 2 or os.path.exists(out):
        failures.append("a missing recording: status %d, picture %r" % (code, os.path.exists(out)))
    code, stdout, err = run(tool, ["analyze", recording, "--plot"], scratch)
    if code != 2 or "--plot" not in err:
        failures.append("--plot without its file: status %d, stderr %r" % (code, err))
    return failures


LANE_HALF = 28.0     # half the height of a channel's lane, px
COLUMNS = 1060


def dat_samples(path, channels, n):
    """The channel arrays of a .DAT as the reader converts them: each raw
    value times scale / 32.768, truncated; a product outside the 16-bit
    range becomes -32,768."""
    import numpy as np
    with open(path[:-3] + "par", "rb") as f:
        scale = struct.unpack_from("<d", f.read(), 130)[0]
    raw = np.fromfile(path, dtype="<i2")[:channels * n].astype(np.float64)
    raw = np.concatenate([raw, np.zeros(channels * n - raw.size)])
    v = raw * (scale / 32.768)
    out = np.where((v > -32769.0) & (v < 32768.0), np.trunc(v), -32768.0)
    return out.reshape(n, channels).T.astype(np.int64)


def path_points(d):
    return [tuple(map(float, p.split(","))) for p in re.findall(r"-?[\d.]+,-?[\d.]+", d)]


def check_lanes(root, recording, obj, failures):
    """Every channel's envelope against the samples read here: each
    column's largest and least sample, scaled so that the channel's largest
    magnitude (negative samples included) is on the lane's edge, and never
    outside the lane; the lane's label is that magnitude; each timed
    channel's state has a bar over every stretch of columns holding a
    sample above two fifths of its peak."""
    import numpy as np
    n = obj["samplesPerChannel"]
    data = dat_samples(recording, obj["channels"], n)
    columns = min(n, COLUMNS)
    edges = [k * n // columns for k in range(columns + 1)]
    lanes = {int(g.get("data-channel")): g for g in find_class(root, "g", "channel")}
    for ch in range(min(obj["channels"], 16)):
        g = lanes.get(ch + 1)
        if g is None:
            failures.append("channel %d has no lane" % (ch + 1))
            continue
        s = data[ch]
        peak = int(np.abs(s).max())
        label = [all_text(t) for t in g.iter(NS + "text") if all_text(t).startswith("±")]
        if label != ["±%d" % peak]:
            failures.append("channel %d: label %r, its largest magnitude is %d" % (ch + 1, label, peak))
        mid = float(g.find(NS + "line").get("y1"))
        envelope = [e for e in g.iter(NS + "path") if e.get("class") == "envelope"]
        points = path_points(envelope[0].get("d")) if envelope else []
        if len(points) != 2 * columns:
            failures.append("channel %d: envelope of %d points, not %d" % (ch + 1, len(points), 2 * columns))
            continue
        scale = LANE_HALF / peak if peak else 0.0
        want = [mid - int(s[edges[k]:edges[k + 1]].max()) * scale for k in range(columns)]
        want += [mid - int(s[edges[k]:edges[k + 1]].min()) * scale for k in reversed(range(columns))]
        wrong = [k for k, ((_, y), w) in enumerate(zip(points, want)) if abs(y - w) > 0.01]
        if wrong:
            k = wrong[0]
            failures.append("channel %d: envelope point %d at y %.2f, its samples put it at %.2f" %
                            (ch + 1, k, points[k][1], want[k]))
        ys = [y for _, y in points]
        if min(ys) < mid - LANE_HALF - 0.01 or max(ys) > mid + LANE_HALF + 0.01:
            failures.append("channel %d: envelope outside its lane (%.2f to %.2f, lane %.2f to %.2f)" %
                            (ch + 1, min(ys), max(ys), mid - LANE_HALF, mid + LANE_HALF))
        if peak and abs(max(abs(y - mid) for y in ys) - LANE_HALF) > 0.01:
            failures.append("channel %d: the peak is not on the lane's edge" % (ch + 1))
    for g in find_class(root, "g", "state"):
        s = np.abs(data[int(g.get("data-channel")) - 1])
        t = (2 * int(s.max())) // 5
        on = [bool((s[edges[k]:edges[k + 1]] > t).any()) for k in range(columns)]
        want, k = [], 0
        while k < columns:
            if not on[k]:
                k += 1
                continue
            first = k
            while k < columns and on[k]:
                k += 1
            want.append((110 + first / columns * COLUMNS, (k - first) / columns * COLUMNS))
        bars = [(float(e.get("x")), float(e.get("width"))) for e in g.iter(NS + "rect")]
        if len(bars) != len(want) or any(abs(a - c) > 0.02 or abs(b - d) > 0.02 for (a, b), (c, d) in zip(bars, want)):
            failures.append("state %s: bars %r, its samples give %r" % (g.get("data-role"), bars[:6], want[:6]))


def write_lanes_recording(folder):
    """8 x 3,000 samples, scale 32.768: channels whose largest magnitude is
    negative (ovz1 0, okno 4), one of zeros (2), one with a sample of
    -32,768 (6), one with samples of exactly two fifths of its peak (ovz4
    1), a reference sine (7)."""
    import numpy as np
    n = 3000
    rng = np.random.default_rng(5)
    data = np.zeros((n, 8), dtype=np.int16)
    t = np.arange(n)
    data[:, 7] = np.where((t >= 900) & (t < 1800), 1000.0, 20.0) * np.sin(2 * np.pi * t / 200.0)
    data[:, 0] = np.where((t >= 1000) & (t < 1300), -600, 0) + rng.integers(0, 4, n)
    data[:, 1] = np.where((t >= 1100) & (t < 1500), 500, 0) + rng.integers(-3, 4, n)
    data[1500:1503, 1] = 503
    data[2600:2650, 1] = 201    # exactly two fifths of the peak (503): no state
    data[:, 3] = np.where((t >= 1200) & (t < 1700), 400, 0) - np.where((t >= 2000) & (t < 2010), 450, 0)
    data[:, 4] = np.where((t >= 950) & (t < 1250), -500, 0) + np.where((t >= 1300) & (t < 1400), 199, 0)
    data[:, 5] = np.where((t >= 1600) & (t < 2100), 300, 0) + rng.integers(-2, 3, n)
    data[:, 6] = rng.integers(-30, 31, n)
    data[2500, 6] = -32768
    path = os.path.join(folder, "lanes.DAT")
    data.tofile(path)
    par = bytearray(250)
    par[0:16] = b"2571090,1618190\0"
    struct.pack_into("<HiIf", par, 48, 8, n, 0, 100.0)
    struct.pack_into("<d", par, 130, 32.768)
    with open(os.path.join(folder, "lanes.par"), "wb") as f:
        f.write(par)
    return path


def check_lanes_recording(tool, _, scratch):
    return check_recording(tool, write_lanes_recording(scratch), scratch)


def check_run_plot(tool, recording, scratch):
    failures = []
    picture = os.path.join(scratch, "run.svg")
    args = ["run", "--speed", "0", "--stages", "1-6", "--recording", recording, "--archive",
            "--save-dir", scratch, "--device", "77", "--json", "--plot", picture]
    code, stdout, err = run(tool, args, scratch)
    if code != 0:
        return ["run --plot: status %d, stderr %r" % (code, err[-500:])]
    obj = json.loads(stdout)
    archive = obj["reportPath"]
    if os.path.dirname(os.path.abspath(archive)) != os.path.abspath(scratch):
        failures.append("the run's report went to %r" % archive)
    again = os.path.join(scratch, "again.svg")
    code, _, err = run(tool, ["plot", archive, "-o", again], scratch)
    with open(picture, "rb") as f, open(again, "rb") as g:
        if code != 0 or f.read() != g.read():
            failures.append("run --plot and plot of its report differ (status %d, %r)" % (code, err))
    root = self_contained(picture, failures)
    if root is not None:
        xpix = tick_scale(root, "x", "x", True, failures)
        ypix = tick_scale(root, "y", "y", True, failures)
        rows = [(r["frequency"], [None if r[k] == 0 else int(r[k]) / 1000.0
                                  for k in ("trip3IoPos", "trip3IoNeg", "trip3UoPos", "trip3UoNeg")])
                for r in obj["records"] if r["kind"] == 1]
        runs = find_class(root, "g", "run")
        if len(runs) != 1 or not rows:
            failures.append("%d runs drawn, %d characteristic records" % (len(runs), len(rows)))
        else:
            check_run(runs[0], rows, xpix, ypix, "run", failures)
        title = all_text(find_class(root, "text", "title")[0])
        if "№ 77" not in title:
            failures.append("title %r" % title)

    unwritable = os.path.join(scratch, "no-such-folder", "run.svg")
    code, stdout, err = run(tool, args[:-1] + [unwritable], scratch)
    if code != 2 or stdout or err != "telvbench run: --plot '%s': its folder '%s' cannot be written (No such file " \
            "or directory)\n" % (unwritable, os.path.dirname(unwritable)):
        failures.append("a picture in a missing folder: status %d, stderr %r" % (code, err[-300:]))
    code, _, err = run(tool, args[:-1], scratch)
    if code != 2 or "--plot" not in err:
        failures.append("--plot without its file: status %d, stderr %r" % (code, err[-300:]))
    return failures


def check_large(tool, _, scratch):
    """8 x 600,000 samples at a step of 100 us (60 s)."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
    from large_recording import write_recording
    return check_recording(tool, write_recording(scratch, "large", 600000, 100.0), scratch)


def main():
    mode, tool, path, scratch = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    checks = {"characteristic": check_characteristic, "archive": check_archive,
              "refusals": check_refusals, "recording": check_recording,
              "run": check_run_plot, "large": check_large, "lanes": check_lanes_recording}
    failures = checks[mode](tool, path, scratch)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
