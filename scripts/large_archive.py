#!/usr/bin/python3
"""large_archive.py: an archive file of many runs of one unit, as the
program appends them (code page 1251, CR LF), for the drift view's test and
the benchmarks.

    /usr/bin/python3 scripts/large_archive.py RUNS OUT.txt
    /usr/bin/python3 scripts/large_archive.py --units UNITS RUNS DIR

The second form writes a shop's archive folder for the results database's
benchmarks: UNITS archives DIR/telv-N.txt (units 1001, 1002, ...), each of
RUNS runs of its unit, made on several processes.

Run k (from 0) is dated a day after run k - 1 from 01.01.2020. Its
tripping voltages are those of the simulated bench's built-in unit, drifting
slowly upward by up to 8 % over the archive, with a small ripple that
depends only on k; every 97th run has a dash cell at 10 kHz 3Uo-; the timing results ripple
alone. About 1 KB a run.
"""
import datetime
import multiprocessing
import os
import sys

FREQUENCIES = (50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000)
BASE = {
    50: (12250, 12850, 11650, 13450), 150: (22100, 23200, 21300, 24100), 251: (7100, 7500, 6900, 7900),
    350: (3700, 3900, 3500, 4100), 450: (2400, 2500, 2200, 2700), 1000: (950, 1050, 900, 1100),
    2000: (850, 900, 800, 950), 3000: (900, 950, 850, 1000), 4000: (1000, 1050, 900, 1150),
    7000: (1250, 1350, 1150, 1450), 10000: (1600, 1700, 1500, 1850),
}
THRESHOLDS = (19876, 19858)


def cell(milli):
    return "%d.%03d" % (milli // 1000, milli % 1000)


def report(k, runs, number="1234"):
    day = datetime.date(2020, 1, 1) + datetime.timedelta(days=k)
    drift = 1.0 + 0.08 * k / max(1, runs - 1)
    ripple = lambda i: 1.0 + 0.01 * (((k * 7919 + i * 104729) % 201) - 100) / 100.0
    lines = ["/* --- Отчет проверки ТЕЛВ  № %s от %s --- */" % (number, day.strftime("%d.%m.%Y")),
             "[.LOGv1 (cp1251) - Диагностик ТЕЛВ 0.9 ]", "", "[09:%02d:%02d] - Начало проверки" % (k // 60 % 60, k % 60),
             "", "", "1) Характеристика чувствительности ВЧС (U-амплитудное):", "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-"]
    for i, f in enumerate(FREQUENCIES):
        cells = []
        for o, base in enumerate(BASE[f]):
            if f == 10000 and o == 3 and k % 97 == 0:
                cells.append("-----")
            else:
                cells.append(cell(int(base * drift * ripple(i * 4 + o))))
        lines.append("%d Гц  %s\t%s" % (f, "  " if f < 1000 else "", "\t".join(cells)))
    lines += ["", "2) Порог чувствительности по НЧС (U-действительное):", "", "Freq\\U  \t3Uo"]
    for i, t in enumerate(THRESHOLDS):
        lines.append("50 Гц    \t%s" % cell(int(t * drift * ripple(50 + i))))
    t = lambda base, i: "%.6f" % (base * ripple(60 + i))
    lines += ["", "3) Время работы ОВЗ (секунды):", "Файл работы ТЕЛВ - D:\\Records\\telv %s.DAT" % number, "",
              "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno",
              "".join(t(b, i) + "  " for i, b in enumerate((0.0375, 0.125, 0.115, 0.065, 0.0875, 0.00125))), "",
              "StartOZZ - %s  " % t(0.20025, 6), "EndOZZ   - %s  " % t(0.46, 7), "",
              "StartOkno - %s  " % t(0.32475, 8), "StartOVZ4 - %s  " % t(0.25, 9), "EndOVZ2   - %s  " % t(0.42475, 10)]
    lines += ["", "[09:%02d:%02d] - Сохранение Отчета" % (k // 60 % 60 + 1 if k // 60 % 60 < 59 else 0, k % 60), ""]
    return "\r\n".join(lines) + "\r\n"


def write_archive(path, runs):
    with open(path, "wb") as f:
        for k in range(runs):
            f.write(report(k, runs).encode("cp1251"))
    return path


def write_unit(job):
    folder, number, runs = job
    path = os.path.join(folder, "telv-%d.txt" % number)
    with open(path, "wb") as f:
        for k in range(runs):
            f.write(report(k, runs, str(number)).encode("cp1251"))
    return path


def write_shop(folder, units, runs):
    """units archives of runs runs each in folder; their paths."""
    os.makedirs(folder, exist_ok=True)
    jobs = [(folder, 1001 + u, runs) for u in range(units)]
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        return pool.map(write_unit, jobs, chunksize=8)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--units":
        write_shop(sys.argv[4], int(sys.argv[2]), int(sys.argv[3]))
    else:
        write_archive(sys.argv[2], int(sys.argv[1]))
