#!/usr/bin/env python3
"""docs.py: the release's documents from their sources in the tree.

    docs.py guide SOURCE OUTDIR --encoding E --eol crlf|lf [--images DIR]
        the operator's guide: OUTDIR/guide.txt (encoding E, the given line
        ends) and OUTDIR/guide.html (UTF-8) whose pictures are DIR/NAME
    docs.py page SOURCE OUT --encoding E --eol crlf|lf
        one page of the same markup as plain text only
    docs.py changelog-text CHANGELOG.md OUT
        CHANGELOG.txt for the Windows zip: code page 1251, CR LF
    docs.py changelog-debian CHANGELOG.md OUT.gz --package P --maintainer M
        [--version V]
        the Debian changelog of every released version, gzip without a
        name or time in its header
    docs.py recode IN OUT --encoding E --eol crlf|lf
    docs.py quoted SOURCE
        prints the program's texts that SOURCE quotes, one a line (for the
        test that finds them in the program)

The guide's markup (UTF-8 source):
    % TITLE                 the document's title (first line)
    # HEADING, ## HEADING   a section and a subsection (numbered)
    text lines              a paragraph, until a blank line
    - item / 1. item        list items; continuation lines indented
        preformatted        four spaces: a command or a file's lines
    > a message line        a message box of the program, one line each
    ![CAPTION](FILE.png)    a screenshot
    {{TEXT}}                a text of the program: a button, a box, a title
    `TEXT`                  a command, a file or a key
In messages and {{...}}, "…" stands for a part the program fills in (a
path, a number). Everything a guide quotes in {{...}} or as a message line
is a text of the program: the guide test finds each in the program.

Output is a function of the sources only (no dates, no paths), so two
builds give the same bytes.
"""
import argparse
import datetime
import gzip
import html
import io
import re
import sys
import textwrap

WIDTH = 76
NBSP = "\u00a0"
QUOTE = re.compile(r"\{\{(.+?)\}\}")
CODE = re.compile(r"`([^`]+)`")
IMAGE = re.compile(r"^!\[(.*)\]\(([A-Za-z0-9_.-]+)\)$")


# --- The markup ---------------------------------------------------------------

def parse(text):
    """Returns (title, blocks); a block is (kind, payload)."""
    lines = text.splitlines()
    title = ""
    if lines and lines[0].startswith("% "):
        title = lines[0][2:].strip()
        lines = lines[1:]
    blocks = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("## "):
            blocks.append(("h2", line[3:].strip()))
            i += 1
        elif line.startswith("# "):
            blocks.append(("h1", line[2:].strip()))
            i += 1
        elif IMAGE.match(line):
            m = IMAGE.match(line)
            blocks.append(("image", (m.group(1), m.group(2))))
            i += 1
        elif line.startswith("> ") or line == ">":
            box = []
            while i < len(lines) and (lines[i].startswith("> ") or lines[i] == ">"):
                box.append(lines[i][2:])
                i += 1
            blocks.append(("message", box))
        elif line.startswith("    "):
            pre = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                pre.append(lines[i][4:])
                i += 1
            while pre and not pre[-1].strip():
                pre.pop()
            blocks.append(("pre", pre))
        elif re.match(r"^(- |\d+\. )", line):
            numbered = not line.startswith("- ")
            items = []
            while i < len(lines) and lines[i].strip():
                m = re.match(r"^(- |\d+\. )(.*)$", lines[i])
                if m:
                    items.append(m.group(2).strip())
                elif lines[i].startswith("  ") and items:
                    items[-1] += " " + lines[i].strip()
                else:
                    break
                i += 1
            blocks.append(("ol" if numbered else "ul", items))
        else:
            para = []
            while i < len(lines) and lines[i].strip() and not re.match(
                    r"^(#|- |\d+\. |> |    |!\[)", lines[i]):
                para.append(lines[i].strip())
                i += 1
            blocks.append(("p", " ".join(para)))
    return title, blocks


def quoted_texts(text):
    """The program's texts the source quotes: {{...}} and message lines."""
    title, blocks = parse(text)
    found = []
    def inline(s):
        found.extend(QUOTE.findall(s))
    for kind, payload in blocks:
        if kind in ("p", "h1", "h2"):
            inline(payload)
        elif kind in ("ul", "ol"):
            for item in payload:
                inline(item)
        elif kind == "image":
            inline(payload[0])
        elif kind == "message":
            found.extend(line for line in payload if line.strip())
    return found


def messages(text):
    """The message boxes of the source, each its lines joined by newlines."""
    return ["\n".join(payload) for kind, payload in parse(text)[1] if kind == "message"]


# --- Plain text -------------------------------------------------------------------

def plain_inline(s):
    """A command or a program's text stays on one line: its spaces are
    no-break spaces until the lines are wrapped (render_text)."""
    s = QUOTE.sub(lambda m: "«%s»" % m.group(1).replace(" ", NBSP), s)
    return CODE.sub(lambda m: m.group(1).replace(" ", NBSP), s)


def numbering(blocks):
    """Section numbers: '1', '1.2'."""
    h1 = h2 = 0
    out = []
    for kind, payload in blocks:
        if kind == "h1":
            h1, h2 = h1 + 1, 0
            out.append("%d" % h1)
        elif kind == "h2":
            h2 += 1
            out.append("%d.%d" % (h1, h2))
        else:
            out.append(None)
    return out


def render_text(title, blocks, images):
    out = []
    if title:
        out += [title.upper(), "=" * len(title), ""]
    wrap = lambda s, first="", rest="": textwrap.wrap(
        s, WIDTH, initial_indent=first, subsequent_indent=rest,
        break_long_words=False, break_on_hyphens=False) or [first.rstrip()]
    for (kind, payload), number in zip(blocks, numbering(blocks)):
        if kind in ("h1", "h2"):
            head = "%s. %s" % (number, plain_inline(payload))
            if kind == "h1":
                out += ["", head, "=" * len(head), ""]
            else:
                out += [head, "-" * len(head), ""]
        elif kind == "p":
            out += wrap(plain_inline(payload)) + [""]
        elif kind in ("ul", "ol"):
            for n, item in enumerate(payload, 1):
                mark = "  - " if kind == "ul" else "  %d. " % n
                out += wrap(plain_inline(item), mark, " " * len(mark))
            out.append("")
        elif kind == "pre":
            out += ["    " + line for line in payload] + [""]
        elif kind == "message":
            out += ["    | " + line for line in payload] + [""]
        elif kind == "image":
            caption, name = payload
            out += wrap("[Рисунок: %s - файл %s/%s]" % (plain_inline(caption), images, name)) + [""]
    while out and not out[-1]:
        out.pop()
    return "\n".join(line.rstrip().replace(NBSP, " ") for line in out) + "\n"


# --- HTML ---------------------------------------------------------------------------

STYLE = """
body { font-family: Verdana, Tahoma, "DejaVu Sans", sans-serif; font-size: 10pt;
       max-width: 48em; margin: 1em auto; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 16pt; } h2 { font-size: 13pt; margin-top: 1.6em; border-bottom: 1px solid #888; }
h3 { font-size: 11pt; margin-top: 1.2em; }
.ui { font-weight: bold; }
code, pre { font-family: "Courier New", "DejaVu Sans Mono", monospace; }
pre { background: #f2f2f2; padding: 0.5em; border: 1px solid #ccc; }
.message { border: 1px solid #444; background: #fafafa; padding: 0.4em 0.8em; margin: 0.6em 0;
           font-family: Tahoma, Verdana, sans-serif; max-width: 36em; }
.message::before { content: "Диагностик ТЕЛВ 0.9"; display: block; font-size: 8pt;
                   color: #555; border-bottom: 1px solid #ccc; margin-bottom: 0.3em; }
figure { margin: 1em 0; } figcaption { font-style: italic; font-size: 9pt; }
img { border: 1px solid #999; max-width: 100%; }
.toc li { list-style: none; }
@media print { body { max-width: none; } figure, .message, pre { break-inside: avoid; } }
"""


def html_inline(s):
    s = html.escape(s, quote=False)
    s = QUOTE.sub(lambda m: '<span class="ui">«%s»</span>' % m.group(1), s)
    return CODE.sub(lambda m: "<code>%s</code>" % m.group(1), s)


def render_html(title, blocks, images):
    numbers = numbering(blocks)
    toc = []
    body = []
    for (kind, payload), number in zip(blocks, numbers):
        if kind in ("h1", "h2"):
            anchor = "s" + number.replace(".", "-")
            tag = "h2" if kind == "h1" else "h3"
            body.append('<%s id="%s">%s. %s</%s>' % (tag, anchor, number, html_inline(payload), tag))
            if kind == "h1":
                toc.append('<li><a href="#%s">%s. %s</a></li>' % (anchor, number, html_inline(payload)))
        elif kind == "p":
            body.append("<p>%s</p>" % html_inline(payload))
        elif kind in ("ul", "ol"):
            body.append("<%s>" % kind)
            body += ["<li>%s</li>" % html_inline(item) for item in payload]
            body.append("</%s>" % kind)
        elif kind == "pre":
            body.append("<pre>%s</pre>" % html.escape("\n".join(payload), quote=False))
        elif kind == "message":
            body.append('<div class="message">%s</div>'
                        % "<br>".join(html.escape(line, quote=False) for line in payload))
        elif kind == "image":
            caption, name = payload
            body.append('<figure><img src="%s/%s" alt="%s"><figcaption>%s</figcaption></figure>'
                        % (images, name, html.escape(plain_inline(caption).replace(NBSP, " ")),
                           html_inline(caption)))
    head = ['<!DOCTYPE html>', '<html lang="ru">', '<head>', '<meta charset="utf-8">',
            '<title>%s</title>' % html.escape(title), '<style>%s</style>' % STYLE, '</head>',
            '<body>', '<h1>%s</h1>' % html.escape(title), '<ul class="toc">'] + toc + ['</ul>']
    return "\n".join(head + body + ["</body>", "</html>"]) + "\n"


# --- Writing -------------------------------------------------------------------------

def write_text(path, text, encoding, eol):
    data = text.replace("\n", "\r\n" if eol == "crlf" else "\n").encode(encoding)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read().replace("\r\n", "\n")


def gzip_bytes(data):
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, compresslevel=9, mtime=0) as g:
        g.write(data)
    return buffer.getvalue()


# --- The changelog ---------------------------------------------------------------------

RELEASE = re.compile(r"^## \[(\d+(?:\.\d+)+)\] - (\d{4}-\d{2}-\d{2})\s*$")


def changelog_releases(text):
    """[(version, date, [(group, item)])] of the released versions, newest first."""
    releases = []
    current = None
    group = ""
    for line in text.splitlines():
        if line.startswith("## "):
            m = RELEASE.match(line)
            current = None
            if m:
                current = (m.group(1), m.group(2), [])
                releases.append(current)
            elif not line.startswith("## [Unreleased]"):
                raise SystemExit("CHANGELOG.md: a section heading that is neither "
                                 "'## [Unreleased]' nor '## [X.Y.Z] - YYYY-MM-DD': " + line)
        elif current is None:
            continue
        elif line.startswith("### "):
            group = line[4:].strip()
        elif line.startswith("- "):
            current[2].append((group, line[2:].strip()))
        elif line.startswith("  ") and current[2]:
            g, item = current[2][-1]
            current[2][-1] = (g, item + " " + line.strip())
    return releases


def changelog_debian(text, package, maintainer, version):
    releases = changelog_releases(text)
    if not releases:
        raise SystemExit("CHANGELOG.md has no released version")
    if version and releases[0][0] != version:
        raise SystemExit("CHANGELOG.md: the newest release is %s, the tree's version is %s"
                         % (releases[0][0], version))
    out = []
    for number, date, items in releases:
        out += ["%s (%s) unstable; urgency=medium" % (package, number), ""]
        for group, item in items:
            item = CODE.sub(lambda m: m.group(1), item)
            out += textwrap.wrap("%s: %s" % (group, item) if group else item, 78,
                                 initial_indent="  * ", subsequent_indent="    ",
                                 break_long_words=False, break_on_hyphens=False)
        day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
        out += ["", " -- %s  %s" % (maintainer, day.strftime("%a, %d %b %Y %H:%M:%S +0000")), ""]
    return "\n".join(out)


# --- Commands --------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("guide")
    p.add_argument("source"), p.add_argument("outdir")
    p.add_argument("--encoding", required=True), p.add_argument("--eol", choices=("crlf", "lf"), required=True)
    p.add_argument("--images", default="guide-images")
    p = sub.add_parser("page")
    p.add_argument("source"), p.add_argument("out")
    p.add_argument("--encoding", required=True), p.add_argument("--eol", choices=("crlf", "lf"), required=True)
    p = sub.add_parser("changelog-text")
    p.add_argument("source"), p.add_argument("out")
    p = sub.add_parser("changelog-debian")
    p.add_argument("source"), p.add_argument("out")
    p.add_argument("--package", required=True), p.add_argument("--maintainer", required=True)
    p.add_argument("--version", default="")
    p = sub.add_parser("recode")
    p.add_argument("source"), p.add_argument("out")
    p.add_argument("--encoding", required=True), p.add_argument("--eol", choices=("crlf", "lf"), required=True)
    p = sub.add_parser("quoted")
    p.add_argument("source")
    args = parser.parse_args()

    if args.command == "guide":
        import os
        os.makedirs(args.outdir, exist_ok=True)
        title, blocks = parse(read(args.source))
        write_text(os.path.join(args.outdir, "guide.txt"), render_text(title, blocks, args.images),
                   args.encoding, args.eol)
        write_text(os.path.join(args.outdir, "guide.html"), render_html(title, blocks, args.images),
                   "utf-8", args.eol)
    elif args.command == "page":
        title, blocks = parse(read(args.source))
        write_text(args.out, render_text(title, blocks, ""), args.encoding, args.eol)
    elif args.command == "changelog-text":
        write_text(args.out, read(args.source), "cp1251", "crlf")
    elif args.command == "changelog-debian":
        text = changelog_debian(read(args.source), args.package, args.maintainer, args.version)
        with open(args.out, "wb") as f:
            f.write(gzip_bytes(text.encode("utf-8")))
    elif args.command == "recode":
        write_text(args.out, read(args.source), args.encoding, args.eol)
    elif args.command == "quoted":
        for text in quoted_texts(read(args.source)):
            print(text)


if __name__ == "__main__":
    main()
