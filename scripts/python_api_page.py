"""Writes the reference page of the Python module from its docstrings:
docs/python-api.md, which a test holds to what the module says.

    scripts/python_api_page.py OUTPUT.md    (the module on PYTHONPATH)
"""

import inspect
import sys

import quorvel


def entry(name, thing):
    if inspect.isclass(thing):
        bases = [base.__name__ for base in thing.__bases__ if base is not object]
        head = f"class quorvel.{name}" + (f"({', '.join(bases)})" if bases else "")
    else:
        head = f"quorvel.{name}{inspect.signature(thing)}"
    lines = [f"## `{name}`", "", "```", head, "```", "", "```", inspect.getdoc(thing) or "", "```", ""]
    if inspect.isclass(thing):
        for member, value in vars(thing).items():
            if member.startswith("_") or not callable(value) or not inspect.getdoc(value):
                continue
            lines += [f"### `{name}.{member}{inspect.signature(value)}`", "", "```", inspect.getdoc(value), "```", ""]
    return lines


def main():
    lines = ["# The Python module quorvel", "",
             f"The reference of `quorvel` {quorvel.__version__}, made from its docstrings by "
             "`scripts/python_api_page.py` (what `help(quorvel.run)` and the like print). How to install it and a "
             "walk through it: [python.md](python.md) and the notebook [quorvel.ipynb](quorvel.ipynb).", "",
             "```", inspect.getdoc(quorvel), "```", ""]
    for name in quorvel.__all__:
        lines += entry(name, getattr(quorvel, name))
    with open(sys.argv[1], "w", encoding="utf-8") as file:
        file.write("\n".join(lines).rstrip("\n") + "\n")


if __name__ == "__main__":
    main()
