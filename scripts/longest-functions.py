#!/usr/bin/python3
"""longest-functions.py: the longest functions of C++ sources, in lines.

    /usr/bin/python3 scripts/longest-functions.py [--top N] FILE...

A function is what the code's style writes at column 0: its signature's
lines, then a "{" alone on a line, its body, and a "}" alone on a line;
its length counts every line from the signature's first to that "}".
Records, namespaces and tables (struct, enum, "= {") are not functions.
Prints the N longest (default 8), longest first: lines, file, line, name.
`scripts/longest-functions.py cli/*.cpp` checks that no function of the
command line reaches 80 lines.
"""
import re
import sys


def functions(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        if lines[i] != "{":
            i += 1
            continue
        first = i - 1
        while first > 0 and lines[first - 1].startswith((" ", "\t")) and lines[first - 1].strip() \
                and not lines[first - 1].rstrip().endswith((";", "*/", "{", "}")):
            first -= 1
        end = i + 1
        while end < len(lines) and lines[end] != "}":
            end += 1
        signature = lines[first]
        name = re.search(r"(\w+)\s*\(", signature)
        if name and not re.match(r"(struct|class|enum|namespace|union)\b", signature) \
                and "=" not in signature.split("(")[0]:
            yield end - first + 1, path, first + 1, name.group(1)
        i = end + 1


def main():
    args = sys.argv[1:]
    top = 8
    if args[:1] == ["--top"]:
        top, args = int(args[1]), args[2:]
    found = sorted((f for path in args for f in functions(path)), reverse=True)
    for length, path, line, name in found[:top]:
        print("%4d  %s:%d  %s" % (length, path, line, name))


if __name__ == "__main__":
    main()
