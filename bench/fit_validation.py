#!/usr/bin/env python3
"""The coverage of quorvel-batch fit's 95 % intervals, on bands the model makes itself.

For each case, the bands of a run at known constants (off the built-in
point), each at its precipitate's centroid in the final state, as the fit
compares a simulated band, are "measured" with Gaussian noise of the stated size, 20 times with
20 seeds; each noisy set is fitted, and the script counts how often the
reported 95 % interval holds the true constant and how often a constant is
reported not identifiable. It prints a Markdown table.

    bench/fit_validation.py build/native/tools/batch/quorvel-batch OUT_DIR [--seeds 20] [--parallel 3] [--jobs 2]

Each fit runs --jobs runs at a time and --parallel fits run at once: at most
parallel x jobs cores. Takes minutes (a 7-day run is about 0.6 s); the
cases may run at once as separate processes (--cases 0, --cases 1, ...)
into separate OUT_DIRs.
"""

import argparse
import csv
import json
import pathlib
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

POSITION_SD = 2e-4  # m: two cells of the built-in grid
TIME_SD = 3600.0  # s

CASES = [
    {
        "name": "2 constants, positions and onsets",
        "truth": {"outconc": 0.3, "dc": 1.2e-11},
        "vary": "outconc,dc",
        "times": True,
    },
    {
        "name": "3 constants, positions only",
        "truth": {"outconc": 0.4, "dc": 8e-12, "theta_time.tau_s": 450000.0},
        "vary": "outconc,dc,theta_time.tau_s",
        "times": False,
    },
    {
        # theta is the classic threshold's: a run of the time threshold does
        # not read it, and no band can tell it.
        "name": "2 constants, one not identifiable, positions and onsets",
        "truth": {"dc": 1.2e-11, "theta": 0.018},
        "vary": "dc,theta=0.01:0.03",
        "times": True,
    },
]


def model_of(truth):
    model = {}
    for key, value in truth.items():
        if key.startswith("theta_time."):
            model.setdefault("theta_time", {})[key.split(".", 1)[1]] = value
        else:
            model[key] = value
    return model


def true_bands(program, out, case_index, case):
    folder = out / f"case{case_index}"
    folder.mkdir(parents=True, exist_ok=True)
    model = folder / "truth.json"
    model.write_text(json.dumps(model_of(case["truth"])))
    bands = folder / "truth-bands.csv"
    profiles = folder / "truth-profiles.csv"
    subprocess.run([program, "--model", str(model), "--log", str(folder / "truth.log"), "--bands", str(bands),
                    "--profiles", str(profiles), "--quiet"], check=True)
    rows = list(csv.DictReader(bands.open()))
    cells = [(float(r["position_m"]), float(r["p"])) for r in csv.DictReader(profiles.open())]
    # The experiment sees no initial zone and does not resolve the front the
    # grid locks; it measures a band where its precipitate lies, as the fit
    # compares a simulated band (its centroid in the final state).
    return [(centroid(cells, float(r["first_m"]), float(r["last_m"])), float(r["onset_s"])) for r in rows
            if r["kind"] == "band" and r["fitted"] == "true"]


def centroid(cells, first, last):
    inside = [(x, p) for x, p in cells if first - 1e-9 <= x <= last + 1e-9]
    return sum(x * p for x, p in inside) / sum(p for _, p in inside)


def one_fit(program, out, case_index, case, bands, seed, jobs):
    rng = random.Random(1000 * case_index + seed)
    folder = out / f"case{case_index}" / f"seed{seed}"
    folder.mkdir(parents=True, exist_ok=True)
    measured = folder / "measured.csv"
    with measured.open("w") as f:
        f.write("position_m,time_s\n" if case["times"] else "position_m\n")
        for x, t in bands:
            xn = max(x + rng.gauss(0.0, POSITION_SD), 1e-6)
            tn = max(t + rng.gauss(0.0, TIME_SD), 1.0)
            f.write(f"{xn!r},{tn!r}\n" if case["times"] else f"{xn!r}\n")
    command = [program, "fit", "--measured", str(measured), "--vary", case["vary"], "--position-sd", repr(POSITION_SD),
               "--time-sd", repr(TIME_SD), "--jobs", str(jobs), "--out", str(folder / "fit"), "--quiet"]
    subprocess.run(command, check=True)
    return json.loads((folder / "fit" / "fit.json").read_text())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("out")
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--parallel", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--cases", default="0,1,2")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    print("| case | constant | truth | inside the 95 % interval | reported not identifiable | median evaluations |")
    print("|---|---|---|---|---|---|")
    for case_index in [int(c) for c in args.cases.split(",")]:
        case = CASES[case_index]
        bands = true_bands(args.program, out, case_index, case)
        with ThreadPoolExecutor(args.parallel) as pool:
            records = list(pool.map(lambda s: one_fit(args.program, out, case_index, case, bands, s, args.jobs),
                                    range(1, args.seeds + 1)))
        evaluations = sorted(r["evaluations"] for r in records)
        for key, truth in case["truth"].items():
            inside = 0
            unidentified = 0
            for record in records:
                constant = next(c for c in record["constants"] if c["key"] == key)
                if not constant["identifiable"]:
                    unidentified += 1
                elif constant["interval95"][0] <= truth <= constant["interval95"][1]:
                    inside += 1
            print(f"| {case['name']} ({len(bands)} bands) | {key} | {truth:g} | {inside}/{len(records)} | "
                  f"{unidentified}/{len(records)} | {evaluations[len(evaluations) // 2]} |")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
