#!/usr/bin/env python3
"""Checks the project's include structure: each folder includes only itself
and the folders below it, and no headers include one another in a circle.

usage: check_layers.py SOURCE_DIR
Prints each breach, one a line, and exits 1 if there is any."""
import pathlib
import re
import subprocess
import sys

# Lowest first; a folder may include the folders of lower layers. The front
# ends share the top layer and include none of one another.
LAYERS = [
    ["threads"],
    ["model", "tools/literal"],
    ["tools/text", "tools/emulated"],
    ["tools/files"],
    ["tools/analysis"],
    ["tools/figures"],
    ["tools/run"],
    ["tools/sweep"],
    ["tools/fit"],
    ["app", "builds", "tools/batch", "tools/python", "tools/web"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path):
    """The layered folder a project path lies in, or None."""
    parts = pathlib.PurePosixPath(path).parts
    for length in (2, 1):
        folder = "/".join(parts[:length])
        if folder in RANK:
            return folder
    return None


def main():
    top = pathlib.Path(sys.argv[1])
    listed = subprocess.run(["git", "ls-files", "*.h", "*.cpp"], cwd=top, capture_output=True, text=True, check=True)
    sources = [path for path in listed.stdout.split() if folder_of(path)]
    breaches = []
    graph = {}
    for path in sources:
        here = folder_of(path)
        included = []
        for name in INCLUDE.findall((top / path).read_text(encoding="utf-8")):
            # "arguments.h" beside the file, or a path from the top.
            beside = str(pathlib.PurePosixPath(path).parent / name)
            target = beside if (top / beside).exists() else name
            there = folder_of(target)
            if there is None:
                continue
            included.append(target)
            if there != here and (RANK[there] >= RANK[here]):
                breaches.append(f"{path}: includes {target}, of {there}, not below {here}")
        graph[path] = included

    # A circle among the headers: a depth-first search that meets a header on its own path.
    state = {}
    def visit(header, trail):
        state[header] = "open"
        for target in graph.get(header, []):
            if not target.endswith(".h"):
                continue
            if state.get(target) == "open":
                loop = trail[trail.index(target):] + [target]
                breaches.append("includes in a circle: " + " -> ".join(loop))
            elif target not in state:
                visit(target, trail + [target])
        state[header] = "done"
    for header in sorted(path for path in graph if path.endswith(".h")):
        if header not in state:
            visit(header, [header])

    for breach in breaches:
        print(breach)
    print(f"{len(sources)} files read, {len(breaches)} breaches")
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
