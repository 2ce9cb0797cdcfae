#!/usr/bin/python3
"""check_intl_cli.py: the tool's help and refusals in Russian and in
English, chosen by the locale.

    check_intl_cli.py TELVBENCH SCRATCH_DIR [--wine]

For a few commands, the help and three refusals of its arguments (an
unknown option, an option without its value, a bad value or a missing
argument), each in Russian (LANG=ru_RU.UTF-8) and in English (LANG=C):
the exit status, and the first line of stderr (of stdout for the help)
exactly. The English texts are the tool's as scripts read them; the
Russian ones UTF-8 on a UTF-8 terminal, with the arguments quoted in them
as they were given. A few of them are the reasons of the rooms below the
command line (a broken .cfg line, a .783 too short, --roles, a unit
description), made from small files written into the scratch folder (FILES);
and what a conversion writes stays as its file needs it: the same bytes in
both languages, while its note on stderr is in each. Then which variable wins (LANGUAGE, LC_ALL,
LC_MESSAGES, LANG) as gettext reads them, C.UTF-8 and a language the tool
has no catalogue for.

The rooms' reasons too: the report reader's (a damaged report, told in
Russian, "line N" and all) and the nominal file's (its own words quoted
in the terminal's encoding); and what goes into files stays as the file
needs it: assess --json keeps the reader's English reason, nominal's file
is the same bytes, whichever the language.

With --wine, TELVBENCH is the Windows build's telvbench-cli.exe, run under
Wine in the environment's prefix (WINEPREFIX, as ctest's other Wine
tests; the scratch folder is on its drive Z:), a few of the cases: the
language is the user's UI language Wine takes from LC_MESSAGES or LANG,
and the texts come in the console's output code page, given with chcp
in a console (866, 1251, 65001); without a console (a pipe), as UTF-8.
"""
import os
import subprocess
import sys

RU = "ru"
EN = "en"

# Small recordings and a unit description the cases below read: a .cfg
# whose analog channel line has 9 fields, a .783 shorter than its header,
# a good COMTRADE recording of four samples with one missing, and a unit
# description with a key its output section lacks.
CFG_LINES = ["bench,telv,1999", "1,1A,0D", "1,ozz,,,mV,1,0,0,-32768,32767,1,1,S", "50", "1", "1000,4",
             "01/01/2026,00:00:00.000000", "01/01/2026,00:00:00.000000", "ASCII", "1"]
FILES = {
    "bad.cfg": "\r\n".join(CFG_LINES[:2] + ["1,ozz,,,mV,1,0,0,-32768"] + CFG_LINES[3:]) + "\r\n",
    "bad.dat": "",
    "short.783": ".DT1",
    "gap.cfg": "\r\n".join(CFG_LINES) + "\r\n",
    "gap.dat": "1,0,5\r\n2,1000,\r\n3,2000,7\r\n4,3000,8\r\n",
    "unit.ini": "[bench]\ngain = 1\n[3Io+]\nfoo = 2\n",
}

# (arguments, status, stream, English first line, Russian first line)
CASES = [
    ([], 2, "stderr", "usage: telvbench COMMAND [options]", "использование: telvbench КОМАНДА [параметры]"),
    (["--help"], 0, "stdout", "usage: telvbench COMMAND [options]", "использование: telvbench КОМАНДА [параметры]"),
    (["frobnicate"], 2, "stderr", "telvbench: unknown command 'frobnicate'",
     "telvbench: неизвестная команда 'frobnicate'"),
    (["tone", "--help"], 0, "stdout", "usage: telvbench tone KIND [options] -o FILE",
     "использование: telvbench tone ВИД [параметры] -o ФАЙЛ"),
    (["tone", "calib1k", "--loud", "-o", "x.wav"], 2, "stderr", "telvbench tone: unknown option '--loud'",
     "telvbench tone: неизвестный параметр '--loud'"),
    (["tone", "calib1k", "-o", "x.wav", "--ue"], 2, "stderr", "telvbench tone: --ue needs one value, given once",
     "telvbench tone: --ue требует одно значение и задаётся один раз"),
    (["tone", "characteristic", "--freq", "1k", "--amplitude", "1", "-o", "x.wav"], 2, "stderr",
     "telvbench tone: not a whole number in the 32-bit range: '1k'",
     "telvbench tone: не целое число в 32-битном диапазоне: '1k'"),
    (["plot", "--help"], 0, "stdout", "usage: telvbench plot FILE -o OUT.svg [--last N] [--nominal TYPE.ini]",
     "использование: telvbench plot ФАЙЛ -o OUT.svg [--last N] [--nominal TYPE.ini]"),
    (["plot", "r.txt", "--лишний"], 2, "stderr", "telvbench plot: unknown option '--лишний'",
     "telvbench plot: неизвестный параметр '--лишний'"),
    (["plot", "r.txt", "-o"], 2, "stderr", "telvbench plot: -o needs one value, given once",
     "telvbench plot: -o требует одно значение и задаётся один раз"),
    (["plot", "-o", "x.svg"], 2, "stderr", "telvbench plot: no report file given",
     "telvbench plot: не задано: файл отчёта"),
    (["convert", "r.dat", "-o", "r.cfg", "--rev", "2000"], 2, "stderr",
     "telvbench convert: --rev takes 1999 or 2013, given once",
     "telvbench convert: --rev принимает 1999 или 2013 и задаётся один раз"),
    (["plot", "r.txt", "-o", "x.svg", "--last", "0"], 2, "stderr",
     "telvbench plot: --last takes a count from 1, not '0'", "telvbench plot: --last принимает число от 1, а не '0'"),
    (["assess", "--help"], 0, "stdout", "usage: telvbench assess FILE --nominal TYPE.ini [--last N] [--json]",
     "использование: telvbench assess ФАЙЛ --nominal TYPE.ini [--last N] [--json]"),
    (["assess", "r.txt", "--xml"], 2, "stderr", "telvbench assess: unknown option '--xml'",
     "telvbench assess: неизвестный параметр '--xml'"),
    (["assess", "r.txt", "--nominal"], 2, "stderr", "telvbench assess: --nominal needs one value, given once",
     "telvbench assess: --nominal требует одно значение и задаётся один раз"),
    (["assess", "r.txt"], 2, "stderr", "telvbench assess: --nominal TYPE.ini is required",
     "telvbench assess: требуется --nominal TYPE.ini"),
    (["protocol", "--help"], 0, "stdout",
     "usage: telvbench protocol FILE [--nominal TYPE.ini] [--last N] -o PROTOCOL.html",
     "использование: telvbench protocol ФАЙЛ [--nominal TYPE.ini] [--last N] -o PROTOCOL.html"),
    (["protocol", "r.txt", "--pdf"], 2, "stderr", "telvbench protocol: unknown option '--pdf'",
     "telvbench protocol: неизвестный параметр '--pdf'"),
    (["protocol", "r.txt", "-o", "p.html", "--last", "x"], 2, "stderr",
     "telvbench protocol: --last takes a count from 1, not 'x'",
     "telvbench protocol: --last принимает число от 1, а не 'x'"),
    (["protocol", "a.txt", "b.txt"], 2, "stderr", "telvbench protocol: one report file at a time",
     "telvbench protocol: только один файл отчёта за раз"),
    (["nominal", "--help"], 0, "stdout", "usage: telvbench nominal FILE... --tolerance P% [--absolute A]",
     "использование: telvbench nominal ФАЙЛ... --tolerance P% [--absolute A]"),
    (["convert", "--help"], 0, "stdout", "usage: telvbench convert RECORDING -o OUT.cfg|OUT.cff [--rev 1999|2013]",
     "использование: telvbench convert ЗАПИСЬ -o OUT.cfg|OUT.cff [--rev 1999|2013]"),
    (["convert", "r.dat", "--fast"], 2, "stderr", "telvbench convert: unknown option '--fast'",
     "telvbench convert: неизвестный параметр '--fast'"),
    (["analyze", "--help"], 0, "stdout",
     "usage: telvbench analyze FILE [--roles LIST] [--from-event] [--json] [--plot OUT.svg]",
     "использование: telvbench analyze ФАЙЛ [--roles СПИСОК] [--from-event] [--json] [--plot OUT.svg]"),
    (["analyze", "a.dat", "b.dat"], 2, "stderr", "telvbench analyze: one recording at a time",
     "telvbench analyze: только одна запись за раз"),
    (["run", "--help"], 0, "stdout", "usage: telvbench run [options]", "использование: telvbench run [параметры]"),
    (["run", "--bogus"], 2, "stderr", "telvbench run: unknown option '--bogus'",
     "telvbench run: неизвестный параметр '--bogus'"),
    (["run", "--speed"], 2, "stderr", "telvbench run: --speed needs one value, given once",
     "telvbench run: --speed требует одно значение и задаётся один раз"),
    (["run", "--stages", "7"], 2, "stderr",
     "telvbench run: --stages: '7' is not a list of stages 1 to 6 such as 1,2,4 or 1-6 (telvbench run --help)",
     "telvbench run: --stages: '7' - не список этапов от 1 до 6, как 1,2,4 или 1-6 (telvbench run --help)"),
    (["convert", "r.dat", "-o", "r.cff"], 2, "stderr", "telvbench convert: a .cff file needs --rev 2013",
     "telvbench convert: файл .cff требует --rev 2013"),
    (["nominal", "r.txt", "--tolerance", "10", "-o", "t.ini"], 2, "stderr",
     "telvbench nominal: --tolerance takes a percent (10%), --absolute a number of volts (0.05), "
     "--absolute-time a number of seconds (0.005)",
     "telvbench nominal: --tolerance принимает процент (10%), --absolute - число вольт (0.05), "
     "--absolute-time - число секунд (0.005)"),
    (["nominal", "-o", "t.ini"], 2, "stderr", "telvbench nominal: no report file given",
     "telvbench nominal: не задано: файл отчёта"),
    (["pages", "--help"], 0, "stdout", "usage: telvbench pages -o DIR [--due DAYS] [--nominal TYPE.ini] ARCHIVE...",
     "использование: telvbench pages -o ПАПКА [--due ДНЕЙ] [--nominal TYPE.ini] АРХИВ..."),
    (["pages", "--frob"], 2, "stderr", "telvbench pages: unknown option '--frob'",
     "telvbench pages: неизвестный параметр '--frob'"),
    (["pages", "-o"], 2, "stderr", "telvbench pages: -o needs one value, given once",
     "telvbench pages: -o требует одно значение и задаётся один раз"),
    (["pages", "--due", "x", "-o", "site", "r.txt"], 2, "stderr",
     "telvbench pages: --due takes a count of days from 1, not 'x'",
     "telvbench pages: --due принимает число дней от 1, а не 'x'"),
    (["db", "--help"], 0, "stdout", "usage: telvbench db [--db TARGET] COMMAND [options]",
     "использование: telvbench db [--db БАЗА] КОМАНДА [параметры]"),
    (["db", "frob"], 2, "stderr", "telvbench db: unknown command 'frob'", "telvbench db: неизвестная команда 'frob'"),
    (["db", "units", "--frob"], 2, "stderr", "telvbench db units: unknown option '--frob'",
     "telvbench db units: неизвестный параметр '--frob'"),
    # The results database's refusals (db/): a folder for an SQLite file,
    # and a connection string libpq refuses, its password never shown
    # (libpq's own reason stays English, as the system's do).
    (["db", "--db", ".", "units"], 1, "stderr",
     "telvbench db units: .: not a database file (a folder, a FIFO or a device)",
     "telvbench db units: .: не файл базы данных (папка, FIFO или устройство)"),
    (["db", "--db", "postgresql://bench:secret@localhost:99999999/shop", "units"], 1, "stderr",
     "telvbench db units: postgresql://bench:***@localhost:99999999/shop: cannot connect: "
     "invalid port number: \"99999999\"",
     "telvbench db units: postgresql://bench:***@localhost:99999999/shop: не удаётся соединиться: "
     "invalid port number: \"99999999\""),
    (["nominal", "r.txt", "--tolerance", "10%", "--absolute", "0.05x", "-o", "t.ini"], 2, "stderr",
     "telvbench nominal: --tolerance/--absolute/--absolute-time: '0.05x' is not a tolerance (N% or N)",
     "telvbench nominal: --tolerance/--absolute/--absolute-time: '0.05x' - не допуск (N% или N)"),
    # The report reader's reasons (damaged.txt, mixed.txt: fixtures()).
    (["assess", "damaged.txt", "--nominal", "ok.ini"], 2, "stderr",
     "telvbench assess: damaged.txt: line 2: not the report's log tag line; nothing written",
     "telvbench assess: damaged.txt: строка 2: не строка метки журнала отчёта; ничего не записано"),
    (["assess", "mixed.txt", "--nominal", "ok.ini"], 3, "stderr",
     "telvbench assess: mixed.txt: line 36: not the report's log tag line; the report from line 35 is skipped",
     "telvbench assess: mixed.txt: строка 36: не строка метки журнала отчёта; отчёт со строки 35 пропущен"),
    # The nominal file's: a word of the file's own in the reason.
    (["assess", "mixed.txt", "--nominal", "bad.ini"], 2, "stderr",
     "telvbench assess: bad.ini: line 1: an unknown section [единица] (the sections are [unit], [characteristic], "
     "[threshold], [timing])",
     "telvbench assess: bad.ini: строка 1: неизвестный раздел [единица] (разделы: [unit], [characteristic], "
     "[threshold], [timing])"),
    (["analyze", "bad.cfg"], 2, "stderr",
     "telvbench analyze: bad.cfg: refused (.cfg line 3 (analog channel 1): 9 fields where 10 or 13 are expected)",
     "telvbench analyze: bad.cfg: не принята (.cfg, строка 3 (аналоговый канал 1): полей 9, а ожидается 10 или 13)"),
    (["analyze", "short.783"], 2, "stderr", "telvbench analyze: short.783: refused (shorter than the 30-byte .783 header)",
     "telvbench analyze: short.783: не принята (короче 30-байтного заголовка .783)"),
    (["convert", "gap.cfg", "-o", "roles.cfg", "--roles", "ozz"], 2, "stderr",
     'telvbench convert: gap.cfg: refused (--roles: "ozz" is not ROLE=CHANNEL)',
     'telvbench convert: gap.cfg: не принята (--roles: "ozz" - не РОЛЬ=КАНАЛ)'),
    (["run", "--unit", "unit.ini", "--stages", "1", "--report", "r.txt"], 2, "stderr",
     "telvbench run: --unit unit.ini:4: unknown key 'foo' in [3Io+] (channel, pickup)",
     "telvbench run: --unit unit.ini:4: неизвестный ключ 'foo' в [3Io+] (channel, pickup)"),
]

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


# A conversion in each language: its note, and its files byte for byte
# the same in both (the texts a file holds are the file's, never the
# terminal's).
CONVERSION = (["convert", "gap.cfg", "-o", "%s.cfg"], "telvbench convert: gap.cfg: A1: 1 of 4 samples missing: written as missing",
              "telvbench convert: gap.cfg: A1: недостаёт 1 из 4 отсчётов: записаны как недостающие")

# Which variable wins: (environment, language).
CHOICE = [
    ({"LANG": "ru_RU.UTF-8"}, RU),
    ({"LANG": "C"}, EN),
    ({}, EN),
    ({"LANG": "ru_RU.UTF-8", "LC_MESSAGES": "C"}, EN),
    ({"LANG": "C", "LC_MESSAGES": "ru_RU.UTF-8"}, RU),
    ({"LANG": "C", "LC_ALL": "ru_RU.UTF-8"}, RU),
    ({"LANG": "ru_RU.UTF-8", "LC_ALL": "C"}, EN),
    ({"LANG": "C", "LANGUAGE": "ru"}, EN),
    ({"LANG": "C.UTF-8", "LANGUAGE": "ru"}, EN),
    ({"LANG": "ru_RU.UTF-8", "LANGUAGE": "en"}, EN),
    ({"LANG": "de_DE.UTF-8"}, EN),
]

# Under Wine: (environment, code page set with chcp or None for a pipe,
# language, the encoding of the output: English is ASCII but for the
# file's own words it quotes).
WINE = [
    ({"LANG": "ru_RU.UTF-8"}, 866, RU, "cp866"),
    ({"LANG": "ru_RU.UTF-8"}, 1251, RU, "cp1251"),
    ({"LANG": "ru_RU.UTF-8"}, 65001, RU, "utf-8"),
    ({"LANG": "ru_RU.UTF-8"}, None, RU, "utf-8"),
    ({"LANG": "ru_RU.UTF-8", "LC_MESSAGES": "C"}, 866, EN, "cp866"),
    ({"LANG": "ru_RU.UTF-8", "LC_MESSAGES": "C"}, None, EN, "utf-8"),
]

failures = []
PROFILE = ""   # a profile.ini in the scratch folder, never written


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def environment(extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_CTYPE")}
    env["TELVBENCH_PROFILE"] = PROFILE
    env.update(extra)
    return env


def first_line(data, encoding):
    text = data.decode(encoding)
    return text.split("\n", 1)[0].rstrip("\r")


def expect(label, status, got_status, line, wanted):
    if got_status != status:
        fail("%s: status %d, not %d" % (label, got_status, status))
    elif line != wanted:
        fail("%s: %r, not %r" % (label, line, wanted))


def fixtures(scratch):
    """A report damaged in its second line alone (damaged.txt) and after a
    whole one (mixed.txt), a nominal file and one with an unknown section
    (bad.ini, UTF-8)."""
    with open(os.path.join(FIXTURES, "report", "full_report.txt"), "rb") as f:
        whole = f.read()
    lines = whole.split(b"\n")
    lines[1] = b"x\r"
    damaged = b"\n".join(lines)
    for name, data in (("damaged.txt", damaged), ("mixed.txt", whole + damaged), ("bad.ini", "[единица]\n".encode())):
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(data)
    with open(os.path.join(FIXTURES, "nominal", "telv_type.ini"), "rb") as f, \
            open(os.path.join(scratch, "ok.ini"), "wb") as o:
        o.write(f.read())


def files_kept(tool, scratch):
    """assess --json and nominal's file: the same bytes in Russian as in
    English, the reader's reason English in the JSON."""
    made = {}
    for language, env in ((RU, {"LANG": "ru_RU.UTF-8"}), (EN, {"LANG": "C"})):
        r = subprocess.run([tool, "assess", "mixed.txt", "--nominal", "ok.ini", "--json"], cwd=scratch,
                           env=environment(env), capture_output=True, timeout=60)
        out = os.path.join(scratch, "made-%s.ini" % language)
        n = subprocess.run([tool, "nominal", "mixed.txt", "--tolerance", "10%", "-o", out], cwd=scratch,
                           env=environment(env), capture_output=True, timeout=60)
        if n.returncode != 0 or not os.path.exists(out):
            fail("nominal (%s): status %d, %r" % (language, n.returncode, n.stderr[:200]))
            return
        with open(out, "rb") as f:
            made[language] = (r.stdout, f.read())
    if b'"reason": "not the report\'s log tag line"' not in made[RU][0]:
        fail("assess --json (ru): the reader's reason not English: %r" % made[RU][0][-300:])
    if made[RU][0] != made[EN][0]:
        fail("assess --json: other bytes in Russian than in English")
    if made[RU][1] != made[EN][1]:
        fail("nominal's file: other bytes in Russian than in English")


def native(tool, scratch):
    fixtures(scratch)
    files_kept(tool, scratch)
    for args, status, stream, english, russian in CASES:
        for language, env in ((RU, {"LANG": "ru_RU.UTF-8"}), (EN, {"LANG": "C"})):
            r = subprocess.run([tool] + args, cwd=scratch, env=environment(env), capture_output=True, timeout=60)
            data = r.stdout if stream == "stdout" else r.stderr
            wanted = russian if language == RU else english
            if language == EN and any(b >= 0x80 for b in data) and not any(ord(c) >= 0x80 for c in english):
                fail("%s LANG=C: bytes above 0x7f in English output" % " ".join(args))
            expect("%s (%s)" % (" ".join(args) or "(none)", language), status, r.returncode,
                   first_line(data, "utf-8"), wanted)
    for env, language in CHOICE:
        r = subprocess.run([tool, "frobnicate"], env=environment(env), capture_output=True, timeout=60)
        wanted = CASES[2][4 if language == RU else 3]
        expect("%s" % env, 2, r.returncode, first_line(r.stderr, "utf-8"), wanted)
    args, english, russian = CONVERSION
    written = {}
    for language, env, wanted in ((RU, {"LANG": "ru_RU.UTF-8"}, russian), (EN, {"LANG": "C"}, english)):
        r = subprocess.run([tool] + [a.replace("%s", language) for a in args], cwd=scratch, env=environment(env),
                           capture_output=True, timeout=60)
        expect("convert gap.cfg (%s)" % language, 0, r.returncode, first_line(r.stderr, "utf-8"), wanted)
        written[language] = []
        for ext in (".cfg", ".dat"):
            with open(os.path.join(scratch, language + ext), "rb") as f:
                written[language].append(f.read())
    if written[RU] != written[EN]:
        fail("convert gap.cfg: the files written under LANG=ru_RU.UTF-8 differ from those under LANG=C")


def wine(tool, scratch):
    """Each case in a console of its own (script gives Wine a terminal);
    the tool's stderr goes to a file, so the bytes are the tool's."""
    fixtures(scratch)
    picked = [c for c in CASES if c[0] in (["--help"], ["frobnicate"], ["plot", "r.txt", "-o"],
                                           ["assess", "r.txt"], ["tone", "calib1k", "--loud", "-o", "x.wav"],
                                           ["assess", "mixed.txt", "--nominal", "bad.ini"],
                                           ["analyze", "bad.cfg"])]
    exe = os.path.basename(tool)
    folder = os.path.dirname(os.path.abspath(tool))
    for env, codepage, language, encoding in WINE:
        for args, status, stream, english, russian in picked:
            out = os.path.join(scratch, "out.txt")
            err = os.path.join(scratch, "err.txt")
            for f in (out, err):
                if os.path.exists(f):
                    os.remove(f)
            # Wine passes the command to cmd with its quotes escaped: the
            # tool by its relative path, the arguments (no blanks) bare.
            bare = " ".join(args)
            relative = os.path.relpath(os.path.join(folder, exe), scratch).replace("/", "\\")
            if codepage is None:
                with open(out, "wb") as o, open(err, "wb") as e:
                    r = subprocess.run(["wine", os.path.join(folder, exe)] + args, cwd=scratch, env=environment(env),
                                       stdout=o, stderr=e, stdin=subprocess.DEVNULL, timeout=120)
                got = r.returncode
            else:
                command = ("chcp %d >nul & %s %s >out.txt 2>err.txt & echo %%errorlevel%% >status.txt"
                           % (codepage, relative, bare))
                subprocess.run(["script", "-qec", "wine cmd /c '%s'" % command, "/dev/null"], cwd=scratch,
                               env=environment(env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=120)
                with open(os.path.join(scratch, "status.txt"), "rb") as f:
                    got = int(f.read().strip() or b"-1")
            with open(out if stream == "stdout" else err, "rb") as f:
                data = f.read()
            wanted = russian if language == RU else english
            label = "wine %s %s chcp %s: %s" % (env, language, codepage, " ".join(args) or "(none)")
            try:
                line = first_line(data, encoding)
            except UnicodeDecodeError:
                fail("%s: not %s: %r" % (label, encoding, data[:80]))
                continue
            expect(label, status, got, line, wanted)


def main():
    tool = os.path.abspath(sys.argv[1])
    global PROFILE
    scratch = os.path.abspath(sys.argv[2])
    os.makedirs(scratch, exist_ok=True)
    PROFILE = os.path.join(scratch, "profile.ini")
    for name, text in FILES.items():
        with open(os.path.join(scratch, name), "wb") as f:
            f.write(text.encode("ascii"))
    if "--wine" in sys.argv[3:]:
        wine(tool, scratch)
    else:
        native(tool, scratch)
    if failures:
        sys.exit("%d failed" % len(failures))
    print("help and refusals in Russian and English: all as expected")


if __name__ == "__main__":
    main()
