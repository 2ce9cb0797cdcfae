#!/usr/bin/env python3
"""unmarked-messages.py: the English texts a user may see that are not yet
marked for translation (_() or N_(), intl/intl.h), one a line as
FILE:LINE: "TEXT", then the count per file; the list to work through when
marking the tool's messages.

    scripts/unmarked-messages.py [FOLDER...]      (default: cli)

Every string literal xgettext finds in the folders' .cpp and .h files
(xgettext --extract-all) less those it finds marked, keeping the texts
that read as words: two letters or more and a blank, or a word followed by
a colon ("unknown option:"). Left out: texts with Cyrillic letters (the
system's own Russian texts in code page 1251: the report's, the protocol's,
the verdict's), JSON (a quoted key followed by ':'), file names and
extensions, option names alone, formats without words. The other rooms'
texts (the reasons the tool prints after its own words, the window's)
are listed with their folders named: `unmarked-messages.py recording
report verdict`. Exit status 0 whatever it finds.

    scripts/unmarked-messages.py --check LIST ROOM...
    scripts/unmarked-messages.py --write LIST ROOM...

The texts that are not for translation (markup, SQL, the files' own
words, machine-read lines) are kept in LIST (po/unmarked.txt), one a line
as FILE: "TEXT" (no line numbers, so that an edit above them does not
churn it). --check lists every unmarked text of the rooms that LIST lacks
and exits 1 when there is one (CTest intl_catalogue runs it: a new
message left unmarked fails), and names LIST's entries no source has any
more; --write makes LIST anew from what is unmarked now, after each text
left in it was judged not for a user to read.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def entries(pot):
    """[(msgid, [(file, line)])] of a .pot file (none when xgettext found
    nothing and so wrote no file)."""
    if not os.path.exists(pot):
        return []
    with open(pot, encoding="utf-8") as f:
        text = f.read()
    out = []
    for block in text.split("\n\n"):
        places, parts, on = [], [], False
        for line in block.splitlines():
            if line.startswith("#:"):
                for ref in line[2:].split():
                    name, _, number = ref.rpartition(":")
                    places.append((name, int(number) if number.isdigit() else 0))
            elif line.startswith("msgid "):
                on, line = True, line[6:]
            elif line.startswith(("msgstr", "msgid_plural", "msgctxt")):
                on = False
            if on and line.startswith('"'):
                parts.append(line[1:-1])
        msgid = "".join(parts)
        if msgid:
            out.append((msgid, places))
    return out


def extract(files, extra, pot):
    r = subprocess.run(["xgettext", "--from-code=UTF-8", "--language=C++", "--no-wrap", "-o", pot] + extra + files,
                       cwd=ROOT, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("xgettext failed:\n" + r.stderr)


WORDS = re.compile(r"[A-Za-z]{2,}\s+[^\s%]|[A-Za-z]{2,}:")


def user_visible(msgid):
    text = msgid.replace("\\n", " ").replace("\\t", " ")
    if re.search("[\u0400-\u04ff]", text):
        return False
    if re.search(r'\\"\w+\\":', text) or text.lstrip().startswith(("{", "}", "[")):
        return False
    if re.fullmatch(r"\s*-{1,2}[a-z][a-z0-9-]*\s*", text):
        return False
    if re.fullmatch(r"[\w.*/-]*\.[A-Za-z0-9]{1,5}", text.strip()):
        return False
    return bool(WORDS.search(text))


def main():
    try:
        list_unmarked()
    except BrokenPipeError:
        pass


def unmarked(folders):
    """[((file, line), msgid)] of the texts the folders' sources leave unmarked."""
    files = []
    for folder in folders:
        for ext in ("cpp", "h"):
            files += sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, folder, "*." + ext)))
    if not files:
        sys.exit("no .cpp or .h files in " + ", ".join(folders))
    with tempfile.TemporaryDirectory() as scratch:
        every = os.path.join(scratch, "all.pot")
        marked = os.path.join(scratch, "marked.pot")
        extract(files, ["--extract-all"], every)
        extract(files, ["-k", "--keyword=_", "--keyword=N_"], marked)
        done = {(m, p) for m, places in entries(marked) for p in places}
        left = []
        for msgid, places in entries(every):
            if not user_visible(msgid):
                continue
            for place in places:
                if (msgid, place) not in done:
                    left.append((place, msgid))
    left.sort()
    return left


def entry(place, msgid):
    return '%s: "%s"' % (place[0], msgid)


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return {line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")}


def check_list(path, folders):
    kept = read_list(path)
    now = {entry(place, msgid) for place, msgid in unmarked(folders)}
    for line in sorted(kept - now):
        print("note: %s lists a text no source has any more: %s" % (path, line))
    new = sorted(now - kept)
    for line in new:
        print("unmarked: %s" % line)
    if new:
        print("%d texts a user may read are not marked for translation (mark them with _() or N_() and "
              "translate them in po/ru.po; a text that is not for a user goes into %s: "
              "scripts/unmarked-messages.py --write)" % (len(new), path))
        sys.exit(1)


def write_list(path, folders):
    lines = sorted({entry(place, msgid) for place, msgid in unmarked(folders)})
    with open(path, "w", encoding="utf-8") as f:
        f.write("# The texts of the rooms that are not marked for translation, each judged\n"
                "# not for a user to read: markup, SQL, the files' own words, machine-read\n"
                "# lines. scripts/unmarked-messages.py --check fails on any other.\n")
        for line in lines:
            f.write(line + "\n")


def list_unmarked():
    if len(sys.argv) > 2 and sys.argv[1] in ("--check", "--write"):
        (check_list if sys.argv[1] == "--check" else write_list)(sys.argv[2], sys.argv[3:])
        return
    left = unmarked(sys.argv[1:] or ["cli"])
    counts = {}
    for (name, line), msgid in left:
        print('%s:%d: "%s"' % (name, line, msgid))
        counts[name] = counts.get(name, 0) + 1
    print()
    for name in sorted(counts):
        print("%5d  %s" % (counts[name], name))
    print("%5d  unmarked in all" % len(left))


if __name__ == "__main__":
    main()
