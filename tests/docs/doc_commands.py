"""Every quorvel-batch command of the README and of docs/*.md runs as written.

    doc_commands.py SOURCE PROGRAM SCRATCH

The commands of the pages' code blocks, in their order, page after page,
each in its page's own scratch folder (where the files of the commands
before it are, and tests/ as in the source tree), with quorvel-batch on the
PATH and build/native/tools/batch/quorvel-batch being it: each must end with
exit code 0. A sweep into a folder an earlier example swept is another
example: the earlier folder is moved aside. Lines that show what the
program prints (quorvel-batch: ..., quorvel-batch 1.0.0 ...), usage lines
with [OPTIONS], placeholders (FILE, DIR), lines that end in a pipe and the
Windows program's lines are no commands; docs/python-api.md holds
docstrings.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

source, program, scratch = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
PLACEHOLDERS = re.compile(r"\[|\bFILE\b|\bDIR\b|\bLOG\b|\bPATH\b|FILE\.|\.exe\b|<")


def commands(page):
    text = page.read_text(encoding="utf-8")
    for block in re.findall(r"^```[a-z]*\n(.*?)^```", text, re.S | re.M):
        for line in block.replace("\\\n", " ").splitlines():
            line = line.strip()
            if line.startswith("$ "):
                line = line[2:]
            if not (line.startswith("quorvel-batch ") or line.startswith("build/native/tools/batch/quorvel-batch ")):
                continue
            words = line.split()
            if PLACEHOLDERS.search(line) or line.endswith("|") or len(words) < 2:
                continue
            if not (words[1].startswith("-") or words[1] in ("sweep", "analyse")):
                continue
            yield line


def main():
    shutil.rmtree(scratch, ignore_errors=True)
    pages = [source / "README.md"] + [page for page in sorted((source / "docs").glob("*.md"))
                                      if page.name != "python-api.md"]
    failed = 0
    ran = 0
    for page in pages:
        work = scratch / page.stem
        (work / "build/native/tools/batch").mkdir(parents=True)
        os.symlink(program, work / "build/native/tools/batch/quorvel-batch")
        os.symlink(source / "tests", work / "tests")
        environment = dict(os.environ, PATH=f"{program.parent}{os.pathsep}{os.environ['PATH']}")
        for command in commands(page):
            out = re.search(r"--out (\S+)", command)
            if out and " sweep " in f" {command} " and (work / out.group(1)).exists():
                aside = 1
                while (work / f"{out.group(1)}.{aside}").exists():
                    aside += 1
                (work / out.group(1)).rename(work / f"{out.group(1)}.{aside}")
            done = subprocess.run(["bash", "-c", command], cwd=work, env=environment, capture_output=True, text=True,
                                  timeout=240)
            ran += 1
            if done.returncode != 0:
                failed += 1
                print(f"FAIL: {page.name}: {command}\n  exit {done.returncode}: {done.stderr.strip()[-400:]}",
                      file=sys.stderr)
    print(f"{ran} commands of {len(pages)} pages, {failed} failed")
    if ran == 0:
        print("FAIL: no command found", file=sys.stderr)
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


sys.exit(main())
