#!/usr/bin/python3
"""check_guide.py: the operator's guide matches the program it describes.

  check_guide.py --guide docs/guide/guide.txt --program telvbench.exe \\
      --cli telvbench-cli.exe --source SOURCE_DIR [--page docs/guide/training.txt]

  1. Every text of the program the guide quotes ({{...}} and the lines of
     its message boxes, "…" standing for what the program fills in) is in
     the built program: each piece, in code page 1251 (the texts of the
     code) or UTF-16 (the dialog templates).
  2. Every message the program can show (the texts of the ShowMessage and
     ShowMessageFormatted calls in the program's sources, with "…" for
     their conversions) is one of the guide's message boxes, and the guide
     shows no message the program does not have.
  3. Every option of the command-line tool the guide's commands use is in
     the built tool, and every command name is one of its commands.
  4. Every picture the guide shows is in docs/guide/, and both outputs of
     the generator encode (the text form in code page 1251).
Prints one "ok:" line per check, or "FAIL:" lines and exits 1.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging"))
import docs  # noqa: E402

# The folders whose code is linked into telvbench.exe.
PROGRAM_FOLDERS = ("common", "signal", "run", "recording", "report", "shell", "platform/win32")
# Linked in, but reached only from the command-line tool (none: the
# window's stage 6 takes COMTRADE recordings too).
TOOL_ONLY_SOURCES = ()
FORMAT_CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXfFeEgGcsp]")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def pieces(text):
    return [p for p in text.split("…") if p.strip()]


def found_in(blob, piece):
    return piece.encode("cp1251") in blob or piece.encode("utf-16-le") in blob


def c_unescape(literal):
    out = []
    i = 0
    while i < len(literal):
        c = literal[i]
        if c == "\\" and i + 1 < len(literal):
            n = literal[i + 1]
            out.append({"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "'": "'"}.get(n, n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


LITERAL = r'"(?:[^"\\\n]|\\.)*"'
LITERAL_RUN = re.compile(r"(?:%s\s*)+" % LITERAL)


def literal_run_text(run):
    return "".join(c_unescape(m[1:-1]) for m in re.findall(LITERAL, run))


def call_arguments(code, start):
    """The text between the parenthesis at start and its match."""
    depth = 0
    i = start
    while i < len(code):
        c = code[i]
        if c == '"':
            m = re.compile(LITERAL).match(code, i)
            i = m.end()
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return code[start + 1:i]
        i += 1
    return ""


def program_messages(source):
    """{normalised message: 'file:line'} of every message box call."""
    found = {}
    for folder in PROGRAM_FOLDERS:
        for root, _, names in os.walk(os.path.join(source, folder)):
            for name in sorted(names):
                if not name.endswith(".cpp"):
                    continue
                path = os.path.join(root, name)
                if os.path.relpath(path, source) in TOOL_ONLY_SOURCES:
                    continue
                with open(path, encoding="utf-8") as f:
                    code = f.read()
                constants = {m.group(1): literal_run_text(m.group(2)) for m in re.finditer(
                    r"static const char (\w+)\[\]\s*=\s*((?:%s\s*)+);" % LITERAL, code)}
                for m in re.finditer(r"\bShowMessage(Formatted)?\s*\(", code):
                    before = code[max(0, m.start() - 20):m.start()]
                    if re.search(r"(void|int)\s+$", before):
                        continue  # the definition itself
                    args = call_arguments(code, m.end() - 1)
                    line = code.count("\n", 0, m.start()) + 1
                    where = "%s:%d" % (os.path.relpath(path, source), line)
                    texts = []
                    if m.group(1):
                        run = LITERAL_RUN.match(args.strip())
                        if run:
                            texts.append(literal_run_text(run.group(0)))
                    else:
                        texts += [literal_run_text(r.group(0)) for r in LITERAL_RUN.finditer(args)]
                        texts += [constants[w] for w in re.findall(r"\b\w+\b", args) if w in constants]
                    if not texts and args.strip() not in ("text",):
                        fail("%s: a message call whose text this check cannot read: %s"
                             % (where, args.strip()))
                    for text in texts:
                        found.setdefault(FORMAT_CONVERSION.sub("…", text), where)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guide", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--page", action="append", default=[],
                        help="another page whose quoted texts must be the program's")
    args = parser.parse_args()

    text = docs.read(args.guide)
    with open(args.program, "rb") as f:
        program = f.read()
    with open(args.cli, "rb") as f:
        cli = f.read()

    # 1. Quoted texts.
    quoted = docs.quoted_texts(text)
    for page in args.page:
        quoted += docs.quoted_texts(docs.read(page))
    missing = [q for q in quoted if not all(found_in(program, p) for p in pieces(q))]
    for q in missing:
        fail("the guide quotes %r, which telvbench.exe does not hold" % q)
    if not missing:
        print("ok: the %d texts the guide quotes are all in telvbench.exe" % len(quoted))

    # 2. Messages, both ways.
    in_program = program_messages(args.source)
    in_guide = set(docs.messages(text))
    for message, where in sorted(in_program.items(), key=lambda kv: kv[1]):
        if message not in in_guide:
            fail("%s shows %r, which the guide's messages do not explain" % (where, message))
    for message in sorted(in_guide - set(in_program)):
        fail("the guide explains the message %r, which the program does not show" % message)
    if set(in_program) == in_guide:
        print("ok: the guide explains each of the program's %d messages" % len(in_guide))

    # 3. The command-line tool's commands and options.
    cli_lines = []
    _, blocks = docs.parse(text)
    for kind, payload in blocks:
        if kind == "pre":
            cli_lines += [l for l in payload if l.startswith("telvbench-cli.exe")]
    cli_lines += [m for m in re.findall(r"`(telvbench-cli\.exe[^`]*)`", text)]
    options = set(re.findall(r"`(--[a-z][a-z0-9-]*)`", text))
    commands = set()
    for line in cli_lines:
        words = line.split()
        options.update(w for w in words if w.startswith("--"))
        if len(words) > 1 and not words[1].startswith("-") and words[1] != "КОМАНДА":
            commands.add(words[1])
    bad = [o for o in sorted(options) if o.encode() not in cli]
    bad += [c for c in sorted(commands) if ("  %s " % c).encode() not in cli]
    for b in bad:
        fail("the guide uses %r, which telvbench-cli.exe does not know" % b)
    if not bad:
        print("ok: the guide's %d commands and %d options are telvbench-cli.exe's"
              % (len(commands), len(options)))

    # 4. Pictures and encodings.
    folder = os.path.dirname(os.path.abspath(args.guide))
    images = [p[1] for k, p in blocks if k == "image"]
    for name in images:
        if not os.path.isfile(os.path.join(folder, name)):
            fail("the guide shows %s, which docs/guide/ does not hold" % name)
    title, blocks = docs.parse(text)
    try:
        docs.render_text(title, blocks, "guide-images").encode("cp1251")
        docs.render_html(title, blocks, "guide-images").encode("utf-8")
        print("ok: %d pictures; the text form encodes in code page 1251" % len(images))
    except UnicodeEncodeError as e:
        fail("the guide's text form does not encode in code page 1251: %s" % e)

    if failures:
        print("(the guide is docs/guide/guide.txt: quote program texts as {{...}} exactly, and give each "
              "message the program can show a box of '> ' lines in the chapter of messages)")
        sys.exit(1)


if __name__ == "__main__":
    main()
