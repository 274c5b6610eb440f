"""Every link of the README and of docs/*.md that points into the tree leads somewhere.

    doc_links.py SOURCE

A relative link must name a file that exists, and its #anchor, where it has
one, a heading of that page as GitHub spells its anchors (lower case,
punctuation dropped, blanks as hyphens). The manual was split out of one
page, whose "see below" and in-page links it must not keep pointing at.
"""

import pathlib
import re
import sys

source = pathlib.Path(sys.argv[1])
LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def anchor(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(page):
    text = FENCE.sub("", page.read_text(encoding="utf-8"))
    return {anchor(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", text, re.M)}


faults = []
pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
for page in pages:
    text = FENCE.sub("", page.read_text(encoding="utf-8"))
    for target in LINK.findall(text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, fragment = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        name = page.relative_to(source)
        if not linked.exists():
            faults.append(f"{name}: ({target}) names no file")
        elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
            faults.append(f"{name}: ({target}) names no heading of {linked.name}")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
