#!/usr/bin/python3
"""check_protocol.py: the printable protocol of `telvbench protocol` and
`run --protocol`, as a person gets it from a browser.

    check_protocol.py print TELVBENCH SOURCE_DIR SCRATCH_DIR
        A whole run of stages 1 to 6 on the simulated bench with --nominal,
        --protocol and --plot (clock pinned, a profile of its own; the
        nominal file puts one cell out of band, which the picture marks). Headless Chromium prints the
        protocol to PDF; poppler-utils check that it is at most two A4
        pages and that its text holds the verdict, the unit's number and
        every value of the report. Page 1 is kept as protocol-page1.png
        in SCRATCH_DIR.
    check_protocol.py pages TELVBENCH SOURCE_DIR SCRATCH_DIR
        The page without a browser: self-contained UTF-8 HTML (meta
        charset, no script, nothing referred to outside), A4 portrait,
        one page per run of an archive with page breaks and --last, the
        verdict and the signs of the cells, a clean print without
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

CLOCK = "2026-12-22 10:15:30"
UNIT = "4711"
PASS_SIGN, FAIL_SIGN = "\u2714", "\u2718"


def fail_all(failures):
    for line in failures:
        print(line)
    return 1 if failures else 0


def environment(scratch):
    env = dict(os.environ)
    env["TELVBENCH_PROFILE"] = os.path.join(scratch, "profile.ini")
    env["TELVBENCH_SIM_CLOCK"] = CLOCK
    env["TELVBENCH_SIM_SPEED"] = "0"
    env["LANG"] = "ru_RU.UTF-8"
    env.pop("LC_ALL", None)
    return env


def run(tool, args, scratch, timeout=180):
    p = subprocess.run([tool] + args, env=environment(scratch), capture_output=True, timeout=timeout)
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


def tool_output(args):
    p = subprocess.run(args, capture_output=True, timeout=60)
    if p.returncode != 0:
        raise RuntimeError("%s: status %d, %r" % (args[0], p.returncode, p.stderr[-300:]))
    return p.stdout.decode("utf-8", "replace")


def check_print(tool, source, scratch):
    failures = []
    for program in ("pdfinfo", "pdftotext", "pdftoppm"):
        if not shutil.which(program):
            return ["%s is missing (poppler-utils, scripts/setup-debian.sh)" % program]
    nominal = write_inputs(scratch, source)
    html = os.path.join(scratch, "protocol.html")
    code, stdout, err = run(tool, ["run", "--stages", "1-6", "--recording", os.path.join(source, "samples", "telv_ovz.783"),
                                   "--speed", "0", "--archive", "--save-dir", scratch, "--nominal", nominal,
                                   "--protocol", html, "--plot", os.path.join(scratch, "run.svg")], scratch)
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
    subprocess.run(["pdftoppm", "-png", "-r", "80", "-f", "1", "-l", "1", pdf, os.path.join(scratch, "protocol-page1")],
                   check=True, timeout=60)
    pngs = [n for n in os.listdir(scratch) if n.startswith("protocol-page1") and n.endswith(".png")]
    if not pngs:
        failures.append("pdftoppm made no picture of page 1")
    else:
        os.replace(os.path.join(scratch, pngs[0]), os.path.join(scratch, "protocol-page1.png"))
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
        if (text.count(PASS_SIGN), text.count(FAIL_SIGN)) != (passes, fails):
            failures.append("%s: %d %s and %d %s, not %d and %d" % (cells, text.count(PASS_SIGN), PASS_SIGN,
                                                                   text.count(FAIL_SIGN), FAIL_SIGN, passes, fails))
        if 'class="band"' not in text:
            failures.append("the protocol's picture has no band")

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
