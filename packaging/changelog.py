#!/usr/bin/env python3
"""Makes the packages' release notes from CHANGELOG.md.

  changelog.py debian CHANGELOG.md VERSION OUT       the Debian changelog
  changelog.py windows CHANGELOG.md VERSION OUT      RELEASE-NOTES.txt (CRLF)

A release is a "## X.Y.Z (YYYY-MM-DD)" heading; "## Unreleased" and any
other level-2 heading are left out. Within a release, a "### Windows: ..."
section goes into the Windows notes only, a "### Linux: ..." section into
the Debian changelog only, any other into both. A section holds paragraphs
and "- " items. The newest release must be VERSION, so that a package never
carries notes of another version. Exits 1 with a message naming the file
and line when CHANGELOG.md does not read.
"""
import datetime
import re
import sys
import textwrap

MAINTAINER = "Korvane Maintainers <maintainers@korvane.example>"
RELEASE = re.compile(r"^## (\d+\.\d+\.\d+) \((\d{4}-\d{2}-\d{2})\)$")


class ChangelogError(Exception):
    pass


def parse(path):
    """Releases, newest first: (version, date, [(title, [block, ...])]).

    A block is ("item", text) or ("paragraph", text), its lines joined."""
    releases = []
    release = None
    section = None
    block = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        if line.startswith("## "):
            match = RELEASE.match(line)
            release = None
            section = None
            block = None
            if match:
                release = (match.group(1), match.group(2), [])
                releases.append(release)
            elif line != "## Unreleased":
                raise ChangelogError(f"{where}: not '## X.Y.Z (YYYY-MM-DD)': {line}")
            continue
        if release is None:
            continue
        if line.startswith("### "):
            section = (line[4:].strip(), [])
            release[2].append(section)
            block = None
        elif line.startswith("#"):
            raise ChangelogError(f"{where}: only ## and ### headings: {line}")
        elif line.strip() == "":
            block = None
        elif section is None:
            raise ChangelogError(f"{where}: text before the release's first ### heading")
        elif line.startswith("- "):
            block = ["item", line[2:].strip()]
            section[1].append(block)
        elif block is not None:
            block[1] += " " + line.strip()
        else:
            block = ["paragraph", line.strip()]
            section[1].append(block)
    if not releases:
        raise ChangelogError(f"{path}: no release")
    return releases


def for_package(sections, package):
    """The sections of one release that go into the package's notes."""
    other = "Linux:" if package == "windows" else "Windows:"
    return [s for s in sections if not s[0].startswith(other)]


def debian(releases):
    out = []
    for version, date, sections in releases:
        day = datetime.datetime.strptime(date, "%Y-%m-%d")
        stamp = day.strftime("%a, %d %b %Y") + " 00:00:00 +0000"
        out.append(f"korvane ({version}) unstable; urgency=medium")
        out.append("")
        for _, blocks in for_package(sections, "debian"):
            for _, text in blocks:
                out += textwrap.wrap(text, 76, initial_indent="  * ", subsequent_indent="    ",
                                     break_on_hyphens=False)
        out.append("")
        out.append(f" -- {MAINTAINER}  {stamp}")
        out.append("")
    return "\n".join(out[:-1]) + "\n"


def windows(releases):
    version, _, sections = releases[0]
    title = f"Korvane driver {version} for Windows: release notes"
    out = [title, "=" * len(title)]
    for heading, blocks in for_package(sections, "windows"):
        if heading.startswith("Windows:"):
            heading = heading[len("Windows:"):].strip()
            heading = heading[:1].upper() + heading[1:]
        out += ["", heading, "-" * len(heading)]
        for kind, text in blocks:
            if kind == "paragraph":
                out.append("")
                out += textwrap.wrap(text, 74, break_on_hyphens=False)
            else:
                if out[-1] == "-" * len(heading):
                    out.append("")
                out += textwrap.wrap(text, 74, initial_indent="- ", subsequent_indent="  ",
                                     break_on_hyphens=False)
    return "\r\n".join(out) + "\r\n"


def main(argv):
    if len(argv) != 5 or argv[1] not in ("debian", "windows"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    kind, path, version, out_path = argv[1:]
    try:
        releases = parse(path)
    except (OSError, ChangelogError) as e:
        print(f"changelog.py: {e}", file=sys.stderr)
        return 1
    if releases[0][0] != version:
        print(f"changelog.py: {path}: the newest release is {releases[0][0]}, "
              f"the build's version {version}", file=sys.stderr)
        return 1
    text = debian(releases) if kind == "debian" else windows(releases)
    with open(out_path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
