#!/usr/bin/python3
"""bench_pages.py: the figures of the shop's pages (`telvbench pages`).

    /usr/bin/python3 scripts/bench_pages.py TELVBENCH UNITS RUNS [SCRATCH]

Makes UNITS archives of RUNS runs each (scripts/large_archive.py's runs,
about 1 KB each, every unit under its own number), a nominal file that
judges the 50 Hz row, and prints for `pages` of the archives and then for
`db pages` of a SQLite database that imported them: the first writing of
the pages (seconds, files, the folder's size), an incremental writing
after 10 new runs (one each in 10 units; for db pages imported first, the
imports not counted), one without a change, the size of index.html and of
the largest page, and the time headless Chromium takes to show index.html
(navigation to its load event). A measurement, not a test. The folders are
removed at the end (1,000 x 1,000 writes some 30 GB).
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "scripts"))
import large_archive  # noqa: E402

NOMINAL = "[unit]\ntype = ТЕЛВ-2М\ntolerance = 10%\n[characteristic]\n50 = 12.250 12.850 11.650 13.450\n"


def timed(args):
    start = time.monotonic()
    p = subprocess.run(args, capture_output=True, text=True)
    elapsed = time.monotonic() - start
    if p.returncode != 0:
        sys.exit("%s: status %d: %s" % (args[1], p.returncode, p.stderr[-2000:]))
    return elapsed, p.stdout.strip()


def main():
    tool, units, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    scratch = sys.argv[4] if len(sys.argv) > 4 else "/tmp/bench-pages"
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    nominal = os.path.join(scratch, "telv-2m.ini")
    with open(nominal, "w", encoding="utf-8") as f:
        f.write(NOMINAL)
    archives = []
    for u in range(units):
        number = str(10000 + u)
        path = os.path.join(scratch, "telv-%s.txt" % number)
        with open(path, "wb") as f:
            for k in range(runs):
                f.write(large_archive.report(k, runs, number).encode("cp1251"))
        archives.append(path)
    database = os.path.join(scratch, "results.sqlite")
    took, said = timed([tool, "db", "--db", database, "import", "--nominal", nominal] + archives)
    print("db import (not a figure of the pages): %.2f s" % took)
    site = os.path.join(scratch, "site")
    args = [tool, "pages", "-o", site, "--due", "365", "--nominal", nominal] + archives
    measure("pages", site, lambda: timed(args), lambda: None, archives, units, runs)
    shown(scratch, site)
    shutil.rmtree(site, ignore_errors=True)
    site = os.path.join(scratch, "stored")
    args = [tool, "db", "--db", database, "pages", "-o", site, "--nominal", nominal, "--due", "365"]
    grown = [archives[u * units // 10] for u in range(10)]
    measure("db pages", site, lambda: timed(args),
            lambda: timed([tool, "db", "--db", database, "import", "--nominal", nominal] + grown),
            archives, units, runs)
    shown(scratch, site)
    shutil.rmtree(site, ignore_errors=True)


def measure(what, site, write, imported, archives, units, runs):
    first, said = write()
    files = os.listdir(site)
    size = sum(os.path.getsize(os.path.join(site, n)) for n in files)
    print("%s, first writing: %.2f s (%s); %d files, %.1f MB" % (what, first, said, len(files), size / 1e6))
    if what == "pages":
        for u in range(10):
            with open(archives[u * units // 10], "ab") as f:
                f.write(large_archive.report(runs, runs + 1, str(10000 + u * units // 10)).encode("cp1251"))
    imported()
    # What the first writing left to the disk goes out before the next is
    # timed, as it has by the next night (sync not counted).
    os.sync()
    again, said = write()
    print("%s, after 10 new runs: %.2f s (%s)" % (what, again, said))
    os.sync()
    same, said = write()
    print("%s, without a change: %.2f s (%s)" % (what, same, said))
    pages = [n for n in os.listdir(site) if n.endswith(".html")]
    largest = max(pages, key=lambda n: os.path.getsize(os.path.join(site, n)))
    print("index.html: %.1f KB; the largest page: %s, %.1f KB; the largest picture: %.1f KB" % (
        os.path.getsize(os.path.join(site, "index.html")) / 1e3, largest,
        os.path.getsize(os.path.join(site, largest)) / 1e3,
        max(os.path.getsize(os.path.join(site, n)) for n in os.listdir(site) if n.endswith(".svg")) / 1e3))


def shown(scratch, site):
    try:
        import check_pages
        browser = check_pages.Browser(scratch)
        try:
            browser.open("about:blank")
            start = time.monotonic()
            browser.open("file://" + os.path.join(os.path.abspath(site), "index.html"))
            shown = time.monotonic() - start
            print("Chromium shows index.html (%d rows) in %.3f s" % (
                browser.evaluate("document.querySelectorAll('#units tbody tr').length"), shown))
        finally:
            browser.close()
    except (RuntimeError, OSError) as e:
        print("Chromium: %s" % e)


if __name__ == "__main__":
    main()
