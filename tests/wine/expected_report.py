#!/usr/bin/python3
"""expected_report.py: the report that a run of the Windows program on the
scripted port library must write, worked out from the script and the stage
tables, compared byte for byte with the files the run wrote.

  expected_report.py --script "3Io+=2 3Io-=2 3Uo+=3 3Uo-=3 3Uo=2" \\
      --stages 1,4,6 --device 4711 --recording 'Z:\\...\\telv_ovz.DAT' \\
      --results samples/expected.json --key telv_ovz.DAT  FILE...
  ... --hv 0.50234375   (a run in high-voltage mode: its hvGain)

Every FILE must hold exactly the expected report (an archive written once
holds one). The run's two clock readings, its start (date and time) and
the moment it saved the report, are taken from the first FILE: they are
the only bytes not implied by the script; everything else must match.
Prints "ok: ..." or "FAIL: ..." with the first differing line.
"""
import argparse
import json
import re
import sys

import numpy as np

# The stage tables: amplitude step, then (frequency, start, end).
CHARACTERISTIC = {
    1: (150, [(50, 7000, 25000)]),
    2: (100, [(150, 15000, 35000), (251, 3000, 13000), (350, 1500, 7000), (450, 100, 6000)]),
    3: (50, [(f, 50, 3000) for f in (1000, 2000, 3000, 4000, 7000, 10000)]),
}
RMS_TO_PEAK = 1.414213562373
THRESHOLD = {4: (12000, 50000, 100), 5: (6000, 50000, 100)}
OUTPUTS = ("3Io+", "3Io-", "3Uo+", "3Uo-", "3Uo")
TITLE = "Диагностик ТЕЛВ 0.9"


def parse_script(text):
    active = {name: 0 for name in OUTPUTS}
    for entry in re.split(r"[\s,]+", text.strip()):
        if "=" in entry:
            name, burst = entry.split("=", 1)
            if name in active:
                active[name] = int(burst)
    return active


def sweep(start, end, step, active, stop_outputs):
    """The latches of one frequency: every output latches the amplitude of
    the first burst in which it is active; the sweep stops after the burst
    in which all of stop_outputs are active, or after its end amplitude."""
    bursts = (end - start) // step + 1
    needed = [active[name] for name in stop_outputs]
    last = max(needed) if all(n >= 1 for n in needed) else bursts
    last = min(last, bursts)
    latches = {}
    for name in OUTPUTS:
        b = active[name]
        latches[name] = start + (b - 1) * step if 1 <= b <= last else 0
    return latches, last


def volts(value):
    return "\t-----" if value == 0 else "\t%2.3f" % (value / 1000.0)


def seconds(value, step):
    return "--------  " if value == 0 else "%f  " % (value * step / 1000000.0)


def row_start(freq):
    return "\r\n%i Гц  " % freq + ("  " if freq < 1000 else "")


def threshold_rms(trip):
    return int(np.float32(trip / RMS_TO_PEAK))


def over_gain(latch, gain):
    """A current latch of a high-voltage run: divided by hvGain (a float),
    truncated."""
    return int(latch / float(np.float32(gain))) if latch else 0


def build(args, clock):
    active = parse_script(args.script)
    stages = {int(s) for s in args.stages.split(",") if s}
    out = "/* --- Отчет проверки ТЕЛВ  № %s от %s --- */\r\n" % (args.device, clock["date"])
    out += "[.LOGv1 (cp1251) - %s ]\r\n\r\n" % TITLE
    out += "[%s] - Начало проверки\r\n" % clock["start"]
    rows = []
    for stage in (1, 2, 3):
        if stage in stages:
            step, table = CHARACTERISTIC[stage]
            for freq, start, end in table:
                latches, _ = sweep(start, end, step, active, OUTPUTS[:4])
                if args.hv:
                    for name in ("3Io+", "3Io-"):
                        latches[name] = over_gain(latches[name], args.hv)
                rows.append((freq, latches))
    if rows:
        out += "\r\n\r\n1) Характеристика чувствительности ВЧС (U-амплитудное):\r\n"
        out += "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-"
        for freq, latches in rows:
            out += row_start(freq) + "".join(volts(latches[n]) for n in OUTPUTS[:4])
    thresholds = []
    for stage in (4, 5):
        if stage in stages:
            start, end, step = (int(v * RMS_TO_PEAK) for v in THRESHOLD[stage])
            latches, _ = sweep(start, end, step, active, ("3Uo",))
            thresholds.append(latches["3Uo"])
    if thresholds:
        out += "\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\n"
        out += "Freq\\U  \t3Uo"
        # One row alone cannot tell the thresholds apart by its place: it
        # carries the name of the stage that wrote it.
        mark = ("\t(12-50)" if 4 in stages else "\t(6-50)") if len(thresholds) == 1 else ""
        for trip in thresholds:
            out += row_start(50) + volts(threshold_rms(trip)) + mark
    if 6 in stages:
        info = json.loads(json.load(open(args.results))[args.key])
        r, step = info["results"], info["fStep"]
        out += "\r\n\r\n3) Время работы ОВЗ (секунды):"
        out += "\r\nФайл работы ТЕЛВ - %s\r\n\r\n" % args.recording
        out += "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno\r\n"
        out += "".join(seconds(r[k], step) for k in ("OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno"))
        out += "\r\n\r\nStartOZZ - " + seconds(r["StartOZZ"], step)
        out += "\r\nEndOZZ   - " + seconds(r["EndOZZ"], step)
        out += "\r\n\r\nStartOkno - " + seconds(r["StartOkno"], step)
        out += "\r\nStartOVZ4 - " + seconds(r["StartOVZ4"], step)
        out += "\r\nEndOVZ2   - " + seconds(r["EndOVZ2"], step)
    out += "\r\n\r\n[%s] - Сохранение Отчета\r\n\r\n" % clock["saved"]
    return out.encode("cp1251")


def clock_of(data):
    text = data.decode("cp1251", errors="replace")
    date = re.search(r"№ .* от (\d\d\.\d\d\.\d{4}) --- \*/", text)
    start = re.search(r"\[(\d\d:\d\d:\d\d)\] - Начало проверки", text)
    saved = re.search(r"\[(\d\d:\d\d:\d\d)\] - Сохранение Отчета", text)
    if not (date and start and saved):
        print("FAIL: the report has no date, start time or save time where they belong")
        sys.exit(1)
    return {"date": date.group(1), "start": start.group(1), "saved": saved.group(1)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--stages", required=True)
    parser.add_argument("--device", required=True)
    parser.add_argument("--recording", default="")
    parser.add_argument("--results", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--hv", type=float, default=0.0)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    datas = [open(f, "rb").read() for f in args.files]
    expected = build(args, clock_of(datas[0]))
    failed = 0
    for name, data in zip(args.files, datas):
        want = expected
        if data == want:
            print(f"ok: {name} holds exactly the expected report ({len(data)} bytes)")
            continue
        failed = 1
        got_lines, want_lines = data.split(b"\r\n"), want.split(b"\r\n")
        for n, (g, w) in enumerate(zip(got_lines, want_lines)):
            if g != w:
                print(f"FAIL: {name} line {n + 1}: {g.decode('cp1251', 'replace')!r}, "
                      f"expected {w.decode('cp1251', 'replace')!r}")
                break
        else:
            print(f"FAIL: {name} has {len(got_lines)} lines, expected {len(want_lines)}")
    sys.exit(failed)


if __name__ == "__main__":
    main()
