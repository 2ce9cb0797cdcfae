#!/usr/bin/python3
"""check_pages.py: the shop's pages of `telvbench pages`, as a person sees
them in a browser.

    check_pages.py browser TELVBENCH SOURCE_DIR SCRATCH_DIR
        Five units' archives (one passes, one fails, one is incomplete, one
        is of the simulated bench, one has markup in its number) and one
        without a nominal file, written as pages and opened in headless
        Chromium, driven through its DevTools protocol on a pipe: the
        index's counts and rows; each outcome's colour read from the
        page's pixels; a word typed into the filter box leaves only the
        matching rows; a click on "Последняя проверка" orders the rows by
        it, a second click the other way; with scripts off every row is
        there; the number with markup shows as its characters; a unit
        page's drift picture loads and its protocol link opens the
        protocol; the drift picture and the protocol are the bytes of
        `plot` and `protocol` of the archive; a unit page prints on whole
        A4 pages with nothing beyond them; the type page's figures.
    check_pages.py incremental TELVBENCH SOURCE_DIR SCRATCH_DIR
        A second writing after a new run of one unit rewrites only that
        unit's page, picture and new protocol, the type page and the
        index (every other file's modification time unchanged); one more
        without a change writes the index alone; a file of the same name
        that the pages did not write is left as it is (status 1, named).
    check_pages.py db TELVBENCH SOURCE_DIR SCRATCH_DIR
        `db pages` of a database that imported the archives (with a bench's
        name): the same drift pictures and protocols, byte for byte, as
        `pages` of the archives, the index's rows with the bench, and a
        second writing that writes the index alone; after a new run a
        writing that reads that unit alone and leaves the folder's bytes
        as a first writing does.
"""

import base64
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

import check_support

TODAY = "2020-02-10"
NOMINAL = """[unit]
type = ТЕЛВ-2М
tolerance = 10%
[characteristic]
50 = 12.250 12.850 11.650 13.450
"""
COLOURS = {"pass": (0x00, 0x5a, 0x00), "fail": (0xb0, 0x00, 0x00), "incomplete": (0xb3, 0x6b, 0x00)}
MARKUP = "<b>77</b>"


def load_large_archive(source):
    sys.path.insert(0, os.path.join(source, "scripts"))
    import large_archive
    return large_archive


def unit_report(la, k, number, kind="pass", day=0):
    """A report of the built-in unit's values (scripts/large_archive.py),
    made to fail (a dash at 50 Hz 3Io+), be incomplete (no 50 Hz row) or be
    of the simulated bench."""
    text = la.report(k + day, 100, number)
    lines = text.split("\r\n")
    if kind == "fail":
        lines = [re.sub(r"^(50 Гц\s+)\S+", r"\1-----", l) for l in lines]
    elif kind == "incomplete":
        lines = [l for l in lines if not l.startswith("50 Гц  ") or "\t" not in l or l.count("\t") < 4]
    elif kind == "simulated":
        lines[0] = lines[0].replace(" --- */", " [симуляция] --- */")
    return "\r\n".join(lines)


def write_archive(path, reports):
    with open(path, "wb") as f:
        for r in reports:
            f.write(r.encode("cp1251"))


def make_inputs(source, scratch):
    la = load_large_archive(source)
    nominal = os.path.join(scratch, "telv-2m.ini")
    with open(nominal, "w", encoding="utf-8") as f:
        f.write(NOMINAL)
    units = [("1001", "pass", 12), ("1002", "fail", 3), ("1003", "incomplete", 6), ("1004", "simulated", 9),
             (MARKUP, "pass", 0)]
    archives = []
    for number, kind, day in units:
        name = "markup.txt" if number == MARKUP else "telv-%s.txt" % number
        path = os.path.join(scratch, name)
        reports = [unit_report(la, k, number, "pass" if k < 2 and kind != "simulated" else kind, day) for k in range(3)]
        write_archive(path, reports)
        archives.append(path)
    bare = os.path.join(scratch, "telv-2000.txt")
    write_archive(bare, [unit_report(la, k, "2000", "pass", 20) for k in range(2)])
    return la, nominal, archives, bare


def pages(tool, scratch, site, nominal, archives, bare=None):
    env = check_support.environment(scratch, TELVBENCH_TODAY=TODAY)
    p = subprocess.run([tool, "pages", "-o", site, "--due", "30"] + ([bare] if bare else []) + ["--nominal", nominal] +
                       archives,
                       env=env, capture_output=True, timeout=300)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


# ---------------------------------------------------------------------------
# Chromium through its DevTools protocol on a pipe (fd 3 in, fd 4 out)
# ---------------------------------------------------------------------------

class Browser:
    def __init__(self, scratch):
        browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if not browser:
            raise RuntimeError("chromium is missing (scripts/setup-debian.sh installs it)")
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=scratch)
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()
        args = [browser, "--headless", "--disable-gpu", "--remote-debugging-pipe", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--hide-scrollbars", "--force-device-scale-factor=1", "--window-size=1200,900",
                "--user-data-dir=" + self.profile, "about:blank"]
        if os.geteuid() == 0:
            args.insert(2, "--no-sandbox")

        def fds():
            # Through copies above 4, so that fds 3 and 4 are inheritable
            # whatever numbers the pipes got.
            a, b = os.dup(to_r), os.dup(from_w)
            os.dup2(a, 3)
            os.dup2(b, 4)
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, preexec_fn=fds, close_fds=False)
        os.close(to_r)
        os.close(from_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def read_message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_r, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_w, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read_message()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url):
        """Navigates and waits for the load event of that navigation."""
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]
        self.call("Page.navigate", {"url": url}, session=True)
        self.wait_load()

    def wait_load(self):
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            self.events.append(self.read_message())
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1},
                      session=True)

    def centre(self, selector):
        return self.evaluate("(function(){var r=document.querySelector(%s).getBoundingClientRect();"
                             "return [r.left+r.width/2, r.top+r.height/2];})()" % json.dumps(selector))

    def close(self):
        try:
            self.call("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def png_pixels(data):
    """The RGB pixels of an 8-bit RGB or RGBA PNG (what Chromium captures)
    as rows of (r, g, b)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        size = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            channels = {2: 3, 6: 4}[body[9]]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + size
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return rows


def cell_colour(browser, selector):
    """The outcome whose colour covers most of the element's pixels."""
    box = browser.evaluate("(function(){var r=document.querySelector(%s).getBoundingClientRect();"
                           "return [r.left, r.top, r.width, r.height];})()" % json.dumps(selector))
    shot = browser.call("Page.captureScreenshot", {"format": "png", "clip": {"x": box[0], "y": box[1],
                        "width": box[2], "height": box[3], "scale": 1}}, session=True)
    pixels = [p for row in png_pixels(base64.b64decode(shot["data"])) for p in row]
    counts = {name: sum(1 for p in pixels if max(abs(p[k] - rgb[k]) for k in range(3)) < 30)
              for name, rgb in COLOURS.items()}
    best = max(counts, key=counts.get)
    return best if counts[best] * 2 > len(pixels) else None


ROWS = "Array.from(document.querySelectorAll('#units tbody tr')).filter(function(r){return !r.hidden})" \
       ".map(function(r){return Array.from(r.cells).map(function(c){return c.textContent})})"


def check_browser(tool, source, scratch):
    failures = []
    la, nominal, archives, bare = make_inputs(source, scratch)
    site = os.path.join(scratch, "site")
    status, out, err = pages(tool, scratch, site, nominal, archives, bare)
    if status != 0:
        return ["pages: status %d, %s %s" % (status, out, err)]
    browser = Browser(scratch)
    try:
        index = "file://" + os.path.abspath(os.path.join(site, "index.html"))
        browser.open(index)
        counts = browser.evaluate("document.querySelector('p.counts').textContent")
        for want in ("Блоков: 6", "Проверок: 17", "НЕ ГОДЕН: 1", "Просрочено: 3"):
            if want not in counts:
                failures.append("index: the counts %r lack %r" % (counts, want))
        rows = browser.evaluate(ROWS)
        want_rows = [
            ["—", "2000", "2", "22.01.2020 09:00:21", "—", "не оценено", "до 21.02.2020"],
            ["ТЕЛВ-2М", "1001", "3", "15.01.2020 09:00:14", "—", "ГОДЕН", "до 14.02.2020"],
            ["ТЕЛВ-2М", "1002", "3", "06.01.2020 09:00:05", "—", "НЕ ГОДЕН", "просрочена с 05.02.2020"],
            ["ТЕЛВ-2М", "1003", "3", "09.01.2020 09:00:08", "—", "ПРОВЕРКА НЕПОЛНАЯ", "просрочена с 08.02.2020"],
            ["ТЕЛВ-2М", "1004", "3", "12.01.2020 09:00:11", "—", "ГОДЕН (симуляция)", "до 11.02.2020"],
            ["ТЕЛВ-2М", MARKUP, "3", "03.01.2020 09:00:02", "—", "ГОДЕН", "просрочена с 02.02.2020"],
        ]
        if rows != want_rows:
            failures.append("index rows: %r, not %r" % (rows, want_rows))
        for k, want in enumerate(("pass", "fail", "incomplete", "pass", "pass")):
            got = cell_colour(browser, "#units tbody tr:nth-child(%d) td:nth-child(6)" % (k + 2))
            if got != want:
                failures.append("index row %d: the outcome's pixels are %s, not %s" % (k + 1, got, want))
        if browser.evaluate("document.scripts.length") != 1 or \
                browser.evaluate("document.querySelectorAll('#units b').length") != 0:
            failures.append("index: the number %r is markup, not text" % MARKUP)
        # The filter: typed into the box.
        x, y = browser.centre("#filter")
        browser.click(x, y)
        browser.call("Input.insertText", {"text": "1002"}, session=True)
        got = [r[1] for r in browser.evaluate(ROWS)]
        if got != ["1002"]:
            failures.append("filter 1002: rows %r" % got)
        browser.call("Input.insertText", {"text": " неполная"}, session=True)
        if browser.evaluate(ROWS) != []:
            failures.append("filter '1002 неполная': rows left %r" % browser.evaluate(ROWS))
        browser.evaluate("document.getElementById('filter').select()")
        browser.call("Input.insertText", {"text": "годен"}, session=True)
        got = [r[1] for r in browser.evaluate(ROWS)]
        if got != ["1001", "1002", "1004", MARKUP]:
            failures.append("filter 'годен': rows %r" % got)
        browser.evaluate("document.getElementById('filter').select()")
        browser.call("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Backspace", "code": "Backspace",
                                                "windowsVirtualKeyCode": 8}, session=True)
        browser.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": "Backspace", "code": "Backspace",
                                                "windowsVirtualKeyCode": 8}, session=True)
        if len(browser.evaluate(ROWS)) != 6:
            failures.append("filter emptied: %d rows" % len(browser.evaluate(ROWS)))
        # The sort: a click on the last test's heading, then another.
        x, y = browser.centre("#units thead th:nth-child(4)")
        by_date = sorted(want_rows, key=lambda r: r[3][6:10] + r[3][3:5] + r[3][0:2])
        browser.click(x, y)
        got = [r[1] for r in browser.evaluate(ROWS)]
        if got != [r[1] for r in by_date]:
            failures.append("sort by the last test: %r" % got)
        browser.click(x, y)
        got = [r[1] for r in browser.evaluate(ROWS)]
        if got != [r[1] for r in reversed(by_date)]:
            failures.append("sort by the last test, again: %r" % got)
        # With scripts off: the table whole, no filter box shown.
        browser.call("Emulation.setScriptExecutionDisabled", {"value": True}, session=True)
        browser.open(index)
        got = browser.evaluate("Array.from(document.querySelectorAll('#units tbody tr')).map(function(r){"
                               "return Array.from(r.cells).map(function(c){return c.textContent})})")
        shown = browser.evaluate("document.getElementById('filter').offsetParent !== null")
        if got != want_rows or shown:
            failures.append("scripts off: rows %r, the filter box shown %r" % (got, shown))
        browser.call("Emulation.setScriptExecutionDisabled", {"value": False}, session=True)
        # The unit page with markup in its number.
        browser.open(index)
        href = browser.evaluate("document.querySelectorAll('#units tbody tr')[5].cells[1].firstChild"
                                ".getAttribute('href')")
        browser.open("file://" + os.path.abspath(os.path.join(site, href)))
        if browser.evaluate("document.querySelector('h1').textContent") != "ТЕЛВ № " + MARKUP or \
                browser.evaluate("document.querySelectorAll('h1 b').length") != 0:
            failures.append("%s: the number does not show as text" % href)
        # The failed unit's page: newest first, its cells, its picture, its protocol.
        unit = "file://" + os.path.abspath(os.path.join(site, "unit-1002.html"))
        browser.open(unit)
        runs = browser.evaluate("Array.from(document.querySelectorAll('#runs tbody tr')).map(function(r){"
                                "return [r.cells[0].textContent, r.cells[4].textContent, r.cells[5].textContent]})")
        if [r[0] for r in runs] != ["06.01.2020", "05.01.2020", "04.01.2020"] or runs[0][1] != "НЕ ГОДЕН" or \
                "50 Гц 3Io+" not in runs[0][2] or "не сработал" not in runs[0][2] or runs[1][1] != "ГОДЕН":
            failures.append("unit-1002.html: runs %r" % runs)
        if not browser.evaluate("document.querySelector('img.drift').complete && "
                                "document.querySelector('img.drift').naturalWidth === 1000"):
            failures.append("unit-1002.html: the drift picture does not load")
        x, y = browser.centre("#runs tbody tr:first-child a")
        browser.events = []
        browser.click(x, y)
        browser.wait_load()
        title = browser.evaluate("document.title")
        if title != "Протокол проверки ТЕЛВ № 1002":
            failures.append("the protocol link opens %r" % title)
        # The same bytes as plot and protocol of the archive.
        archive = archives[1]
        for command, out_name, site_name in (
                (["plot", archive, "--nominal", nominal], "plot.svg", "unit-1002.svg"),
                (["protocol", archive, "--nominal", nominal, "--last", "1"], "protocol.html",
                 browser.evaluate("decodeURIComponent(location.pathname.split('/').pop())"))):
            out_path = os.path.join(scratch, out_name)
            subprocess.run([tool] + command + ["-o", out_path], env=check_support.environment(scratch),
                           capture_output=True, timeout=120)
            with open(out_path, "rb") as a, open(os.path.join(site, site_name), "rb") as b:
                if a.read() != b.read():
                    failures.append("%s is not the bytes of %s" % (site_name, " ".join(command[:1])))
        # Printed: whole A4 pages, nothing beyond them; a unit of many runs
        # on several, every run's row printed.
        failures += print_check(browser, unit, os.path.join(scratch, "unit-1002.pdf"), ["1002", "НЕ ГОДЕН"])
        long_archive = os.path.join(scratch, "telv-3000.txt")
        write_archive(long_archive, [unit_report(la, k, "3000", "pass", 0) for k in range(70)])
        long_site = os.path.join(scratch, "site-long")
        status, out, err = pages(tool, scratch, long_site, nominal, [long_archive])
        dates = ["%02d.%02d.2020" % (d.day, d.month) for d in
                 (datetime.date(2020, 1, 1) + datetime.timedelta(days=k) for k in range(70))]
        failures += print_check(browser, "file://" + os.path.abspath(os.path.join(long_site, "unit-3000.html")),
                                os.path.join(scratch, "unit-3000.pdf"), dates, pages_least=2)
        # The type page: the figures of the real runs (the simulated ones apart).
        browser.open("file://" + os.path.abspath(os.path.join(site, "type-telv-2m.html")))
        cells = browser.evaluate("Array.from(document.querySelectorAll('#cells tbody tr')).map(function(r){"
                                 "return Array.from(r.cells).map(function(c){return c.textContent})})")
        first = cells[0] if cells else []
        # 1001, 1002, 1003 and the markup unit: 12 real runs; 1003's last has no 50 Hz row, 1002's last a dash.
        if first[:2] != ["50 Гц", "3Io+"] or first[3] != "10" or first[7] != "1":
            failures.append("type page: the 50 Hz 3Io+ figures %r" % first)
        if browser.evaluate("document.querySelectorAll('figure svg rect').length") < 10:
            failures.append("type page: no picture of the values against their bands")
        links = browser.evaluate("Array.from(document.querySelectorAll('a[href^=unit-]')).map(function(a){"
                                 "return a.textContent})")
        if links != ["1001", "1002", "1003", "1004", MARKUP]:
            failures.append("type page: the units' links %r" % links)
        months = browser.evaluate("Array.from(document.querySelectorAll('#yield tbody tr')).map(function(r){"
                                  "return Array.from(r.cells).map(function(c){return c.textContent})})")
        if months != [["2020-01", "4", "100.0 %", "4", "50.0 %"]]:
            failures.append("type page: the yield by month %r" % months)
    finally:
        browser.close()
    return failures


def print_check(browser, url, pdf_path, words, pages_least=1):
    """Prints url to pdf_path: every page A4, at least pages_least of them,
    no word beyond the right margin, each of words in the text."""
    failures = []
    browser.open(url)
    pdf = base64.b64decode(browser.call("Page.printToPDF", {"preferCSSPageSize": True, "printBackground": True},
                                        session=True)["data"])
    with open(pdf_path, "wb") as f:
        f.write(pdf)
    name = os.path.basename(pdf_path)
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "999", pdf_path], capture_output=True, text=True,
                          timeout=60).stdout
    sizes = re.findall(r"Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)", info)
    if len(sizes) < pages_least or any(abs(float(w) - 595) > 2 or abs(float(h) - 842) > 2 for w, h in sizes):
        failures.append("%s: pages %r, not %d or more A4" % (name, sizes, pages_least))
    bbox = subprocess.run(["pdftotext", "-bbox", pdf_path, "-"], capture_output=True, text=True, timeout=60).stdout
    for xmax in re.findall(r'<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)"', bbox):
        if float(xmax) > 595 - 12 * 72 / 25.4 + 1:
            failures.append("%s: a word beyond the right margin (%s)" % (name, xmax))
            break
    # No page left almost empty: a heading alone, its picture pushed on (a
    # picture taller than the page).
    pages = re.findall(r"<page [^>]*>(.*?)</page>", bbox, re.S)
    thin = [k + 1 for k, page in enumerate(pages) if page.count("<word ") < 5]
    if thin:
        failures.append("%s: pages %r almost empty" % (name, thin))
    text = subprocess.run(["pdftotext", pdf_path, "-"], capture_output=True, text=True, timeout=60).stdout
    missing = [w for w in words if w not in text]
    if missing:
        failures.append("%s: not printed: %r" % (name, missing[:5]))
    return failures


def mtimes(site):
    return {name: os.stat(os.path.join(site, name)).st_mtime_ns for name in os.listdir(site)}


def check_incremental(tool, source, scratch):
    failures = []
    la, nominal, archives, bare = make_inputs(source, scratch)
    site = os.path.join(scratch, "site")
    status, out, err = pages(tool, scratch, site, nominal, archives, bare)
    if status != 0:
        return ["pages: status %d, %s %s" % (status, out, err)]
    before = mtimes(site)
    # Each file's time set back, so that a rewrite shows whatever the clock's resolution.
    for name in before:
        os.utime(os.path.join(site, name), ns=(10 ** 18, 10 ** 18))
    with open(archives[0], "ab") as f:
        f.write(unit_report(la, 3, "1001", "pass", 0).encode("cp1251"))
    status, out, err = pages(tool, scratch, site, nominal, archives, bare)
    after = mtimes(site)
    changed = sorted(n for n in after if after[n] != 10 ** 18)
    new = [n for n in after if n not in before]
    want = sorted(["index.html", "unit-1001.html", "unit-1001.svg", "type-telv-2m.html"] + new)
    if status != 0 or len(new) != 1 or not new[0].startswith("run-1001-20200104") or changed != want:
        failures.append("incremental: status %d, new %r, rewritten %r, not %r (%s)" % (status, new, changed, want, err))
    for name in after:
        os.utime(os.path.join(site, name), ns=(10 ** 18, 10 ** 18))
    status, out, err = pages(tool, scratch, site, nominal, archives, bare)
    changed = sorted(n for n, t in mtimes(site).items() if t != 10 ** 18)
    if status != 0 or changed != ["index.html"]:
        failures.append("unchanged: status %d, rewritten %r" % (status, changed))
    # A page that someone put in the place of a unit's page, and a
    # protocol edited by hand: left as they are, and told.
    foreign = os.path.join(site, "unit-1002.html")
    with open(foreign, "w") as f:
        f.write("<p>notes of the shop</p>\n")
    edited = sorted(n for n in os.listdir(site) if n.startswith("run-1003-"))[0]
    with open(os.path.join(site, edited), "ab") as f:
        f.write(b"<!-- edited -->")
    for number, path in (("1002", archives[1]), ("1003", archives[2])):
        with open(path, "ab") as f:
            f.write(unit_report(la, 3, number, "pass", 100).encode("cp1251"))
    with open(nominal, "a", encoding="utf-8") as f:
        f.write("[threshold]\n12-50 = 19.876\n")
    status, out, err = pages(tool, scratch, site, nominal, archives, bare)
    with open(foreign) as f:
        kept = f.read() == "<p>notes of the shop</p>\n"
    with open(os.path.join(site, edited), "rb") as f:
        kept_edit = f.read().endswith(b"<!-- edited -->")
    if status != 1 or not kept or not kept_edit or foreign not in err or edited not in err:
        failures.append("a file not of the pages: status %d, kept %r %r, told %r" % (status, kept, kept_edit, err))
    # Nothing of a unit whose page is someone's is written: not its new protocol.
    if any(n.startswith("run-1002-2020041") for n in os.listdir(site)):
        failures.append("a protocol of unit 1002 was written beside a page that is not the pages' own")
    if any(n.endswith(".tmp") for n in os.listdir(site)):
        failures.append("a temporary file is left in the folder")
    return failures


def index_rows(path):
    """The index's rows as texts, read without a browser."""
    import html
    with open(path, encoding="utf-8") as f:
        body = f.read().split("<tbody>", 1)[1].split("</tbody>", 1)[0]
    return [[html.unescape(re.sub(r"<[^>]*>", "", c)) for c in re.findall(r"<td[^>]*>(.*?)</td>", row)]
            for row in re.findall(r"<tr>(.*?)</tr>", body)]


def check_db(tool, source, scratch):
    """db pages of a database that imported the archives: the same pictures
    and protocols, byte for byte, as pages of the archives; the index's
    rows with the bench the import named; a second writing writes the
    index alone."""
    failures = []
    la, nominal, archives, bare = make_inputs(source, scratch)
    env = check_support.environment(scratch, TELVBENCH_TODAY=TODAY)
    database = os.path.join(scratch, "results.sqlite")
    bench = "Стенд <1>"
    p = subprocess.run([tool, "db", "--db", database, "import", "--nominal", nominal, "--bench", bench] + archives +
                       [bare], env=env, capture_output=True, timeout=300)
    if p.returncode != 0:
        return ["db import: status %d, %s" % (p.returncode, p.stderr.decode("utf-8", "replace"))]
    files, stored = os.path.join(scratch, "files"), os.path.join(scratch, "stored")
    p = subprocess.run([tool, "pages", "-o", files, "--due", "30", "--nominal", nominal] + archives + [bare], env=env,
                       capture_output=True, timeout=300)
    for k in range(2):
        q = subprocess.run([tool, "db", "--db", database, "pages", "-o", stored, "--nominal", nominal, "--due", "30"],
                           env=env, capture_output=True, timeout=300)
        if p.returncode != 0 or q.returncode != 0:
            return ["pages: status %d, db pages: status %d, %s" % (p.returncode, q.returncode,
                                                                    q.stderr.decode("utf-8", "replace"))]
    if b"1 files written" not in q.stdout:
        failures.append("db pages again: %r, not the index alone" % q.stdout)
    names = sorted(n for n in os.listdir(files) if n.startswith("run-") or n.endswith(".svg"))
    if names != sorted(n for n in os.listdir(stored) if n.startswith("run-") or n.endswith(".svg")):
        failures.append("db pages: other files than pages of the archives")
    for name in names:
        with open(os.path.join(files, name), "rb") as a, open(os.path.join(stored, name), "rb") as b:
            if a.read() != b.read():
                failures.append("db pages: %s is not the bytes pages writes of the archive" % name)
    want = sorted(r[:4] + [bench] + r[5:] for r in index_rows(os.path.join(files, "index.html")))
    got = sorted(index_rows(os.path.join(stored, "index.html")))
    if got != want:
        failures.append("db pages: index rows %r, not %r" % (got, want))
    failures += check_db_incremental(tool, la, nominal, archives, bench, env, database, stored, scratch)
    return failures


def folder(site):
    files = {}
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), "rb") as f:
            files[name] = f.read()
    return files


def check_db_incremental(tool, la, nominal, archives, bench, env, database, stored, scratch):
    """After a new run of one unit, db pages reads that unit alone (the
    folder's state keeps the others: a stored report of another unit that
    no longer reads is not read) and leaves the folder byte for byte as a
    first writing into an empty folder; a unit page gone, or a state file
    that is not the pages' own, is not trusted. The new run is older than
    the unit's others, so that their protocols stand at other lines."""
    import sqlite3
    failures = []
    def db_pages(site):
        q = subprocess.run([tool, "db", "--db", database, "pages", "-o", site, "--nominal", nominal, "--due", "30"],
                           env=env, capture_output=True, timeout=300)
        return q.returncode, q.stdout.decode("utf-8", "replace") + q.stderr.decode("utf-8", "replace")
    with open(archives[0], "ab") as f:
        f.write(unit_report(la, 3, "1001", "pass", 0).encode("cp1251"))
    p = subprocess.run([tool, "db", "--db", database, "import", "--nominal", nominal, "--bench", bench, archives[0]],
                       env=env, capture_output=True, timeout=300)
    if p.returncode != 0:
        return ["db import again: status %d, %s" % (p.returncode, p.stderr.decode("utf-8", "replace"))]
    connection = sqlite3.connect(database)
    kept = connection.execute("SELECT id, report FROM runs WHERE number = '1002'").fetchall()
    connection.execute("UPDATE runs SET report = 'no report' WHERE number = '1002'")
    connection.commit()
    # Written: the unit's page, picture and new protocol, its three older
    # protocols (at other lines now), the type page, the index, the state.
    status, said = db_pages(stored)
    if status != 0 or "9 files written" not in said:
        failures.append("db pages after a new run: status %d, %r (a unit not changed was read, or more written)"
                        % (status, said))
    status, said = db_pages(os.path.join(scratch, "unread"))
    if status != 1 or "1002" not in said:
        failures.append("db pages of a report that does not read, into an empty folder: status %d, %r" % (status, said))
    connection.executemany("UPDATE runs SET report = ? WHERE id = ?", [(r, i) for i, r in kept])
    connection.commit()
    connection.close()
    fresh = os.path.join(scratch, "fresh")
    status, said = db_pages(fresh)
    if status != 0:
        failures.append("db pages into an empty folder: status %d, %r" % (status, said))
    if folder(stored) != folder(fresh):
        differ = sorted(n for n in set(folder(stored)) | set(folder(fresh)) if folder(stored).get(n) != folder(fresh).get(n))
        failures.append("db pages after a new run: not the bytes of a first writing: %r" % differ)
    # A unit page gone: its unit is read again (and its files, no longer
    # listed, are left and told, as by any writing).
    os.remove(os.path.join(stored, "unit-1003.html"))
    status, said = db_pages(stored)
    if status != 1 or not os.path.exists(os.path.join(stored, "unit-1003.html")) or "unit-1003.svg" not in said:
        failures.append("db pages after a unit page was removed: status %d, %r" % (status, said))
    state = os.path.join(stored, "pages-state.txt")
    with open(state, "ab") as f:
        f.write(b"edited\n")
    status, said = db_pages(stored)
    if status != 1 or state not in said:
        failures.append("db pages beside a state file edited: status %d, %r" % (status, said))
    return failures


def main():
    mode, tool, source, scratch = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    failures = {"browser": check_browser, "incremental": check_incremental, "db": check_db}[mode](tool, source, scratch)
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
