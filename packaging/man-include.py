#!/usr/bin/env python3
"""Makes a help2man include file from a tool's page in docs/.

  man-include.py PAGE TOOL OUT [MORE_PAGES...]

The manual page of a tool is its --help (which help2man reads) with the
page's texts added: the text between "<!-- man -->" and "<!-- /man -->" in
docs/TOOL.md becomes the start of DESCRIPTION, one between
"<!-- man EXAMPLES -->" and "<!-- /man -->" the section named (EXAMPLES,
EXIT STATUS, ...), also from the further pages; SEE ALSO names the other
tools, the installed page and, for the poller and the decoder, the installed
dissector. The text is Markdown of paragraphs, "- " or "* " items, fenced
code, table rows (the header left out) and inline `code`, **bold** and
[links](...); anything else is refused with the line, so that a page cannot
put into the manual what it would not show. Exits 1 when a page does not
read.
"""
import re
import sys

TOOLS = [
    "korvane-poll", "korvane-sim", "korvane-decode", "korvane-dbf", "korvane-info", "korvane-gateway"
]
DOC_DIR = "/usr/share/doc/korvane/docs"
DISSECTOR = "/usr/share/korvane/wireshark/korvane.lua"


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


def marked_blocks(path):
    """The marked texts of a page: (section, lines, number of the first line).

    "<!-- man -->" starts the text of DESCRIPTION, "<!-- man EXAMPLES -->"
    that of the section named; "<!-- /man -->" ends either."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        m = re.fullmatch(r"<!-- man( [A-Z][A-Z ]*)? -->", lines[i])
        if not m:
            i += 1
            continue
        try:
            end = lines.index("<!-- /man -->", i + 1)
        except ValueError:
            raise PageError(f"{path}:{i + 1}: no '<!-- /man -->' after the marker")
        section = (m.group(1) or " DESCRIPTION").strip()
        blocks.append((section, lines[i + 1:end], i + 2))
        i = end + 1
    return blocks


def table_row(line):
    """A Markdown table row as a tagged paragraph: the first cell as the tag,
    the others after it; None for the header's rule."""
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if all(re.fullmatch(r":?-+:?", c) for c in cells):
        return None
    rest = " \\(em ".join(roff_text(c) for c in cells[1:] if c)
    return [".TP", roff_line(roff_text(cells[0])), roff_line(rest)]


def section_text(path, lines, first):
    out = []
    para = []
    code = None
    in_table = False

    def flush():
        if para:
            out.append(roff_line(roff_text(" ".join(para))))
            para.clear()

    for number, line in enumerate(lines, first):
        stripped = line.strip()
        if code is None and not line.startswith("|"):
            in_table = False
        if code is not None:
            if line.startswith("```"):
                out.extend([".PP", ".nf", ".RS 4"] + code + [".RE", ".fi"])
                code = None
            else:
                code.append(roff_line(line.replace("\\", "\\e").replace("-", "\\-")))
            continue
        if line.startswith("```"):
            flush()
            code = []
        elif line.startswith("|"):
            flush()
            # A table's first row is its header: the manual shows the rows.
            if in_table:
                row = table_row(line)
                if row is not None:
                    out.extend(row)
            in_table = True
            continue
        elif line.startswith(("#", "<")):
            raise PageError(f"{path}:{number}: only paragraphs, items, code and tables "
                            "go into the manual")
        elif stripped == "":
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
    if code is not None:
        raise PageError(f"{path}: a code block is not closed")
    if not out:
        raise PageError(f"{path}: the text for the manual is empty")
    return out


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    page, tool, out_path = argv[1:4]
    sections = {}
    try:
        for path in [page] + argv[4:]:
            for section, lines, first in marked_blocks(path):
                sections.setdefault(section, []).extend(section_text(path, lines, first))
        if "DESCRIPTION" not in sections:
            raise PageError(f"{page}: no '<!-- man -->' ... '<!-- /man -->' text")
    except (OSError, PageError) as e:
        print(f"man-include.py: {e}", file=sys.stderr)
        return 1
    others = [t for t in TOOLS if t != tool]
    see_also = [f".BR {roff_text(t)} (1){',' if i + 1 < len(others) else ''}"
                for i, t in enumerate(others)]
    see_also += [".PP", roff_text(f"The whole documentation of {tool}: {DOC_DIR}/{tool}.md,"),
                 "and the other pages there."]
    if tool in ("korvane-decode", "korvane-poll"):
        # \% keeps the path from being hyphenated.
        see_also += [".PP", "The Wireshark dissector for the bus:", "\\%" + roff_text(DISSECTOR)]
    text = []
    for section, body in sections.items():
        text += [f"[{section}]"] + body + [""]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(text + ["[SEE ALSO]"] + see_also + [""]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
