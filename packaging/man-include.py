#!/usr/bin/env python3
"""Makes a help2man include file from a tool's page in docs/.

  man-include.py PAGE TOOL OUT

The manual page of a tool is its --help (which help2man reads) with the
page's description in front: the text between "<!-- man -->" and
"<!-- /man -->" in docs/TOOL.md becomes the start of DESCRIPTION, and SEE
ALSO names the other tools and the installed page. The text is Markdown of
paragraphs, "- " or "* " items and inline `code`, **bold** and [links](...);
anything else is refused with the line, so that a page cannot put into the
manual what it would not show. Exits 1 when the page does not read.
"""
import re
import sys

TOOLS = ["korvane-poll", "korvane-sim", "korvane-decode", "korvane-dbf", "korvane-info"]
DOC_DIR = "/usr/share/doc/korvane/docs"


class PageError(Exception):
    pass


def roff_text(text):
    """Inline Markdown to roff: code and bold in bold, links as their text."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"`([^`]*)`", r"\\fB\1\\fR", text)
    text = re.sub(r"\*\*([^*]*)\*\*", r"\\fB\1\\fR", text)
    text = text.replace("-", "\\-")
    return text


def roff_line(text):
    """A line that roff does not take for a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def marked_text(path):
    """The lines between the markers, with the number of the first."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    try:
        start = lines.index("<!-- man -->")
        end = lines.index("<!-- /man -->", start)
    except ValueError:
        raise PageError(f"{path}: no '<!-- man -->' ... '<!-- /man -->' text")
    return lines[start + 1:end], start + 2


def description(path):
    lines, first = marked_text(path)
    out = []
    para = []

    def flush():
        if para:
            out.append(roff_line(roff_text(" ".join(para))))
            para.clear()

    for number, line in enumerate(lines, first):
        stripped = line.strip()
        if line.startswith(("#", "```", "|", "<")):
            raise PageError(f"{path}:{number}: only paragraphs and items go into the manual")
        if stripped == "":
            flush()
        elif line.startswith(("- ", "* ")):
            flush()
            out.append(".IP \\(bu 2")
            para.append(stripped[2:])
        else:
            if not para:
                out.append(".PP")
            para.append(stripped)
    flush()
    if not out:
        raise PageError(f"{path}: the text for the manual is empty")
    return out


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    page, tool, out_path = argv[1:]
    try:
        text = description(page)
    except (OSError, PageError) as e:
        print(f"man-include.py: {e}", file=sys.stderr)
        return 1
    others = [t for t in TOOLS if t != tool]
    see_also = [f".BR {roff_text(t)} (1){',' if i + 1 < len(others) else ''}"
                for i, t in enumerate(others)]
    see_also += [".PP", roff_text(f"The whole documentation of {tool}: {DOC_DIR}/{tool}.md,"),
                 "and the other pages there.", ""]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(["[DESCRIPTION]"] + text + ["", "[SEE ALSO]"] + see_also))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
