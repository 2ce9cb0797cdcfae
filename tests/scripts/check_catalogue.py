#!/usr/bin/python3
"""check_catalogue.py: the Russian catalogue po/ru.po against the messages
marked in the sources, with gettext's own checks.

    check_catalogue.py SOURCE_DIR SCRATCH_DIR

  - xgettext extracts the marked texts (_() and N_()) of the sources that
    make texts a user reads (ROOMS below) into SCRATCH_DIR/telvbench.pot; a msgid
    that is not ASCII fails (code page 1251 is the sources' execution
    character set, so such a text would never be found);
  - msgcmp fails on a marked text po/ru.po lacks, or has only untranslated
    or fuzzy;
  - msgmerge puts the sources' format flags on the catalogue's entries and
    msgfmt --check fails on a translation whose format specifiers differ
    from the English (c-format), and on a bad header;
  - the checks are then run on two copies of the catalogue with a fault
    planted in each (a message taken out, a %s turned into %d), and fail
    unless both are caught: a check that lets them pass checks nothing.

Entries of the catalogue that no source marks any more are named (they do
no harm; msgmerge would make them obsolete).

  - scripts/unmarked-messages.py --check po/unmarked.txt fails on a text
    of the rooms that reads as words and is neither marked nor listed in
    po/unmarked.txt as not for a user (markup, SQL, the files' own words),
    so that a new message cannot be left in English unseen; it is run on a
    copy of the list without its first entry too, and must fail there.
"""
import glob
import os
import re
import subprocess
import sys

ROOMS = ("common", "signal", "recording", "report", "run", "verdict", "pictures", "site", "db", "shell",
         "shell/win32", "platform/sim", "cli", "intl")
MARKED = tuple("%s/*.%s" % (room, ext) for room in ROOMS for ext in ("cpp", "h"))


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def sources(root):
    found = []
    for pattern in MARKED:
        found += sorted(glob.glob(os.path.join(root, pattern)))
    return [os.path.relpath(p, root) for p in found]


def extract(root, pot):
    r = run(["xgettext", "-k", "--keyword=_", "--keyword=N_", "--from-code=UTF-8", "--language=C++",
             "--add-location=file", "--package-name=telvbench", "-o", pot] + sources(root), cwd=root)
    if r.returncode != 0:
        sys.exit("xgettext failed:\n" + r.stderr)


def msgids(po):
    """The msgids of a .po or .pot file, the header left out."""
    with open(po, encoding="utf-8") as f:
        text = f.read()
    found = []
    for entry in text.split("\n\n"):
        lines = [l for l in entry.splitlines() if not l.startswith("#")]
        parts, on = [], False
        for line in lines:
            if line.startswith("msgid "):
                on, line = True, line[6:]
            elif line.startswith(("msgstr", "msgid_plural", "msgctxt")):
                on = False
            if on and line.startswith('"'):
                parts.append(line[1:-1])
        if parts and "".join(parts):
            found.append("".join(parts))
    return found


def faults(pot, po, scratch):
    """The checks' complaints about po against pot, [] when it passes."""
    complaints = []
    r = run(["msgcmp", po, pot])
    if r.returncode != 0:
        complaints.append("msgcmp: a marked message the catalogue lacks:\n" + r.stderr.strip())
    merged = os.path.join(scratch, "merged.po")
    r = run(["msgmerge", "--quiet", "--no-fuzzy-matching", "-o", merged, po, pot])
    if r.returncode != 0:
        complaints.append("msgmerge failed:\n" + r.stderr.strip())
        return complaints
    r = run(["msgfmt", "--check", "-o", os.devnull, merged])
    if r.returncode != 0:
        complaints.append("msgfmt --check: a translation whose format differs, or a bad header:\n" +
                          r.stderr.strip())
    return complaints


def plant(po, out, how):
    """A copy of po with one fault: 'drop' takes out the first c-format
    entry, 'format' turns the %s of its translation into %d."""
    with open(po, encoding="utf-8") as f:
        entries = f.read().split("\n\n")
    for i, entry in enumerate(entries):
        if "#, c-format" in entry and "%s" in entry.split("msgstr", 1)[1]:
            if how == "drop":
                del entries[i]
            else:
                head, tail = entry.split("msgstr", 1)
                entries[i] = head + "msgstr" + tail.replace("%s", "%d", 1)
            break
    else:
        sys.exit("check_catalogue: no c-format entry with %s to plant a fault in")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n\n".join(entries))


def unmarked_faults(root, scratch):
    """The texts left unmarked that po/unmarked.txt does not list, and the
    check of them run on a list with one entry taken out."""
    script = os.path.join(root, "scripts", "unmarked-messages.py")
    listed = os.path.join(root, "po", "unmarked.txt")
    r = run([sys.executable, script, "--check", listed] + list(ROOMS), cwd=root)
    complaints = [] if r.returncode == 0 else [r.stdout.strip() + r.stderr.strip()]
    with open(listed, encoding="utf-8") as f:
        lines = f.readlines()
    first = next(i for i, line in enumerate(lines) if line.strip() and not line.startswith("#"))
    short = os.path.join(scratch, "unmarked-short.txt")
    with open(short, "w", encoding="utf-8") as f:
        f.writelines(lines[:first] + lines[first + 1:])
    if run([sys.executable, script, "--check", short] + list(ROOMS), cwd=root).returncode != 1:
        complaints.append("unmarked-messages.py --check let a text missing from its list pass")
    return complaints


def main():
    root, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    pot = os.path.join(scratch, "telvbench.pot")
    po = os.path.join(root, "po", "ru.po")
    extract(root, pot)
    marked = msgids(pot)
    if len(marked) < 10:
        sys.exit("check_catalogue: only %d marked messages found in %s" % (len(marked), ", ".join(MARKED)))
    failed = []
    for m in marked:
        if not all(ord(c) < 128 for c in m):
            failed.append("a marked text that is not ASCII (never found at run time): %r" % m[:80])
    failed += faults(pot, po, scratch)
    stale = sorted(set(msgids(po)) - set(marked))
    for m in stale:
        print("note: po/ru.po translates a text no source marks: %r" % m[:80])
    failed += unmarked_faults(root, scratch)
    for how in ("drop", "format"):
        planted = os.path.join(scratch, "planted-%s.po" % how)
        plant(po, planted, how)
        if not faults(pot, planted, scratch):
            failed.append("the checks let a planted fault pass (%s)" % how)
    if failed:
        sys.exit("\n".join(failed))
    print("po/ru.po: %d marked messages, each translated with its formats" % len(marked))


if __name__ == "__main__":
    main()
