#!/usr/bin/env python3
"""cli_help.py: the tool's man page and bash completion, made from its own
--help texts, so every command and option the tool describes is in both.

    cli_help.py man TOOL OUT.gz [--help2man PATH] [--locale ru_RU.UTF-8]
        help2man over `TOOL --help` and `TOOL --version`, with a section
        COMMANDS holding each command's `TOOL COMMAND --help` and the hand
        part packaging/telvbench.h2m; gzip without a name or time. With
        --locale ru_RU.UTF-8 the Russian page, the same way from the
        tool's Russian help (help2man names its sections in Russian),
        with the hand part packaging/telvbench.ru.h2m
    cli_help.py completion TOOL OUT
        the bash completion: the commands, each command's options, the
        values an option lists (--freq 440|1000), files for FILE, DIR and
        OUT.svg arguments, and the words a command lists under "kinds:"
    cli_help.py describe TOOL
        prints what the completion offers, as JSON (for the tests)

What is read from the help texts:
  - the commands: the lines "  NAME   text" under "commands:" in `TOOL --help`;
  - a command's options: every --word (and -o) of its usage line and of
    the lines that start an entry ("  --word ..." under "options:", a
    kind's line under "kinds:"), not those the prose mentions (protocol's
    help names run --protocol); the word after it is its argument when it
    is upper case (FILE, N, OUT.svg, P%), a list of choices (440|1000) or
    of names (OUT.cfg|OUT.cff: a file); a lower-case word, a bracket or
    nothing means a flag. Choices of the usage line win over the entry's
    name for them (--type binary|ascii|... and --type TYPE); otherwise a
    free value wins over choices (--freq F and --freq 440|1000). A KIND
    whose entry describes its values as "NAME: ...; NAME: ..." (--sound)
    takes those names;
  - a command's first words: the names under "kinds:" (or "commands:", the
    sub-commands of db);
  - whether it takes a file: an upper-case word of its usage line that is
    no option's argument (FILE, RECORDING, FILE...; KIND is the kinds).
"""
import argparse
import gzip
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import sys

OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-o)(?:[ =]([^\s\]\[,]+))?")


# The Russian page's own words: its name, the section of the commands'
# help, the hand part, the first word of the tool's usage line.
# (help2man takes an argument's bytes for Latin-1: the Russian name is the
# hand part's section [ИМЯ].)
RUSSIAN = {"name": None, "commands": "КОМАНДЫ",
           "hand": "telvbench.ru.h2m", "usage": "использование:", "Usage": "Использование:"}
ENGLISH = {"name": "the command-line tool of the TELV test bench", "commands": "COMMANDS",
           "hand": "telvbench.h2m", "usage": "usage:", "Usage": "Usage:"}


def run_help(tool, *args, locale="C"):
    env = dict(os.environ, LC_ALL=locale, TELVBENCH_PROFILE=os.devnull)
    env.pop("LANGUAGE", None)
    r = subprocess.run([tool, *args], capture_output=True, env=env, timeout=60)
    if r.returncode != 0:
        raise SystemExit("%s %s: exit status %d" % (tool, " ".join(args), r.returncode))
    return r.stdout.decode("utf-8", "replace")


def block(text, header):
    """The lines of the block under 'header:' up to the first blank line."""
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() == header + ":":
            out = []
            for line in lines[i + 1:]:
                if not line.strip():
                    break
                out.append(line)
            return out
    return []


def commands(tool):
    """[(name, summary)] from the tool's --help."""
    found = []
    for line in block(run_help(tool, "--help"), "commands"):
        m = re.match(r"^  ([a-z][a-z0-9-]*)\s{2,}(.*)$", line)
        if m:
            found.append((m.group(1), m.group(2).strip()))
    if not found:
        raise SystemExit("%s --help lists no commands" % tool)
    return found


PLACEHOLDER = r"[A-Z][A-Z0-9_]*(\.[a-z0-9]+)?%?"


def argument_kind(word):
    """None for a flag; 'file', 'dir', 'none' (free value) or a list of choices."""
    if not word:
        return None
    if "|" in word and all(re.fullmatch(PLACEHOLDER, w) for w in word.split("|")):
        return "file"
    if "|" in word and re.fullmatch(r"[A-Za-z0-9.|-]+", word):
        return word.split("|")
    if re.fullmatch(PLACEHOLDER, word):
        if word == "DIR":
            return "dir"
        if "FILE" in word or "." in word:
            return "file"
        return "none"
    return None


def usage_lines(text):
    """The usage line and its continuation lines."""
    lines = text.splitlines()
    out = []
    for line in lines:
        if out and not line.strip():
            break
        if out or line.startswith("usage:"):
            out.append(line)
    return out


def entries(text):
    """[(head, description)]: each line that starts an entry ("  --word ..."
    under options:, a kind's line), the description that follows its
    left column and its continuation lines, joined by single blanks."""
    found = []
    for header in ("options", "kinds", "commands"):
        for line in block(text, header):
            if re.match(r"^  [^ ]", line):
                parts = re.split(r"\s{2,}", line.strip(), maxsplit=1)
                found.append([parts[0], parts[1] if len(parts) > 1 else ""])
            elif found and line.startswith("    "):
                found[-1][1] = (found[-1][1] + " " + line.strip()).strip()
    return found


def merge(options, option, kind):
    if option not in options:
        options[option] = kind
    elif options[option] != kind:
        # Described twice differently (--freq F and --freq 440|1000): a
        # free value wins over choices, any argument over a flag.
        old = options[option]
        if old is None or kind is None:
            options[option] = old if kind is None else kind
        elif isinstance(old, list) or isinstance(kind, list):
            options[option] = "none"


def describe(tool):
    """{command: {"options": {opt: kind}, "words": [...], "files": bool}}."""
    out = {}
    for name, _ in commands(tool):
        text = run_help(tool, name, "--help")
        usage = " ".join(usage_lines(text))
        options = {}
        for m in OPTION.finditer(usage):
            options[m.group(1)] = argument_kind(m.group(2))
        chosen = {o for o, k in options.items() if isinstance(k, list)}
        for head, description in entries(text):
            for m in OPTION.finditer(head):
                option, kind = m.group(1), argument_kind(m.group(2))
                if option in chosen:
                    continue
                named = re.findall(r"(?:^|;\s+)([a-z][a-z0-9]*):\s", description)
                if m.group(2) == "KIND" and len(named) > 1:
                    kind = named
                merge(options, option, kind)
        options.setdefault("--help", None)
        words = []
        for line in block(text, "kinds") + block(text, "commands"):
            m = re.match(r"^  ([a-z][a-z0-9-]*)", line)
            if m:
                words.append(m.group(1))
        # The usage line's own upper-case words: those after an option are
        # its arguments; the others are what the command takes.
        rest = OPTION.sub(" ", usage.split(name, 1)[1] if name in usage else "")
        files = any(w.rstrip(".") not in ("KIND",) for w in re.findall(r"\b[A-Z][A-Z0-9_]*\b(?:\.\.\.)?", rest))
        out[name] = {"options": options, "words": words, "files": files}
    return out


# --- The completion -----------------------------------------------------------------

def completion(tool):
    info = describe(tool)
    names = " ".join(info)
    lines = [
        "# bash completion for telvbench, made from the --help texts of",
        "# telvbench %s (packaging/cli_help.py); do not edit." % run_help(tool, "--version").split()[-1],
        "",
        "_telvbench()",
        "{",
        "    local cur prev words cword",
        "    _init_completion || return",
        "",
        "    if [ \"$cword\" -eq 1 ]; then",
        "        COMPREPLY=($(compgen -W '%s --help --version' -- \"$cur\"))" % names,
        "        return",
        "    fi",
        "",
        "    local options='' files='' dirs='' values='' kinds='' takes_files=''",
        "    case ${words[1]} in",
    ]
    for name, entry in info.items():
        options = sorted(entry["options"])
        files = sorted(o for o, k in entry["options"].items() if k == "file")
        dirs = sorted(o for o, k in entry["options"].items() if k == "dir")
        values = sorted(o for o, k in entry["options"].items() if k == "none")
        lines.append("        %s)" % name)
        lines.append("            options='%s'" % " ".join(options))
        if files:
            lines.append("            files='%s'" % " ".join(files))
        if dirs:
            lines.append("            dirs='%s'" % " ".join(dirs))
        if values:
            lines.append("            values='%s'" % " ".join(values))
        if entry["words"]:
            lines.append("            kinds='%s'" % " ".join(entry["words"]))
        lines.append("            case $prev in")
        for option, kind in sorted(entry["options"].items()):
            if isinstance(kind, list):
                lines.append("                %s) COMPREPLY=($(compgen -W '%s' -- \"$cur\")); return ;;"
                             % (option, " ".join(kind)))
        lines.append("            esac")
        if entry["files"]:
            lines.append("            takes_files=1")
        lines.append("            ;;")
    lines += [
        "        *) return ;;",
        "    esac",
        "",
        "    case \" $files \" in *\" $prev \"*) _filedir; return ;; esac",
        "    case \" $dirs \" in *\" $prev \"*) _filedir -d; return ;; esac",
        "    case \" $values \" in *\" $prev \"*) return ;; esac",
        "    if [[ $cur == -* ]]; then",
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))",
        "        return",
        "    fi",
        "    if [ -n \"$kinds\" ] && [ \"$cword\" -eq 2 ]; then",
        "        COMPREPLY=($(compgen -W \"$kinds\" -- \"$cur\"))",
        "        return",
        "    fi",
        "    [ -n \"$takes_files\" ] && _filedir",
        "} &&",
        "    complete -F _telvbench telvbench",
        "",
    ]
    return "\n".join(lines)


# --- The man page -------------------------------------------------------------------

def roff_lines(text):
    out = []
    for line in text.rstrip("\n").splitlines():
        line = line.replace("\\", "\\e")
        if line.startswith((".", "'")):
            line = "\\&" + line
        out.append(line)
    return out


def man_include(tool, locale="C"):
    words = RUSSIAN if locale != "C" else ENGLISH
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, words["hand"]), encoding="utf-8") as f:
        hand = f.read()
    part = ["[%s]" % words["commands"]]
    for name, summary in commands(tool):
        part += [".SS \"%s\"" % name, ".nf"] + roff_lines(run_help(tool, name, "--help", locale=locale)) + [".fi"]
    return "\n".join(part) + "\n\n" + hand


def man(tool, out, help2man, locale="C"):
    words = RUSSIAN if locale != "C" else ENGLISH
    include = out + ".h2m"
    page = out + ".roff"
    with open(include, "w", encoding="utf-8") as f:
        f.write(man_include(tool, locale))
    # help2man takes the synopsis from a line "Usage:"; the tool writes
    # "usage:". A wrapper of the tool's name gives help2man the capital.
    folder = tempfile.mkdtemp()
    wrapper = os.path.join(folder, os.path.basename(tool))
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n%s \"$@\" | sed '1s/^%s/%s/'\n" % (shlex.quote(tool), words["usage"], words["Usage"]))
    os.chmod(wrapper, 0o755)
    env = dict(os.environ, LC_ALL="C", TELVBENCH_PROFILE=os.devnull)
    try:
        name = ["--name", words["name"]] if words["name"] else []
        subprocess.run([help2man, "--no-info", "--section", "1", "--locale", locale] + name +
                       ["--include", include, "--output", page, wrapper],
                       check=True, env=env, timeout=120)
    finally:
        shutil.rmtree(folder)
    with open(page, "rb") as f:
        data = f.read()
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, compresslevel=9, mtime=0) as g:
        g.write(data)
    with open(out, "wb") as f:
        f.write(buffer.getvalue())
    os.remove(include)
    os.remove(page)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("man")
    p.add_argument("tool"), p.add_argument("out"), p.add_argument("--help2man", default="help2man")
    p.add_argument("--locale", default="C")
    p = sub.add_parser("completion")
    p.add_argument("tool"), p.add_argument("out")
    p = sub.add_parser("describe")
    p.add_argument("tool")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    if args.command == "man":
        man(tool, args.out, args.help2man, args.locale)
    elif args.command == "completion":
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(completion(tool))
    else:
        json.dump({"commands": [n for n, _ in commands(tool)], "details": describe(tool)},
                  sys.stdout, indent=1, sort_keys=True)
        print()


if __name__ == "__main__":
    main()
