#!/usr/bin/python3
"""check_completion.py: the bash completion that packaging/cli_help.py makes
from the tool's --help texts, driven as bash drives it (COMP_WORDS and
COMP_CWORD, bash-completion's helpers loaded): each command is offered the
options it takes and no other, an option's listed values (--type, --rev,
--sound, --left-count), file names only where a file goes (folders only
for DIR), tone's kinds, and never the words of a usage line (OUT.cfg).

    check_completion.py TELVBENCH SOURCE_DIR SCRATCH_DIR
"""

import os
import shutil
import subprocess
import sys

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# The scratch folder, where the completion runs: one file and one folder.
FILES = {"rec.783", "folder"}
NOTHING = set()

# (the words after "telvbench", the last one being completed; what is
# offered, exactly).
CASES = [
    (["convert", "-o", ""], FILES),
    (["convert", "rec.783", "-o", "O"], NOTHING),
    (["convert", "--type", ""], {"binary", "ascii", "binary32", "float32"}),
    (["convert", "--rev", ""], {"1999", "2013"}),
    (["convert", ""], FILES),
    (["convert", "--"], {"--allow-short", "--help", "--rev", "--roles", "--type"}),
    (["run", "--sound", ""], {"sim", "pulse"}),
    (["run", "--save-dir", ""], {"folder"}),
    (["run", "--report", ""], FILES),
    (["run", "--stages", ""], NOTHING),
    (["run", ""], NOTHING),
    (["run", "--json", ""], NOTHING),
    (["run", "--pro"], {"--protocol"}),
    (["protocol", "--pro"], NOTHING),
    (["protocol", "--"], {"--help", "--last", "--nominal"}),
    (["protocol", "-"], {"-o", "--help", "--last", "--nominal"}),
    (["protocol", "x.txt", "--last", ""], NOTHING),
    (["protocol", ""], FILES),
    (["plot", "--nominal", ""], FILES),
    (["assess", "--"], {"--help", "--json", "--last", "--nominal"}),
    (["analyze", "--"], {"--from-event", "--help", "--json", "--plot", "--roles"}),
    (["nominal", "--tolerance", ""], NOTHING),
    (["nominal", "--"], {"--absolute", "--absolute-time", "--help", "--tolerance"}),
    (["tone", ""], {"calib1k", "calib50", "selective", "characteristic", "threshold"}),
    (["tone", "calib1k", ""], NOTHING),
    (["tone", "selective", "--freq", ""], NOTHING),
    (["tone", "threshold", "--left-count", ""], {"0", "88200"}),
    (["tone", "-o", ""], FILES),
    ([""], {"tone", "analyze", "run", "plot", "protocol", "assess", "nominal", "convert", "pages", "db", "--help",
            "--version"}),
    (["db", ""], {"import", "assess", "units", "runs", "stats", "plot", "protocol", "export", "pages"}),
    (["db", "import", "--nominal", ""], FILES),
]


def offered(script, words, scratch):
    program = """source %s
source "$1"; shift
COMP_WORDS=(telvbench "$@"); COMP_CWORD=$#; COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
_telvbench telvbench "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%%s\\n' "${COMPREPLY[@]}"
""" % BASH_COMPLETION
    r = subprocess.run(["bash", "-c", program, "complete", script] + words, cwd=scratch, capture_output=True,
                       timeout=60)
    if r.returncode != 0:
        raise SystemExit("bash for %r: exit status %d, %r" % (words, r.returncode, r.stderr))
    return {w.rstrip("/") for w in r.stdout.decode().splitlines() if w}


def main():
    tool, source, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(scratch, "folder"))
    open(os.path.join(scratch, "rec.783"), "wb").close()
    script = os.path.join(scratch, "..", os.path.basename(scratch) + ".bash")
    subprocess.run([sys.executable, os.path.join(source, "packaging", "cli_help.py"), "completion", tool, script],
                   check=True, timeout=120)
    failures = []
    for words, wanted in CASES:
        got = offered(script, words, scratch)
        if got != wanted:
            failures.append("telvbench %s<TAB>: offers %r, not %r" % (" ".join(words), sorted(got), sorted(wanted)))
    for line in failures:
        print("FAIL: " + line)
    if not failures:
        print("check_completion: %d cases passed" % len(CASES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
