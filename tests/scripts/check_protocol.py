#!/usr/bin/python3
"""check_protocol.py: the printable protocol of `telvbench protocol` and
`run --protocol`, as a person gets it from a browser.

    check_protocol.py print TELVBENCH SOURCE_DIR SCRATCH_DIR
        A whole run of stages 1 to 6 on the simulated bench with --nominal,
        --protocol and --plot (clock pinned, a profile of its own; the
        nominal file puts one cell out of band, which the picture marks). Headless Chromium prints the
        protocol to PDF; poppler-utils check that it is at most two A4
        pages and that its text holds the verdict, the unit's number and
        every value of the report, and that its header names the
        calibration, the amplifier, the recording and the nominal file's
        band; the protocol of the archived run without a nominal prints on
        one A4 sheet, its header saying "не записано" for what a report
        does not hold; and each of the three outcomes (ГОДЕН, НЕ ГОДЕН,
        ПРОВЕРКА НЕПОЛНАЯ) prints its conclusion in its words and its own
        colour, a simulated run's conclusion and badge with "(симуляция)". Page 1 is kept as protocol-page1.png in SCRATCH_DIR.
    check_protocol.py pages TELVBENCH SOURCE_DIR SCRATCH_DIR
        The page without a browser: self-contained UTF-8 HTML (meta
        charset, no script, nothing referred to outside), A4 portrait,
        one page per run of an archive with page breaks and --last, the
        verdict and the signs of the cells, the counts line (out of band
        apart from not measured), the sign of a deviation below its
        nominal in the thresholds' and times' tables, a clean print without
        --nominal, the refusals (status 2, nothing written) and a page
        that cannot be written (status 1).

The report is read here on its own (code page 1251, CR LF), not through the
tool.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import check_support
from check_support import CLOCK
UNIT = "4711"
PASS_SIGN, FAIL_SIGN = "\u2714", "\u2718"


def fail_all(failures):
    for line in failures:
        print(line)
    return 1 if failures else 0


def environment(scratch):
    return check_support.environment(scratch, TELVBENCH_SIM_SPEED="0")


def run(tool, args, scratch, timeout=180, cwd=None):
    p = subprocess.run([tool] + args, env=environment(scratch), capture_output=True, timeout=timeout, cwd=cwd)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def report_values(path):
    """Every value the report prints: section 1 and 2 volt cells and the
    eleven timing cells, as texts, dashes left out."""
    with open(path, "rb") as f:
        text = f.read().decode("cp1251")
    values = []
    for line in text.split("\r\n"):
        m = re.match(r"^\d+ Гц  (?:  )?((?:\t(?:-----|-?\d+\.\d{3}))+)$", line)
        if m:
            values += [c for c in m.group(1).split("\t")[1:] if c != "-----"]
        values += re.findall(r"(?<![\d.])-?\d+\.\d{6}(?=  )", line)
    return values


def self_contained(html, failures, where):
    """The page's rules for a file that prints anywhere."""
    try:
        text = html.decode("utf-8")
    except UnicodeDecodeError as e:
        failures.append("%s is not UTF-8: %s" % (where, e))
        return ""
    low = text.lower()
    if not low.startswith("<!doctype html>"):
        failures.append("%s does not start with <!DOCTYPE html>" % where)
    if '<meta charset="utf-8">' not in low:
        failures.append("%s has no meta charset utf-8" % where)
    for bad in ("<script", "javascript:", "@import", "url(", "<link", "<iframe", "<img", "<object", "@font-face"):
        if bad in low:
            failures.append("%s holds %r" % (where, bad))
    for m in re.finditer(r"\b(?:href|src|xlink:href)\s*=", low):
        failures.append("%s refers outside: %r" % (where, low[m.start():m.start() + 60]))
    if "@page { size: a4 portrait; margin: 15mm; }" not in low:
        failures.append("%s has no A4 portrait @page rule" % where)
    if "break-inside: avoid" not in low:
        failures.append("%s keeps no row group together (break-inside: avoid)" % where)
    return text


def write_inputs(scratch, source):
    """The profile of the test's unit; returns the nominal file: the
    simulated unit's own values with one cell out of band (150 Hz 3Uo-,
    24.100 against 20.000 +-5%)."""
    with open(os.path.join(scratch, "profile.ini"), "wb") as f:
        f.write(("[telv]\r\nTelvNum=%s\r\n" % UNIT).encode("ascii"))
    return os.path.join(source, "tests", "fixtures", "protocol", "telv-2m.ini")


def chromium_print(html, pdf, scratch):
    """Prints html to pdf with headless Chromium; returns a failure or None."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        return "chromium is missing (scripts/setup-debian.sh installs it)"
    profile = tempfile.mkdtemp(prefix="chromium-", dir=scratch)
    args = [browser, "--headless", "--disable-gpu", "--no-pdf-header-footer", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
            "--print-to-pdf=" + pdf, "file://" + os.path.abspath(html)]
    if os.geteuid() == 0:
        args.insert(2, "--no-sandbox")
    p = subprocess.run(args, capture_output=True, timeout=180)
    shutil.rmtree(profile, ignore_errors=True)
    if p.returncode != 0 or not os.path.exists(pdf):
        return "chromium: status %d, %r" % (p.returncode, p.stderr[-400:])
    return None


def beyond_margins(pdf):
    """The words of the PDF that stand outside the page's 15 mm margins
    (clipped by the printer, or cut off at the sheet's edge)."""
    out = []
    for m in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>',
                         tool_output(["pdftotext", "-bbox", pdf, "-"]), re.S):
        width, height = float(m.group(1)), float(m.group(2))
        margin = 15 * 72 / 25.4 - 1
        for w in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                             m.group(3)):
            x0, y0, x1, y1 = map(float, w.groups()[:4])
            if x0 < margin or y0 < margin or x1 > width - margin or y1 > height - margin:
                out.append(w.group(5))
    return out


def tool_output(args):
    p = subprocess.run(args, capture_output=True, timeout=60)
    if p.returncode != 0:
        raise RuntimeError("%s: status %d, %r" % (args[0], p.returncode, p.stderr[-300:]))
    return p.stdout.decode("utf-8", "replace")


FOLDERS = 4   # of the recording's path in check_print: two lines of the page


def check_print(tool, source, scratch):
    failures = []
    for program in ("pdfinfo", "pdftotext", "pdftoppm"):
        if not shutil.which(program):
            return ["%s is missing (poppler-utils, scripts/setup-debian.sh)" % program]
    nominal = write_inputs(scratch, source)
    html = os.path.join(scratch, "protocol.html")
    # The recording in a deep folder, named from the scratch folder so that
    # the page does not hold the checkout's path: its path wraps on the
    # page between its folders, and each name stays whole.
    folders = ["recordings-of-the-bench-%02d" % k for k in range(FOLDERS)]
    recording = os.path.join(*folders, "telv_ovz.783")
    os.makedirs(os.path.join(scratch, *folders), exist_ok=True)
    shutil.copy(os.path.join(source, "samples", "telv_ovz.783"), os.path.join(scratch, recording))
    code, stdout, err = run(tool, ["run", "--stages", "1-6", "--recording", recording,
                                   "--speed", "0", "--archive", "--save-dir", scratch, "--nominal", nominal,
                                   "--protocol", html, "--plot", os.path.join(scratch, "run.svg")], scratch,
                            cwd=scratch)
    if code != 3:
        failures.append("run with one cell out of band: status %d, not 3; stderr %r" % (code, err[-400:]))
    if not os.path.exists(html):
        return failures + ["run --protocol wrote no %s" % html]
    archive = [n for n in os.listdir(scratch) if n.lower().endswith(".txt")]
    if len(archive) != 1:
        return failures + ["the run's archive: %r" % archive]
    values = report_values(os.path.join(scratch, archive[0]))
    if len(values) < 50:
        failures.append("the report holds only %d values" % len(values))
    with open(html, "rb") as f:
        self_contained(f.read(), failures, html)
    # The run's picture has the bands and marks its one cell out of band.
    with open(os.path.join(scratch, "run.svg"), encoding="utf-8") as f:
        svg = f.read()
    marks = re.findall(r'<g class="out-of-band" data-run="1" data-frequency="(\d+)" data-output="([^"]+)"', svg)
    if svg.count('class="band"') < 4 or marks != [("150", "3Uo-")]:
        failures.append("run --nominal --plot: %d bands, marks %r" % (svg.count('class="band"'), marks))

    pdf = os.path.join(scratch, "protocol.pdf")
    problem = chromium_print(html, pdf, scratch)
    if problem:
        return failures + [problem]
    info = tool_output(["pdfinfo", pdf])
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
    if not 1 <= pages <= 2:
        failures.append("the protocol prints on %d pages, not 1 or 2" % pages)
    if not size or abs(float(size.group(1)) - 595) > 1.5 or abs(float(size.group(2)) - 842) > 1.5:
        failures.append("the page is %r, not A4 (595 x 842 pt)" % (size.group(0) if size else info))
    outside = beyond_margins(pdf)
    if outside:
        failures.append("words beyond the page's margins: %r" % outside)
    text = tool_output(["pdftotext", "-layout", pdf, "-"])
    words = re.findall(r"\S+", text)
    if "НЕ ГОДЕН" not in text:
        failures.append("the printed page does not say НЕ ГОДЕН")
    if re.search(r"(?<!НЕ )ГОДЕН", text):
        failures.append("the printed page also says ГОДЕН")
    if UNIT not in words:
        failures.append("the printed page lacks the unit's number %s" % UNIT)
    for value in sorted(set(values)):
        # A value the report prints n times is on the page at least n times.
        want = values.count(value)
        got = sum(1 for w in words if w.strip(PASS_SIGN + FAIL_SIGN) == value)
        if got < want:
            failures.append("the report's value %s is printed %d times, the report has it %d times" % (value, got, want))
    if text.count(FAIL_SIGN) < 2:  # the cell and the verdict
        failures.append("the printed page has %d %s signs" % (text.count(FAIL_SIGN), FAIL_SIGN))
    for needle in ("ТЕЛВ-2М", "Оператор", "Контролёр", "0.9.22.0", "22.12.2026", "10:15:30"):
        if needle not in text:
            failures.append("the printed page lacks %r" % needle)
    # The header names what the run used: the calibration, the amplifier,
    # the recording of the timing stage, the nominal file's type and band.
    header = text[:text.find("1. ")]
    for needle in ("Ue = 16384, Ue50 = 16384, Uu50 = 16384", "не включён", "telv_ovz.783",
                   "±10 % или ±0.050 В") + tuple(folders):
        if needle not in header:
            failures.append("the printed page's header lacks %r" % needle)
    failures += check_clean_print(tool, os.path.join(scratch, archive[0]), scratch)
    failures += check_outcome_prints(tool, os.path.join(scratch, archive[0]), nominal, scratch)
    subprocess.run(["pdftoppm", "-png", "-r", "80", "-f", "1", "-l", "1", pdf, os.path.join(scratch, "protocol-page1")],
                   check=True, timeout=60)
    pngs = [n for n in os.listdir(scratch) if n.startswith("protocol-page1") and n.endswith(".png")]
    if not pngs:
        failures.append("pdftoppm made no picture of page 1")
    else:
        os.replace(os.path.join(scratch, pngs[0]), os.path.join(scratch, "protocol-page1.png"))
    return failures


# The conclusion's colour on the printed page, as a person sees it.
OUTCOME_COLOURS = {"pass": (0x00, 0x5a, 0x00), "fail": (0xb0, 0x00, 0x00), "incomplete": (0xb3, 0x6b, 0x00)}


def conclusion_colour(pdf, scratch):
    """The outcome whose colour the line "Заключение: ..." is printed in
    (the most frequent of the three verdict colours among its pixels), or
    None when the line is not found."""
    import numpy
    pages = re.findall(r'<page width="[\d.]+" height="[\d.]+">(.*?)</page>',
                       tool_output(["pdftotext", "-bbox", pdf, "-"]), re.S)
    for number, page in enumerate(pages, 1):
        word = re.search(r'<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">Заключение:</word>',
                         page)
        if word:
            break
    else:
        return None
    dpi = 100
    base = os.path.join(scratch, "conclusion")
    subprocess.run(["pdftoppm", "-r", str(dpi), "-f", str(number), "-l", str(number), "-singlefile", pdf, base],
                   check=True, timeout=60)
    with open(base + ".ppm", "rb") as f:
        data = f.read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    w, h = int(header.group(1)), int(header.group(2))
    image = numpy.frombuffer(data[header.end():header.end() + w * h * 3], dtype=numpy.uint8).reshape(h, w, 3)
    y0, y1 = (int(float(word.group(k)) * dpi / 72) for k in (1, 2))
    band = image[max(0, y0 - 2):y1 + 2].reshape(-1, 3).astype(int)
    counts = {name: int((numpy.abs(band - numpy.array(rgb)).max(axis=1) < 40).sum())
              for name, rgb in OUTCOME_COLOURS.items()}
    best = max(counts, key=counts.get)
    return best if counts[best] > 50 else None


def check_outcome_prints(tool, archive, fail_nominal, scratch):
    """Each of the three outcomes printed as intended: the run against its
    own medians (ГОДЕН, green), against the type's file with one cell out of
    band (НЕ ГОДЕН, red), and a run of stage 1 alone against its own
    medians (ПРОВЕРКА НЕПОЛНАЯ, amber, with what was not measured); each
    in large type, the exit status by the verdict."""
    failures = []
    own = os.path.join(scratch, "own.ini")
    code, _, err = run(tool, ["nominal", archive, "--tolerance", "10%", "-o", own], scratch)
    if code != 0:
        return ["nominal of the run's archive: status %d, %r" % (code, err)]
    partial = os.path.join(scratch, "stage1.txt")
    code, _, err = run(tool, ["run", "--stages", "1", "--speed", "0", "--report", partial], scratch)
    if code != 0:
        return ["run --stages 1: status %d, %r" % (code, err[-300:])]
    for outcome, report, nominal, status, words in (
            ("pass", archive, own, 0, "Заключение: ГОДЕН (симуляция)"),
            ("fail", archive, fail_nominal, 3, "Заключение: НЕ ГОДЕН (симуляция)"),
            ("incomplete", partial, own, 4, "Заключение: ПРОВЕРКА НЕПОЛНАЯ (симуляция)")):
        html, pdf = os.path.join(scratch, outcome + ".html"), os.path.join(scratch, outcome + ".pdf")
        code, _, err = run(tool, ["protocol", report, "--nominal", nominal, "-o", html], scratch)
        if code != status:
            failures.append("%s: protocol status %d, not %d, %r" % (outcome, code, status, err[-300:]))
            continue
        problem = chromium_print(html, pdf, scratch)
        if problem:
            return failures + [problem]
        text = re.sub(r"\s+", " ", tool_output(["pdftotext", pdf, "-"]))
        if words not in text:
            failures.append("%s: the printed protocol does not say %r" % (outcome, words))
        for other in ("Заключение: ГОДЕН", "Заключение: НЕ ГОДЕН", "Заключение: ПРОВЕРКА НЕПОЛНАЯ"):
            if not words.startswith(other + " ") and other in text:
                failures.append("%s: the printed protocol also says %r" % (outcome, other))
        # The badge beside the title says it too, not only the stamp above:
        # read in the page's layout, where the badge's lines stand above the
        # first table's (the plain text's order follows the page's blocks).
        layout = re.sub(r"\s+", " ", tool_output(["pdftotext", "-layout", pdf, "-"]))
        badge = layout[:layout.find("Заводской номер")]
        if "(симуляция)" not in badge:
            failures.append("%s: the badge of a simulated run lacks (симуляция): %r" % (outcome, badge))
        if outcome == "incomplete" and "Не проверено" not in text:
            failures.append("incomplete: the printed protocol does not list what was not measured")
        colour = conclusion_colour(pdf, scratch)
        if colour != outcome:
            failures.append("%s: the conclusion is printed in the colour of %s" % (outcome, colour))
    return failures


def check_clean_print(tool, archive, scratch):
    """The archived run's protocol without a nominal: one A4 sheet, its
    header saying what the report does not hold, and every value."""
    failures = []
    html, pdf = os.path.join(scratch, "clean.html"), os.path.join(scratch, "clean.pdf")
    code, _, err = run(tool, ["protocol", archive, "-o", html], scratch)
    if code != 0:
        return ["protocol of the run's archive: status %d, %r" % (code, err)]
    problem = chromium_print(html, pdf, scratch)
    if problem:
        return [problem]
    pages = int(re.search(r"^Pages:\s+(\d+)", tool_output(["pdfinfo", pdf]), re.M).group(1))
    if pages != 1:
        failures.append("the protocol of one run without a nominal prints on %d pages, not 1" % pages)
    if beyond_margins(pdf):
        failures.append("the clean print has words beyond the margins: %r" % beyond_margins(pdf))
    text = tool_output(["pdftotext", "-layout", pdf, "-"])
    header = text[:text.find("1. ")]
    if header.count("не записано") != 2 or "telv_ovz.783" not in header or "Ue = " in header:
        failures.append("the archived run's header: %r" % header)
    words = [w.strip(PASS_SIGN + FAIL_SIGN) for w in re.findall(r"\S+", text)]
    values = report_values(archive)
    missing = sorted(v for v in set(values) if words.count(v) < values.count(v))
    if missing:
        failures.append("the clean print lacks the report's values %r" % missing)
    if "Оператор" not in text or "Отчёт:" not in text:
        failures.append("the clean print lacks its signature lines or its footer")
    return failures


def check_pages(tool, source, scratch):
    failures = []
    nominal = write_inputs(scratch, source)
    archive = os.path.join(source, "tests", "fixtures", "report", "archive_three_runs.txt")
    out = os.path.join(scratch, "archive.html")

    # A clean print of an archive: one page per run, no verdict.
    code, stdout, err = run(tool, ["protocol", archive, "-o", out], scratch)
    if code != 0 or stdout or err:
        return ["protocol of the archive: status %d, %r %r" % (code, stdout, err)]
    with open(out, "rb") as f:
        text = self_contained(f.read(), failures, out)
    pages = re.findall(r'<section class="page"', text)
    if len(pages) != 3:
        failures.append("%d pages for an archive of three runs" % len(pages))
    if "break-after: page" not in text:
        failures.append("the pages are not broken apart (break-after: page)")
    if "ГОДЕН" in text or PASS_SIGN in text or FAIL_SIGN in text:
        failures.append("a protocol without --nominal gives a verdict")
    if text.count("<svg") != 3 or 'width="180.00mm"' not in text:
        failures.append("%d inline pictures, not 3 (width in mm)" % text.count("<svg"))
    for date in ("12.01.2024", "05.02.2024"):
        if date not in text:
            failures.append("the archive's page of %s is missing" % date)
    # Each page's header names its run's recording, or that the timing
    # stage did not run; the calibration and the amplifier are not in a
    # report.
    recordings = [re.sub(r"<wbr>|</?span[^>]*>", "", r) for r in
                  re.findall(r"<td>Запись этапа времени</td><td>((?:[^<]|<wbr>|</?span[^>]*>)*)</td>", text)]
    none = "нет (этап времени работы не выполнялся)"
    if recordings != [none, "D:\\Records\\telv_ovz.DAT", none]:
        failures.append("the pages' recordings: %r" % recordings)
    if text.count("<td>не записано (") != 2 * 3:
        failures.append("%d facts not recorded on three pages, not 6" % text.count("<td>не записано ("))

    # --last 1 keeps the latest run's page.
    code, _, err = run(tool, ["protocol", archive, "--last", "1", "-o", out], scratch)
    with open(out, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    if code != 0 or len(re.findall(r'<section class="page"', text)) != 1 or "12.01.2024" in text:
        failures.append("--last 1: status %d, %d pages" % (code, len(re.findall(r'<section class="page"', text))))

    # The full report against nominals of its own: the verdict, and a sign
    # in every assessed cell (and in both verdicts), the cross only where a
    # cell fails (in its table cell and on its picture).
    full = os.path.join(source, "tests", "fixtures", "report", "full_report.txt")
    own = os.path.join(scratch, "own.ini")
    for cells, verdict, passes, fails in (("7.000 none 7.150 7.300", "ГОДЕН", 8 + 2, 0),
                                          ("7.000 none 7.150 7.400±0.05", "НЕ ГОДЕН", 7, 1 + 2 + 1)):
        with open(own, "wb") as f:
            f.write(("[characteristic]\n50 = %s\n1000 = 0.050 none 3.000 2.950\n10000 = - - - -\n" % cells)
                    .encode("utf-8"))
        code, _, err = run(tool, ["protocol", full, "--nominal", own, "-o", out], scratch)
        if code != (0 if verdict == "ГОДЕН" else 3):
            failures.append("protocol --nominal of the full report (%s): status %d, %r" % (verdict, code, err))
            continue
        with open(out, "rb") as f:
            text = self_contained(f.read(), failures, out)
        said = re.findall(r"(НЕ ГОДЕН|ГОДЕН)", text)
        if not said or set(said) != {verdict}:
            failures.append("%s: the page says %r, not %s" % (cells, sorted(set(said)), verdict))
        if "симуляц" in text.lower():
            failures.append("%s: the page of a real bench's report says симуляция" % cells)
        if (text.count(PASS_SIGN), text.count(FAIL_SIGN)) != (passes, fails):
            failures.append("%s: %d %s and %d %s, not %d and %d" % (cells, text.count(PASS_SIGN), PASS_SIGN,
                                                                   text.count(FAIL_SIGN), FAIL_SIGN, passes, fails))
        if 'class="band"' not in text:
            failures.append("the protocol's picture has no band")

    # The counts line tells cells out of band from cells not measured (the
    # report has no 2000 Hz row), and a value below its nominal has its
    # minus sign in the tables of thresholds and times.
    with open(own, "wb") as f:
        f.write(("[characteristic]\n50 = 7.000 none 7.150 7.400±0.05\n2000 = 1 1 1 1\n"
                 "[threshold]\n12-50 = 12.500\n6-50 = 5.500\n[timing]\nOVZ1 = 0.900000\nOVZ31 = 4.000000\n")
                .encode("utf-8"))
    two = os.path.join(scratch, "two-thresholds.txt")
    with open(full, "rb") as f:
        report = f.read()
    with open(two, "wb") as f:  # section 2 of two rows: 12-50 and 6-50
        f.write(report.replace("50 Гц    \t-----\r\n".encode("cp1251"), b"", 1))
    code, _, err = run(tool, ["protocol", two, "--nominal", own, "-o", out], scratch)
    with open(out, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    counts = re.findall(r'<p class="counts">([^<]*)</p>', text)
    want = "Проверено значений: 8; вне допуска: 1; не измерено: 4."
    if code != 3 or counts != [want]:
        failures.append("the counts line %r, not %r (status %d, %r)" % (counts, want, code, err))
    rows = {m.group(1): m.group(2) for m in re.finditer(r'<tr><td class="name">([^<]*)</td>(.*?)</tr>', text)}
    for row, deviation in (("12-50 (50 Гц)", "-4.01"), ("6-50 (50 Гц)", "+4.38"), ("OVZ1", "-7.50"),
                           ("OVZ31", "+2.77")):
        cells = re.findall(r'<td class="norm">([^<]*)</td>', rows.get(row, ""))
        if not cells or cells[-1] != deviation:
            failures.append("the row %s: deviation %r, not %s" % (row, cells[-1:] , deviation))

    # One-sided fields print with their sign: at most "≤ 13.000", at least
    # "≥ 2.500", in the norm of section 1 and in the tables of times.
    with open(own, "wb") as f:
        f.write(("[characteristic]\n50 = <=13.000 - - -\n1000 = - - >=2.500 -\n"
                 "[timing]\nOVZ1 = <=0.900000\nOVZ31 = >=4.000000\n").encode("utf-8"))
    code, _, err = run(tool, ["protocol", full, "--nominal", own, "-o", out], scratch)
    with open(out, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    rows = {}
    for m in re.finditer(r'<tr><td class="name">([^<]*)</td>(.*?)</tr>', text):
        rows.setdefault(m.group(1), m.group(2))  # section 1's row before section 2's of that name
    norms = lambda row: re.findall(r'<td class="norm">(.*?)</td>', rows.get(row, ""))
    for row, want in (("50 Гц", ["≤ 13.000<small>≤ 13.000</small>", "—", "—", "—"]),
                      ("1000 Гц", ["—", "—", "≥ 2.500<small>≥ 2.500</small>", "—"]),
                      ("OVZ1", ["≤ 0.900000", "—", "0.900000", "—"]),
                      ("OVZ31", ["≥ 4.000000", "4.000000", "—", "—"])):
        if code != 0 or norms(row) != want:
            failures.append("one-sided fields: the row %s prints %r, not %r (status %d, %r)" %
                            (row, norms(row), want, code, err))

    # Refusals: nothing written, status 2.
    junk = os.path.join(scratch, "junk.txt")
    with open(junk, "wb") as f:
        f.write(b"no report\r\n")
    bad_nominal = os.path.join(scratch, "bad.ini")
    with open(bad_nominal, "wb") as f:
        f.write(b"[characteristic]\n50 = twelve\n")
    refused = os.path.join(scratch, "refused.html")
    fifo = os.path.join(scratch, "fifo")
    os.mkfifo(fifo)
    for args in (["protocol", fifo, "-o", refused], ["protocol", scratch, "-o", refused],
                 ["protocol", full, "--nominal", fifo, "-o", refused],
                 ["protocol", junk, "-o", refused], ["protocol", full, "--nominal", bad_nominal, "-o", refused],
                 ["protocol", full], ["protocol", "-o", refused], ["protocol", full, "--last", "0", "-o", refused],
                 ["protocol", full, "--bogus", "-o", refused]):
        code, _, err = run(tool, args, scratch)
        if code != 2 or not err or os.path.exists(refused) or os.path.exists(refused + ".tmp"):
            failures.append("%r: status %d, stderr %r, file left %r" % (args[1:], code, err, os.path.exists(refused)))
    unwritable = os.path.join(scratch, "no-such-folder", "protocol.html")
    code, _, err = run(tool, ["protocol", full, "-o", unwritable], scratch)
    if code != 1 or "cannot write" not in err:
        failures.append("an unwritable protocol: status %d, stderr %r" % (code, err))
    return failures


def main():
    mode, tool, source, scratch = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    return fail_all({"print": check_print, "pages": check_pages}[mode](tool, source, scratch))


if __name__ == "__main__":
    sys.exit(main())
