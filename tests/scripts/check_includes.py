#!/usr/bin/env python3
"""The layering of the code against docs/architecture.md.

Reads the rooms table of the page (room, files, what it holds, may
include) and every #include "..." of the tree's C and C++ sources and
resource scripts. An include is found as the compiler finds it: beside
the including file first (a name without a folder, or one with "../"),
then from the tree's top (the one include folder of the build); one found
in neither is a header of the system or a library. Fails, naming the file
and the line, on an include of a room the table does not allow (a row for
one file, such as platform/os.h, makes it a room of its own), on a source
file in no room or an include outside the tree, and on a table whose
rooms may include one another in a circle or name a room that comes later
(the arrows must point down). Names, without failing, the arrows of the
table that no include uses.

    check_includes.py SOURCE_DIR
"""
import os
import re
import sys

SOURCES = (".c", ".cpp", ".h", ".rc")
SKIP = {"build", ".git", "dist"}


def read_rooms(page):
    rooms = []          # (name, [paths], set of allowed names), bottom first
    in_table = False
    with open(page, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if line.startswith("| Room |"):
                in_table = True
                continue
            if not in_table:
                continue
            if not line.startswith("|"):
                if rooms:
                    break
                continue
            if set(line) <= set("|- "):
                continue
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) != 4:
                sys.exit(f"{page}:{number}: a row of the rooms table needs 4 cells, has {len(cells)}")
            name, files, _, allowed = cells
            paths = re.findall(r"`([^`]+)`", files)
            if not name or not paths:
                sys.exit(f"{page}:{number}: a room needs a name and its files")
            names = {a.strip() for a in allowed.split(",") if a.strip()}
            known = {r[0] for r in rooms}
            later = names - known
            if later:
                sys.exit(f"{page}:{number}: room {name} may include {', '.join(sorted(later))}, "
                         "which is not a room below it (an arrow would point up or in a circle)")
            rooms.append((name, paths, names))
    if not rooms:
        sys.exit(f"{page}: no rooms table (a header line starting '| Room |')")
    return rooms


def room_of(path, rooms):
    """The room of the most exact row that names path (a file, or a folder
    ending in '/')."""
    best, best_len = None, -1
    for name, paths, _ in rooms:
        for p in paths:
            if (p.endswith("/") and path.startswith(p)) or path == p:
                if len(p) > best_len:
                    best, best_len = name, len(p)
    return best


def resolve(root, rel, target):
    """The tree-relative path of the file that #include "target" in the
    file rel names, '..' for one outside the tree, or None for a header
    of the system or a library."""
    for base in (os.path.dirname(os.path.join(root, rel)), root):
        full = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(full):
            found = os.path.relpath(full, root).replace(os.sep, "/")
            return ".." if found.startswith("../") else found
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    rooms = read_rooms(os.path.join(root, "docs", "architecture.md"))
    allowed = {name: names | {name} for name, _, names in rooms}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    faults = []
    used = set()
    checked = 0
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("."))
        for file in sorted(files):
            if not file.endswith(SOURCES):
                continue
            rel = os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")
            own = room_of(rel, rooms)
            if own is None:
                faults.append(f"{rel}: in no room of docs/architecture.md")
                continue
            with open(os.path.join(folder, file), encoding="latin-1") as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    target = resolve(root, rel, m.group(1))
                    if target is None:
                        continue    # a header of the system or a library
                    checked += 1
                    theirs = None if target == ".." else room_of(target, rooms)
                    if target == "..":
                        faults.append(f"{rel}:{number}: includes {m.group(1)}, which is outside the tree")
                    elif theirs is None:
                        faults.append(f"{rel}:{number}: includes {target}, which is in no room")
                    elif theirs not in allowed[own]:
                        faults.append(f"{rel}:{number}: room {own} includes {target} of room {theirs}, "
                                      "which docs/architecture.md does not allow")
                    elif theirs != own:
                        used.add((own, theirs))
    for fault in faults:
        print(fault)
    unused = [f"{name} -> {other}" for name, _, names in rooms for other in sorted(names)
              if (name, other) not in used]
    if unused:
        print("arrows of the table that no include uses: " + ", ".join(unused))
    if checked == 0:
        print("no include of the project's own headers was found: wrong folder?")
        return 1
    print(f"{checked} includes checked against {len(rooms)} rooms: "
          f"{'no fault' if not faults else str(len(faults)) + ' faults'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
