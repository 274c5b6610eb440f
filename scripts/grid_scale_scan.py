#!/usr/bin/env python3
"""Measures how often a run that exits 0 differs grossly from the same run at a
quarter of the time step, over a seeded random scan of model keys, and what
the runs that do are called.

    scripts/grid_scale_scan.py BUILD/tools/batch/quorvel-batch [RUNS] [SEED] [JOBS] [SPREAD]

Each run is a 7-day run of the time threshold with the keys drawn below (the
rates and the threshold's time constant within a factor SPREAD, 3 unless
given, of the built-in ones, log-uniformly); the
finer run is the same model with time_step_s 0.625 s. "Grossly" is the
README's measure: the counts of bands in the gel differ by more than a
quarter, or by two bands where that is more. Prints one line per such run
and a tally of the patterns.
"""
import concurrent.futures
import json
import math
import os
import random
import subprocess
import sys
import tempfile


def draw(rng, spread):
    def around(value, factor=spread):
        return value * math.exp(rng.uniform(-math.log(factor), math.log(factor)))
    return {
        "threshold": "time",
        "inconc": round(rng.uniform(0.024, 0.048), 4),
        "outconc": round(rng.uniform(0.30, 0.44), 3),
        "dc": float("%.3g" % math.exp(rng.uniform(math.log(1e-11), math.log(1e-9)))),
        "da": float("%.3g" % min(around(1e-9), 1.9e-9)),
        "db": float("%.3g" % min(around(1e-9), 1.9e-9)),
        "reaction": float("%.3g" % around(1.0)),
        "nucleation": float("%.3g" % around(0.01)),
        "growth": float("%.3g" % around(1.0)),
        "theta_time": {"tau_s": float("%.3g" % around(397949.0)), "start": round(rng.uniform(0.05, 0.08), 4)},
    }


def run(program, folder, name, model):
    path = os.path.join(folder, name)
    with open(path + ".json", "w") as file:
        json.dump(model, file)
    done = subprocess.run([program, "--model", path + ".json", "--log", path + ".log", "--laws", path + ".laws.json",
                           "--quiet"], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    with open(path + ".laws.json") as file:
        laws = json.load(file)
    return laws["bands"], laws["spacing"]["pattern"]


def pair(program, folder, k, model):
    coarse = run(program, folder, "%03d" % k, model)
    if coarse is None:
        return k, model, None, None
    finer = run(program, folder, "%03d-quarter" % k, dict(model, time_step_s=0.625))
    return k, model, coarse, finer


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 28
    jobs = int(sys.argv[4]) if len(sys.argv) > 4 else 4
    spread = float(sys.argv[5]) if len(sys.argv) > 5 else 3.0
    rng = random.Random(seed)
    models = [draw(rng, spread) for _ in range(runs)]
    passed = gross = 0
    patterns = {}
    with tempfile.TemporaryDirectory() as folder, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for k, model, coarse, finer in pool.map(lambda a: pair(program, folder, *a), enumerate(models, 1)):
            if coarse is None:
                continue
            passed += 1
            if finer is None:
                print("%03d: the quarter step is refused or leaves the range: %s" % (k, json.dumps(model)))
                continue
            if abs(coarse[0] - finer[0]) > max(2, 0.25 * finer[0]):
                gross += 1
                patterns[coarse[1]] = patterns.get(coarse[1], 0) + 1
                print("%03d: %d bands (%s) against %d at a quarter step: %s" % (k, coarse[0], coarse[1], finer[0],
                                                                                 json.dumps(model)))
    print("%d of %d runs exit 0; %d of them differ grossly from a quarter step; their patterns: %s"
          % (passed, runs, gross, ", ".join("%s %d" % p for p in sorted(patterns.items())) or "none"))


if __name__ == "__main__":
    main()
