#!/usr/bin/python3
"""bench_assess.py: what `telvbench assess` costs on a large archive.

    /usr/bin/python3 scripts/bench_assess.py TELVBENCH [RUNS] [REPORTS]

Writes an archive of REPORTS full reports (default 10,000: sections 1, 2
and 3, eleven characteristic rows, about 10 MB) into a temporary folder,
each run's values a little different, and a nominal file made from its
first three runs by `telvbench nominal`. Then times the whole process of
`assess ARCHIVE --nominal TYPE.ini --json` and of the table (stdout to
/dev/null; best of RUNS, default 3, after one warm-up run) and measures
each one's peak memory with /usr/bin/time -v. Prints the times (goal: at
most 0.5 s), the peak memory against the archive's size (goal: at most
twice) and the verdicts counted. A figure, not a test: nothing here passes
or fails.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

FREQUENCIES = (50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000)
BASE = {50: (12.250, 12.850, 11.650, 13.450), 150: (22.100, 23.200, 21.300, 24.100),
        251: (7.100, 7.500, 6.900, 7.900), 350: (3.700, 3.900, 3.500, 4.100),
        450: (2.400, 2.500, 2.200, 2.700), 1000: (0.950, 1.050, 0.900, 1.100),
        2000: (0.850, 0.900, 0.800, 0.950), 3000: (0.900, 0.950, 0.850, 1.000),
        4000: (1.000, 1.050, 0.900, 1.150), 7000: (1.250, 1.350, 1.150, 1.450),
        10000: (1.600, 1.700, 1.500, 1.850)}
TIMING = (0.0375, 0.125, 0.115, 0.065, 0.0875, 0.00125, 0.0, 0.46, 0.32475, 0.0, 0.42475)


def report(rng, index):
    day = 1 + index % 28
    month = 1 + (index // 28) % 12
    year = 2020 + index // 336
    lines = ["/* --- Отчет проверки ТЕЛВ  № 12 от %02d.%02d.%d --- */" % (day, month, year),
             "[.LOGv1 (cp1251) - Диагностик ТЕЛВ 0.9 ]", "",
             "[%02d:%02d:%02d] - Начало проверки" % (8 + index % 10, index % 60, (index * 7) % 60), "", "",
             "1) Характеристика чувствительности ВЧС (U-амплитудное):",
             "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-"]
    for f in FREQUENCIES:
        cells = "".join("\t%.3f" % (v * rng.uniform(0.95, 1.05)) for v in BASE[f])
        lines.append("%d Гц  %s%s" % (f, "  " if f < 1000 else "", cells))
    lines += ["", "2) Порог чувствительности по НЧС (U-действительное):", "", "Freq\\U  \t3Uo",
              "50 Гц    \t%.3f" % (19.876 * rng.uniform(0.97, 1.03)), "50 Гц    \t-----", "",
              "3) Время работы ОВЗ (секунды):", "Файл работы ТЕЛВ - telv_ovz.783", "",
              "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno"]
    t = ["--------" if v == 0 else "%f" % (v * rng.uniform(0.98, 1.02)) for v in TIMING]
    lines += ["".join(c + "  " for c in t[:6]), "", "StartOZZ - " + t[6] + "  ", "EndOZZ   - " + t[7] + "  ", "",
              "StartOkno - " + t[8] + "  ", "StartOVZ4 - " + t[9] + "  ", "EndOVZ2   - " + t[10] + "  ", "",
              "[%02d:%02d:%02d] - Сохранение Отчета" % (9 + index % 10, index % 60, (index * 7) % 60), ""]
    return "".join(line + "\r\n" for line in lines).encode("cp1251")


def best_of(args, runs):
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def peak_kb(args):
    r = subprocess.run(["/usr/bin/time", "-v", *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    return int(m.group(1)) if m else -1


def main():
    tool = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    reports = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
    folder = tempfile.mkdtemp(prefix="telv-bench-assess-")
    try:
        rng = random.Random(16)
        archive = os.path.join(folder, "telv-12.txt")
        with open(archive, "wb") as f:
            for i in range(reports):
                f.write(report(rng, i))
        reference = os.path.join(folder, "reference.txt")
        with open(archive, "rb") as f:
            data = f.read()
        cut = 0
        for _ in range(3):
            cut = data.index(b"\r\n\r\n/* --- ", cut) + 4 if data.find(b"\r\n\r\n/* --- ", cut) >= 0 else len(data)
        with open(reference, "wb") as f:
            f.write(data[:cut])
        nominal = os.path.join(folder, "type.ini")
        subprocess.run([tool, "nominal", reference, "--tolerance", "10%", "--absolute", "0.05", "-o", nominal],
                       check=True)
        size = os.path.getsize(archive)
        verdicts = subprocess.run([tool, "assess", archive, "--nominal", nominal, "--json"],
                                  capture_output=True).stdout
        passed = verdicts.count(b'"verdict": "pass", "assessed"')
        failed = verdicts.count(b'"verdict": "fail", "assessed"')
        print("assess: archive of %d runs, %.1f MB; %d passed, %d failed" % (reports, size / 1e6, passed, failed))
        for name, extra in (("--json", ["--json"]), ("table", [])):
            args = [tool, "assess", archive, "--nominal", nominal, *extra]
            seconds = best_of(args, runs)
            kb = peak_kb(args)
            print("  assess %-6s  %.3f s (goal 0.5 s)   peak memory %.1f MB = %.2f x the archive (goal 2)"
                  % (name, seconds, kb / 1024.0, kb * 1024.0 / size))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
