"""The release's texts agree on its version: CITATION.cff, the changelog's
newest release and the README's BibTeX give the build's version, and the
citation's date is that release's.

    check_release.py SOURCE VERSION
"""

import re
import sys

source, version = sys.argv[1], sys.argv[2]
failed = []


def read(name):
    with open(f"{source}/{name}", encoding="utf-8") as file:
        return file.read()


citation = dict(re.findall(r'^(?:  - )?([a-z-]+): "?([^"\n]*)"?$', read("CITATION.cff"), re.M))
releases = re.findall(r"^## \[(\d[^\]]*)\] - (\d{4}-\d\d-\d\d)$", read("CHANGELOG.md"), re.M)
bibtex = re.search(r"```bibtex\n(.*?)```", read("README.md"), re.S)

if citation.get("version") != version:
    failed.append(f"CITATION.cff gives version {citation.get('version')}, the build {version}")
if not releases or releases[0][0] != version:
    failed.append(f"the changelog's newest release is {releases[:1]}, the build's version {version}")
elif citation.get("date-released") != releases[0][1]:
    failed.append(f"CITATION.cff's date {citation.get('date-released')} is not the changelog's {releases[0][1]}")
if not bibtex:
    failed.append("the README has no BibTeX")
else:
    fields = dict(re.findall(r"^\s*(\w+)\s*=\s*\{+([^}]*)\}+,?$", bibtex.group(1), re.M))
    if fields.get("version") != version:
        failed.append(f"the README's BibTeX gives version {fields.get('version')}, the build {version}")
    if releases and fields.get("year") != releases[0][1][:4]:
        failed.append(f"the README's BibTeX gives year {fields.get('year')}, the release {releases[0][1][:4]}")
    if fields.get("author") != citation.get("name"):
        failed.append(f"the README's BibTeX author {fields.get('author')} is not CITATION.cff's {citation.get('name')}")

for failure in failed:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failed else 0)
