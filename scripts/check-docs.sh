#!/usr/bin/env bash
# Checks the links of the Markdown pages that git tracks (README.md,
# CONTRIBUTING.md, CHANGELOG.md, docs/ and the READMEs of the tree): every
# relative link names a file that exists, and every #anchor a heading of the
# page it names. Prints each broken link with its page and exits 1 if there
# is one; prints nothing when all hold.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.md' | python3 -c '
import os, re, sys

def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")

def anchors(path):
    found, fence = set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fence = not fence
        elif not fence and re.match(r"#{1,6} ", line):
            found.add(slug(line.lstrip("#")))
    return found

broken = 0
for page in sys.stdin.read().split():
    text = re.sub(r"```.*?```", "", open(page, encoding="utf-8").read(), flags=re.S)
    text = re.sub(r"`[^`\n]*`", "", text)
    for link in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", link):
            continue
        path, _, anchor = link.partition("#")
        target = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(target):
            print(f"{page}: {link}: no such file")
            broken += 1
        elif anchor and target.endswith(".md") and anchor not in anchors(target):
            print(f"{page}: {link}: no such heading")
            broken += 1
sys.exit(1 if broken else 0)
'
