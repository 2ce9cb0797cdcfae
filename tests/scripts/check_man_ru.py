#!/usr/bin/python3
"""check_man_ru.py: the man pages made from the tool's help
(packaging/cli_help.py man), the Russian one from the Russian help, as the
release makes them, rendered by man (man -l) as a reader sees them.

    check_man_ru.py TELVBENCH SOURCE_DIR SCRATCH_DIR

The Russian page (LANG=ru_RU.UTF-8): help2man's sections in Russian and
the hand part's (ИМЯ, ОБЗОР, ОПИСАНИЕ, КОМАНДЫ, ОКРУЖЕНИЕ, ФАЙЛЫ,
СМОТРИТЕ ТАКЖЕ), the name line, the synopsis from the Russian usage line,
each command the tool lists with its Russian usage line, the exit status
in Russian; valid UTF-8 with no text encoded twice (the bytes of UTF-8
read as Latin-1: "Ð", "Ñ"); no warning from man. The English page (LANG=C)
keeps its English sections and usage lines and has no Cyrillic letter.
"""
import os
import re
import subprocess
import sys

RUSSIAN_SECTIONS = ["ИМЯ", "ОБЗОР", "ОПИСАНИЕ", "КОМАНДЫ", "ОКРУЖЕНИЕ", "ФАЙЛЫ", "СМОТРИТЕ ТАКЖЕ"]
ENGLISH_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "ENVIRONMENT", "FILES", "SEE ALSO"]

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def commands(tool):
    env = dict(os.environ, LC_ALL="C", TELVBENCH_PROFILE=os.devnull)
    text = subprocess.run([tool, "--help"], capture_output=True, text=True, env=env, check=True).stdout
    block = text.split("commands:\n", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  ([a-z]+)\s", block, re.M)


def render(page, lang):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANGUAGE"}
    env.update(LANG=lang, MANWIDTH="100", MAN_KEEP_FORMATTING="", PAGER="cat")
    r = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, env=env, timeout=60)
    if r.returncode != 0 or r.stderr.strip():
        fail("man -l %s (%s): status %d: %s" % (os.path.basename(page), lang, r.returncode,
                                                r.stderr.decode("utf-8", "replace")[:300]))
    # man puts no backspaces into a pipe; cut any left.
    return re.sub(".\b", "", r.stdout.decode("utf-8"))


def main():
    tool, source, scratch = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    os.makedirs(scratch, exist_ok=True)
    maker = os.path.join(source, "packaging", "cli_help.py")
    pages = {}
    for locale, name in (("ru_RU.UTF-8", "telvbench.ru.1.gz"), ("C", "telvbench.1.gz")):
        pages[locale] = os.path.join(scratch, name)
        subprocess.run([sys.executable, maker, "man", tool, pages[locale], "--locale", locale], check=True,
                       timeout=300)
    names = commands(tool)
    russian = render(pages["ru_RU.UTF-8"], "ru_RU.UTF-8")
    headings = [l for l in russian.splitlines() if l and not l.startswith(" ")]
    for section in RUSSIAN_SECTIONS:
        if section not in headings:
            fail("the Russian page has no section %s (its headings: %s)" % (section, headings))
    if "telvbench - программа командной строки стенда проверки ТЕЛВ" not in russian:
        fail("the Russian page's name line")
    if not re.search(r"ОБЗОР\n\s+telvbench КОМАНДА \[параметры\]", russian):
        fail("the Russian page's synopsis is not the Russian usage line")
    for name in names:
        if not re.search(r"^   %s\n\s+использование: telvbench %s\b" % (name, name), russian, re.M):
            fail("the Russian page lacks the command %s with its Russian usage line" % name)
    for text in ("код возврата, один для всех команд", "НЕ ГОДЕН по номинальному файлу", "ПРОВЕРКА НЕПОЛНАЯ"):
        if text not in russian:
            fail("the Russian page lacks %r" % text)
    if re.search("[ÐÑ][\u0080-\u00bf]", russian):
        fail("the Russian page holds UTF-8 encoded twice: %r" % re.search(".{20}[ÐÑ].{20}", russian).group(0))
    english = render(pages["C"], "C.UTF-8")
    headings = [l for l in english.splitlines() if l and not l.startswith(" ")]
    for section in ENGLISH_SECTIONS:
        if section not in headings:
            fail("the English page has no section %s" % section)
    for name in names:
        if not re.search(r"^   %s\n\s+usage: telvbench %s\b" % (name, name), english, re.M):
            fail("the English page lacks the command %s with its usage line" % name)
    if re.search("[\u0400-\u04ff]", english):
        fail("the English page has Cyrillic letters: %r" % re.search(".{20}[\u0400-\u04ff].{20}", english).group(0))
    if failures:
        sys.exit("%d failed" % len(failures))
    print("man pages: Russian and English, %d commands each, rendered by man" % len(names))


if __name__ == "__main__":
    main()
