"""The Python module against the console runner and the reference files.

    quorvel_test.py PROGRAM DATA [CLASS...]    (the module on PYTHONPATH)

PROGRAM is quorvel-batch, DATA the folder of the reference logs and final states;
the classes of tests named, all of them unless told.
"""

import csv
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

import quorvel

PROGRAM = None
DATA = None


def same_bits(x, y):
    """Bit for bit: a -0 is not a 0."""
    x, y = np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64)
    return x.shape == y.shape and np.array_equal(x.view(np.uint64), y.view(np.uint64))


def read_log(path):
    with open(path) as file:
        return np.array([[float(field) for field in line.split()] for line in file], dtype=np.float64).reshape(-1, 2)


def read_final_state(path):
    """tests/data/final-*.csv: "time,SECONDS", then cell,a,b,c,p with every double in full."""
    with open(path) as file:
        lines = list(csv.reader(file))
    columns = np.array([[float(v) for v in row[1:]] for row in lines[2:]], dtype=np.float64)
    return float(lines[0][1]), {q: columns[:, i] for i, q in enumerate("abcp")}


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvel-python-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def batch(self, *args, code=0):
        done = subprocess.run([PROGRAM, *args], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(done.returncode, code, done.stderr)
        return done


# The built-in week-long runs, once each: the calculator's very results.
class BuiltInRuns(Scratch):
    runs = {}

    @classmethod
    def setUpClass(cls):
        for threshold in ("classic", "time"):
            cls.runs[threshold] = quorvel.run(threshold=threshold)

    def test_the_onsets_are_the_reference_logs_lines(self):
        for threshold, run in self.runs.items():
            with self.subTest(threshold):
                log = os.path.join(DATA, "reference-%s.log" % threshold)
                self.assertEqual(run.onsets.dtype, np.float64)
                self.assertTrue(same_bits(run.onsets, read_log(log)))
                with open(log) as file:
                    self.assertEqual("".join("%f %f\n" % tuple(line) for line in run.onsets), file.read())

    def test_the_state_is_the_calculators_bit_for_bit(self):
        for threshold, run in self.runs.items():
            with self.subTest(threshold):
                time_reached, state = read_final_state(os.path.join(DATA, "final-%s.csv" % threshold))
                self.assertEqual(run.time, time_reached)
                self.assertTrue(run.valid)
                for q in "abcp":
                    self.assertEqual(run.state[q].shape, (1800,))
                    self.assertTrue(same_bits(run.state[q], state[q]), q)

    def test_the_positions_are_the_logs(self):
        x = self.runs["classic"].x
        self.assertEqual(x.shape, (1800,))
        self.assertEqual(x[180], 0.0)
        self.assertTrue(same_bits(x, 0.0001 * (np.arange(1800.0) - 180.0)))

    def test_the_laws_and_bands_are_the_console_runners_files(self):
        for threshold, run in self.runs.items():
            with self.subTest(threshold):
                self.batch("--threshold", threshold, "--laws", "laws.json", "--bands", "bands.csv", "--quiet")
                with open(self.path("laws.json")) as file:
                    self.assertEqual(run.laws, json.load(file))
                with open(self.path("bands.csv")) as file:
                    rows = list(csv.DictReader(file))
                self.assertEqual(sorted(run.bands), sorted(rows[0]))
                formats = {"band": "%d", "kind": "%s", "cells": "%d", "onset_s": "%.1f"}
                for name, column in run.bands.items():
                    self.assertEqual(len(column), len(rows), name)
                    texts = [str(v).lower() if name == "fitted"
                             else ("" if np.isnan(v) else repr(float(v))) if name == "precipitate"
                             else formats.get(name, "%.6f") % v for v in column]
                    self.assertEqual(texts, [row[name] for row in rows], name)

    def test_analysing_the_onsets_gives_the_runs_laws(self):
        run = self.runs["classic"]
        log = os.path.join(DATA, "reference-classic.log")
        self.batch("analyse", log, "--laws", "laws.json", "--quiet")
        with open(self.path("laws.json")) as file:
            console = json.load(file)
        for given in (log, run, run.onsets, run.onsets.tolist()):
            with self.subTest(type(given).__name__):
                analysis = quorvel.analyse(given)
                self.assertEqual(analysis.laws, console)
                self.assertTrue(same_bits(analysis.onsets, run.onsets))
                self.assertEqual(analysis.bands["centre_m"].tolist(), run.bands["centre_m"].tolist())


class PythonPage(Scratch):
    def test_the_pages_lines_run_as_written_and_print_what_they_say(self):
        with open(os.path.join(DATA, "..", "..", "docs", "python.md"), encoding="utf-8") as file:
            readme = file.read()
        section = readme[readme.index("\n## From Python\n"):]
        block = section[section.index("```python\n") + 10:section.index("\n```", section.index("```python\n"))]
        printed = []
        namespace = {"print": lambda *values: printed.append(" ".join(map(str, values)))}
        exec(block, namespace)
        self.assertEqual(printed, ["1.073476170228137"])
        self.assertEqual(namespace["kymograph"].shape, (169, 1800))
        self.assertEqual(namespace["x"].shape, namespace["p"].shape)


class Snapshots(Scratch):
    def test_the_runs_snapshots_are_the_console_runners_files_loaded(self):
        run = quorvel.run(threshold="classic", timelimit=300, snapshot_every=60)
        self.batch("--threshold", "classic", "--timelimit", "300", "--snapshots", "snap", "--snapshot-every", "60",
                   "--quiet")
        loaded = quorvel.load_snapshots(self.path("snap"))
        self.assertEqual(run.snapshots["t"].tolist(), [0.0, 60.0, 120.0, 180.0, 240.0, 300.0])
        self.assertEqual(loaded.record["rows"], 6)
        self.assertEqual(loaded.record["threshold"], "classic")
        for name in ("t", "a", "b", "c", "p", "x"):
            with self.subTest(name):
                array = loaded[name]
                self.assertIsInstance(array, np.memmap)
                self.assertTrue(same_bits(array, np.load(self.path("snap/%s.npy" % name))))
                self.assertTrue(same_bits(array, run.x if name == "x" else run.snapshots[name]))
        for q in "abcp":
            self.assertTrue(same_bits(run.snapshots[q][-1], run.state[q]), q)

    def test_a_folder_without_x_gets_it_from_its_record(self):
        self.batch("--timelimit", "10", "--snapshots", "snap", "--snapshot-every", "5", "--quiet")
        x = np.load(self.path("snap/x.npy"))
        os.remove(self.path("snap/x.npy"))
        self.assertTrue(same_bits(quorvel.load_snapshots(self.path("snap")).x, x))

    def test_an_array_of_another_shape_is_named(self):
        self.batch("--timelimit", "10", "--snapshots", "snap", "--snapshot-every", "5", "--quiet")
        np.save(self.path("snap/c.npy"), np.zeros((2, 1800)))
        with self.assertRaises(ValueError) as raised:
            quorvel.load_snapshots(self.path("snap"))
        self.assertEqual(str(raised.exception), "%s: expected the shape (3, 1800), the rows of t.npy and the cells "
                         "of the column, got (2, 1800)" % self.path("snap/c.npy"))

    # Each file of the folder, in the kind quorvel-batch never writes.
    def test_an_array_of_another_kind_or_falling_times_are_named(self):
        self.batch("--timelimit", "10", "--snapshots", "snap", "--snapshot-every", "5", "--quiet")
        written = {name: np.load(self.path("snap/%s.npy" % name)) for name in ("t", "a", "x")}
        cases = [("a", written["a"].astype(">f8"), "expected little-endian float64 ('<f8'), as quorvel-batch writes, "
                  "got '>f8'"),
                 ("x", written["x"].astype("<f4"), "expected little-endian float64 ('<f8'), as quorvel-batch writes, "
                  "got '<f4'"),
                 ("t", np.array([0.0, 5.0, 5.0]), "expected finite times that rise from row to row, got 5.0 in row 2"),
                 ("t", np.array([0.0, 10.0, 5.0]), "expected finite times that rise from row to row, got 5.0 in row 2"),
                 ("t", np.array([np.nan, 5.0, 10.0]), "expected finite times that rise from row to row, got nan in "
                  "row 0")]
        for name, array, message in cases:
            with self.subTest(name=name, message=message):
                np.save(self.path("snap/%s.npy" % name), array)
                with self.assertRaises(ValueError) as raised:
                    quorvel.load_snapshots(self.path("snap"))
                self.assertEqual(str(raised.exception), "%s: %s" % (self.path("snap/%s.npy" % name), message))
                np.save(self.path("snap/%s.npy" % name), written[name])
        self.assertEqual(len(quorvel.load_snapshots(self.path("snap")).t), 3)

    def test_a_refined_run_steps_on_its_own_grid(self):
        run = quorvel.run(threshold="classic", timelimit=5, refine=2, snapshot_every=2.5)
        self.assertEqual(run.x.shape, (3600,))
        self.assertEqual(run.x[361], 0.00005)
        self.assertEqual(run.state["p"].shape, (3600,))
        self.assertEqual(run.snapshots["t"].tolist(), [0.0, 2.5, 5.0])
        self.assertEqual(run.snapshots["p"].shape, (3, 3600))
        self.assertEqual(run.model["refine"], 2)

    # Any kernel the processor runs, by name, to cross-check: the same doubles, the kernel named.
    def test_a_chosen_kernel_steps_the_run_to_the_same_state(self):
        fastest = quorvel.run(threshold="classic", timelimit=3600)
        self.assertIn(fastest.kernel, ("plain", "sse2", "avx2", "avx512"))
        for kernel in ("plain", "auto"):
            with self.subTest(kernel):
                run = quorvel.run(threshold="classic", timelimit=3600, kernel=kernel)
                self.assertEqual(run.kernel, fastest.kernel if kernel == "auto" else kernel)
                for q in "abcp":
                    self.assertTrue(same_bits(run.state[q], fastest.state[q]), q)
        with self.assertRaises(TypeError):
            quorvel.run(kernel=2)

    # Its log has nine decimals, and reads back on the model's grid alone: the
    # one given, a Result's own or the one the run records beside its log.
    def test_a_refined_runs_log_is_analysed_on_its_grid(self):
        log = self.path("log.txt")
        run = quorvel.run(threshold="classic", timelimit=36000, refine=2, log=log)
        self.assertGreater(len(run.onsets), 10)
        with open(log) as file:
            self.assertEqual("".join("%.9f %.9f\n" % tuple(line) for line in run.onsets), file.read())
        self.batch("--threshold", "classic", "--timelimit", "36000", "--refine", "2", "--laws", "laws.json",
                   "--quiet")
        with open(self.path("laws.json")) as file:
            self.assertEqual(run.laws, json.load(file))
        laws = dict(run.laws)
        del laws["model"]
        laws["precipitate_law"] = None  # a log alone holds no final state
        for given in (log, run.onsets):
            analysis = quorvel.analyse(given, model={"refine": 2})
            self.assertEqual(analysis.laws, laws)
            self.assertEqual(analysis.bands["centre_m"].tolist(), run.bands["centre_m"].tolist())
        for given in (log, run):
            self.assertEqual(quorvel.analyse(given).laws, laws)
        self.assertTrue(os.path.isfile(log + ".model.json"))
        os.remove(log + ".model.json")
        with self.assertRaisesRegex(ValueError, "log.txt:1: more than six decimals.*model="):
            quorvel.analyse(log)


class Sweeps(Scratch):
    def test_a_sweeps_summary_loads_as_its_columns(self):
        self.batch("sweep", "--threshold", "classic", "--outconc", "0.3,0.34", "--timelimit", "36000", "--out", "sw",
                   "--quiet")
        summary = quorvel.load_sweep(self.path("sw"))
        with open(self.path("sw/summary.csv")) as file:
            rows = list(csv.DictReader(file))
        columns = {name: np.asarray(summary[name]) for name in rows[0]}
        self.assertEqual(columns["run"].dtype, np.int64)
        self.assertEqual(columns["run"].tolist(), [1, 2])
        self.assertEqual(columns["outconc"].tolist(), [0.3, 0.34])
        self.assertEqual(columns["valid"].tolist(), [True, True])
        self.assertEqual(columns["threshold"].tolist(), ["classic", "classic"])
        for name, column in columns.items():
            for row, value in zip(rows, column):
                if column.dtype == np.float64:
                    self.assertTrue(np.isnan(value) if row[name] == "" else value == float(row[name]), name)


class InvalidRuns(Scratch):
    def test_a_run_that_leaves_the_valid_range_raises_where_and_when(self):
        with self.assertRaises(quorvel.InvalidRun) as raised:
            quorvel.run(threshold="classic", outconc=0.46)
        invalid = raised.exception
        self.assertEqual((invalid.time, invalid.cell, invalid.position, invalid.quantity), (185.0, 108, -0.0072, "B"))
        self.assertLess(invalid.value, 0.0)
        self.assertIn("a finer step may carry: try refine=2", invalid.advice)
        self.assertFalse(invalid.result.valid)
        self.assertEqual(invalid.result.time, 185.0)
        self.assertIsNone(invalid.result.laws)
        console = self.batch("--threshold", "classic", "--outconc", "0.46", "--quiet", code=3)
        self.assertEqual(len(invalid.result.onsets), 6)
        self.assertIn(str(invalid), console.stderr)


class Arguments(Scratch):
    # Each with the console runner's option that takes the same value.
    def test_bad_arguments_are_refused_in_the_console_runners_words(self):
        cases = [({"inconc": -1.0}, "--inconc"), ({"outconc": 0.0}, "--outconc"), ({"dc": 3e-9}, "--dc"),
                 ({"dc": float("nan")}, "--dc"), ({"timelimit": 10.1}, "--timelimit"),
                 ({"timelimit": 2e9}, "--timelimit"), ({"threshold": "both"}, "--threshold"),
                 ({"snapshot_every": 1.0}, "--snapshot-every"), ({"refine": 3}, "--refine"),
                 ({"kernel": "avx1024"}, "--kernel")]
        for arguments, option in cases:
            with self.subTest(arguments):
                with self.assertRaises(ValueError) as raised:
                    quorvel.run(**arguments)
                (name, value), = arguments.items()
                extra = ["--snapshots", "snap"] if option == "--snapshot-every" else []
                console = self.batch(option, value if isinstance(value, str) else repr(value), *extra, code=2)
                self.assertEqual("quorvel-batch: %s: %s\n" % (option, str(raised.exception).split(": ", 1)[1]),
                                 console.stderr)
                self.assertEqual(str(raised.exception).split(": ", 1)[0], name)

    # On a model of its own grid, each refused as the console runner refuses it, and taken where it takes it.
    def test_the_rules_of_the_arguments_follow_the_models_grid(self):
        cases = [({"time_step_s": 2}, {"timelimit": 3601}, "--timelimit"),
                 ({"time_step_s": 2}, {"timelimit": 7.5}, "--timelimit"),
                 ({"time_step_s": 2}, {"timelimit": 4, "snapshot_every": 5}, "--snapshot-every"),
                 ({"cell_width_m": 2e-4}, {"dc": 8e-9, "timelimit": 10}, "--dc"),
                 ({"cells": 20000}, {"refine": 8}, "--refine")]
        for model, arguments, option in cases:
            with self.subTest(model=model, arguments=arguments):
                path = self.path("model.json")
                with open(path, "w") as file:
                    json.dump(model, file)
                options = [text for name, value in arguments.items()
                           for text in ("--" + name.replace("_", "-"), repr(value))]
                extra = ["--snapshots", "snap"] if "snapshot_every" in arguments else []
                console = self.batch("--model", path, *options, *extra, code=2)
                with self.assertRaises(ValueError) as raised:
                    quorvel.run(model=model, **arguments)
                message = str(raised.exception)
                if message.startswith(option[2:].replace("-", "_") + ": "):
                    message = option + ": " + message.split(": ", 1)[1]
                self.assertEqual("quorvel-batch: %s\n" % message, console.stderr)
        self.assertEqual(quorvel.run(model={"time_step_s": 2}, timelimit=4).time, 4.0)
        self.assertEqual(quorvel.run(model={"cell_width_m": 2e-4}, dc=5e-9, timelimit=10).model["dc"], 5e-9)

    # As a dict, and as a model file given to both.
    def test_bad_model_keys_are_refused_as_the_console_runners_model_file(self):
        cases = [{"cells": 3}, {"dt": 1}, {"theta_time": {"tau_s": -1}}, {"reservoir": "held"}, {"threshold": 1},
                 {"inconc": True}, {"da": 5e-9}, {"theta_time.tau_s": 1}]
        for model in cases:
            with self.subTest(model):
                path = self.path("model.json")
                with open(path, "w") as file:
                    json.dump(model, file)
                console = self.batch("--model", path, "--timelimit", "10", code=2)
                with self.assertRaises(ValueError) as raised:
                    quorvel.run(model=path, timelimit=10)
                self.assertEqual("quorvel-batch: %s\n" % raised.exception, console.stderr)
                with self.assertRaises(ValueError) as raised:
                    quorvel.run(model=model, timelimit=10)
                self.assertEqual("quorvel-batch: %s: %s\n" % (path, raised.exception), console.stderr)

    def test_a_model_as_dict_or_file_and_the_arguments_over_it(self):
        reference = quorvel.run(threshold="classic", outconc=0.4, timelimit=36000)
        model = {"threshold": "classic", "outconc": 0.4, "timelimit_s": 36000}
        with open(self.path("model.json"), "w") as file:
            json.dump(model, file)
        for given in (quorvel.run(model=model), quorvel.run(model=self.path("model.json")),
                      quorvel.run(model={"threshold": "time", "outconc": 0.3}, threshold="classic", outconc=0.4,
                                  timelimit=36000)):
            self.assertTrue(same_bits(given.onsets, reference.onsets))
            self.assertTrue(same_bits(given.state["p"], reference.state["p"]))
            self.assertEqual(given.model, reference.model)
        self.assertEqual(reference.model["outconc"], 0.4)
        self.assertEqual(reference.model["theta_time"]["tau_s"], quorvel.model()["theta_time"]["tau_s"])
        # A run's --laws file holds its model: the run repeats from it.
        self.batch("--model", self.path("model.json"), "--laws", "laws.json", "--quiet")
        self.assertEqual(quorvel.model(self.path("laws.json")), reference.model)
        self.assertEqual(reference.laws["model"], reference.model)

    def test_a_disc_is_a_model_key_and_its_snapshots_give_the_total_precipitates_line(self):
        with open(self.path("disc.json"), "w") as file:
            json.dump({"geometry": "disc", "threshold": "classic", "timelimit_s": 36000}, file)
        disc = quorvel.run(model={"geometry": "disc"}, threshold="classic", timelimit=36000, snapshot_every=3600)
        self.assertEqual(disc.model["geometry"], "disc")
        self.assertEqual(disc.x[disc.model["reservoir_cells"]], 0.0, "x from the well's edge")
        column = quorvel.run(threshold="classic", timelimit=36000)
        self.assertFalse(same_bits(disc.state["p"], column.state["p"]))
        # The console runner's run of the same model: the same log and the same line.
        self.batch("--model", self.path("disc.json"), "--log", "disc.log", "--snapshots", "snap",
                   "--snapshot-every", "3600", "--laws", "laws.json", "--quiet")
        with open(self.path("laws.json")) as file:
            laws = json.load(file)
        self.assertEqual(laws["total_precipitate"], disc.laws["total_precipitate"])
        self.assertEqual(len(disc.laws["total_precipitate"]["moments"]), 11)
        self.assertTrue(same_bits(disc.onsets, quorvel.analyse(self.path("disc.log")).onsets))

    def test_a_log_or_snapshots_that_cannot_be_kept_are_refused_before_the_run(self):
        log = self.path("no such folder/log.txt")
        with self.assertRaises(OSError) as raised:
            quorvel.run(timelimit=10, log=log)
        console = self.batch("--timelimit", "10", "--log", log, code=1)
        self.assertEqual("quorvel-batch: %s\n" % raised.exception, console.stderr)
        # Every step for 30 years: 23 TB.
        with self.assertRaises(MemoryError) as raised:
            quorvel.run(timelimit=1e9, snapshot_every=2.5)
        self.assertTrue(str(raised.exception).startswith("snapshot_every: the 400000001 rows of snapshots take "
                                                         "23043.2 GB of memory"), str(raised.exception))

    def test_a_log_never_replaces_the_model_it_was_read_from(self):
        model = self.path("model.json")
        with open(model, "w") as file:
            file.write('{"timelimit_s": 10}')
        os.link(model, self.path("hard.json"))
        os.symlink(model, self.path("link.json"))
        for log in (model, self.path("./model.json"), self.path("hard.json"), self.path("link.json")):
            with self.assertRaises(ValueError) as raised:
                quorvel.run(model=model, log=log)
            self.assertEqual(str(raised.exception), "log: the same file as model, '%s'" % log)
        with open(model) as file:
            self.assertEqual(file.read(), '{"timelimit_s": 10}')

    def test_a_log_that_is_none_is_refused_naming_its_line(self):
        with open(self.path("bad.log"), "w") as file:
            file.write("0.000100 60.000000\n0.002050 70.000000\n")
        with self.assertRaises(ValueError) as raised:
            quorvel.analyse(self.path("bad.log"))
        self.assertTrue(str(raised.exception).startswith(self.path("bad.log") + ":2: "), str(raised.exception))
        with self.assertRaises(OSError):
            quorvel.analyse(self.path("none.log"))
        with self.assertRaises(ValueError):
            quorvel.analyse(np.zeros((2, 3)))


    # A NUL would end the path there: log="victim\\0.log" would write to victim.
    def test_a_path_with_a_nul_is_refused(self):
        victim = self.path("victim")
        with open(victim, "w") as file:
            file.write("kept\n")
        calls = [("log", lambda: quorvel.run(timelimit=10, log=victim + "\0.log")),
                 ("model", lambda: quorvel.run(timelimit=10, model=victim + "\0.json")),
                 ("model", lambda: quorvel.model(victim + "\0.json")),
                 ("onsets", lambda: quorvel.analyse(victim + "\0.log")),
                 ("model", lambda: quorvel.analyse(np.array([[1e-4, 60.0]]), model=victim + "\0.json"))]
        for name, call in calls:
            with self.subTest(name):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertEqual(str(raised.exception), "%s: a path with a NUL character, which no file's name can "
                                 "hold" % name)
        with open(victim) as file:
            self.assertEqual(file.read(), "kept\n")

    def test_no_log_and_an_empty_log_are_refused_as_the_console_runner_refuses_them(self):
        with self.assertRaises(TypeError):
            quorvel.analyse(None)
        open(self.path("empty.log"), "w").close()
        console = self.batch("analyse", "empty.log", code=2)
        with self.assertRaises(ValueError) as raised:
            quorvel.analyse(self.path("empty.log"))
        self.assertEqual(console.stderr, "quorvel-batch: %s\n" % str(raised.exception).replace(self.dir + "/", ""))
        with self.assertRaises(ValueError) as raised:
            quorvel.analyse(np.zeros((0, 2)))
        self.assertEqual(str(raised.exception), "onsets: the log is empty, no cell has precipitated: nothing to analyse")

    # The time limit and the snapshots' interval are multiples of the model's
    # own step, not of the built-in 2.5 s, as the console runner's options.
    def test_the_times_are_whole_steps_of_the_models_grid(self):
        path = self.path("model.json")
        with open(path, "w") as file:
            json.dump({"time_step_s": 2, "timelimit_s": 10}, file)
        run = quorvel.run(model=path, timelimit=4, snapshot_every=2)
        self.assertEqual(run.time, 4.0)
        self.assertEqual(run.snapshots["t"].tolist(), [0.0, 2.0, 4.0])
        for arguments, option in [({"timelimit": 5}, "--timelimit"), ({"snapshot_every": 2.5}, "--snapshot-every")]:
            with self.subTest(arguments):
                with self.assertRaises(ValueError) as raised:
                    quorvel.run(model=path, **arguments)
                (name, value), = arguments.items()
                extra = ["--snapshots", "snap"] if option == "--snapshot-every" else []
                console = self.batch("--model", path, option, repr(value), *extra, code=2)
                self.assertEqual("quorvel-batch: %s: %s\n" % (option, str(raised.exception).split(": ", 1)[1]),
                                 console.stderr)
                self.assertIn("expected a multiple of 2, got", str(raised.exception))

    # Snapshots kept in memory take rows × (1 + 4 cells) doubles; just beyond
    # half of the machine's memory they are refused before the run.
    def test_snapshots_beyond_half_the_memory_are_refused_with_their_size(self):
        memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGESIZE")
        row = (1 + 4 * 1800) * 8
        rows = int(memory * 0.51 / row) + 1
        with self.assertRaises(MemoryError) as raised:
            quorvel.run(timelimit=2.5 * (rows - 1), snapshot_every=2.5)
        self.assertEqual(str(raised.exception).split(";")[0], "snapshot_every: the %d rows of snapshots take %.1f GB "
                         "of memory, more than half of the %.1f GB this machine has" % (rows, rows * row / 1e9,
                                                                                       memory / 1e9))


class Release(Scratch):
    def test_the_version_is_the_console_runners(self):
        words = self.batch("--version").stdout.split()
        self.assertEqual(words[:2], ["quorvel-batch", quorvel.__version__])


class Threads(Scratch):
    def test_other_threads_run_while_it_steps(self):
        ticks = 0
        runner = threading.Thread(target=quorvel.run, kwargs={"timelimit": 2 * 86400})
        runner.start()
        while runner.is_alive():
            ticks += 1
            time.sleep(0.002)
        runner.join()
        self.assertGreater(ticks, 5)

    def test_ctrl_c_stops_the_run_at_its_next_step(self):
        # Ctrl-C once the run steps, its log made: a week's classic run logs its last line at 138 h, one
        # stopped within a tenth of a second of its start long before.
        log = self.path("log.txt")

        def interrupt():
            while not os.path.exists(log):
                time.sleep(0.001)
            os.kill(os.getpid(), signal.SIGINT)

        interrupter = threading.Thread(target=interrupt)
        interrupter.start()
        with self.assertRaises(KeyboardInterrupt):
            quorvel.run(threshold="classic", log=log)
        interrupter.join()
        lines = read_log(log)
        self.assertLess(lines[-1, 1] if len(lines) else 0.0, 100 * 3600)



# A fit from Python is the console runner's: the same record, the same folder.
class Fits(Scratch):
    def test_a_fit_returns_the_record_that_quorvel_batch_fit_writes(self):
        self.batch("--timelimit", "86400", "--bands", "day.csv", "--log", "day.log", "--quiet")
        with open(self.path("day.csv")) as file, open(self.path("measured.csv"), "w") as measured:
            measured.write("position_m\n")
            for row in csv.DictReader(file):
                if row["kind"] == "band":
                    measured.write(row["centre_m"] + "\n")
        record = quorvel.fit(self.path("measured.csv"), ["dc", "growth=0.5:2"], self.path("py"), timelimit=86400,
                             max_evaluations=25, jobs=2)
        self.batch("fit", "--measured", "measured.csv", "--vary", "dc,growth=0.5:2", "--timelimit", "86400",
                   "--max-evaluations", "25", "--jobs", "2", "--out", "batch")
        with open(self.path("batch/fit.json")) as file:
            written = json.load(file)
        self.assertEqual(record.pop("measured"), self.path("measured.csv"))
        self.assertEqual(written.pop("measured"), "measured.csv")
        self.assertEqual(record, written)
        self.assertEqual(record["misfit"]["chi2"], 0.0)
        self.assertEqual([c["key"] for c in record["constants"]], ["dc", "growth"])
        self.assertEqual(record["model"]["dc"], 1e-11)
        with self.assertRaisesRegex(ValueError, "another fit"):
            quorvel.fit(self.path("measured.csv"), "dc", self.path("py"), timelimit=86400)
        with self.assertRaisesRegex(ValueError, "unknown model key 'colour'"):
            quorvel.fit(self.path("measured.csv"), "colour", self.path("other"))


# analyse(..., measured=) is quorvel-batch analyse LOG --measured: the same
# misfit of the same bands, the same refusals of the same files.
class Misfits(Scratch):
    def write_measured(self, name, timed):
        """The day's bands a little off, and one beyond the run's last, which counts as formed at the run's end."""
        with open(self.path("day.csv")) as file, open(self.path(name), "w") as measured:
            measured.write("position_m,time_s\n" if timed else "position_m\n")
            for row in csv.DictReader(file):
                if row["kind"] == "band":
                    position = repr(float(row["centre_m"]) * 1.02)
                    measured.write("%s,%r\n" % (position, float(row["onset_s"]) * 0.95) if timed else position + "\n")
            measured.write("0.0095,90000\n" if timed else "0.0095\n")

    def console_misfit(self, *args):
        lines = [line for line in self.batch(*args).stdout.splitlines() if line.startswith("misfit to ")]
        self.assertEqual(len(lines), 1, args)
        return lines[0]

    def test_the_misfit_is_the_console_runners(self):
        self.batch("--timelimit", "86400", "--bands", "day.csv", "--log", "day.log", "--quiet")
        self.write_measured("timed.csv", True)
        self.write_measured("positions.csv", False)
        with open(os.path.join(DATA, "model-built-in.json")) as file:
            slower = json.load(file)
        slower["growth"] = 0.8
        with open(self.path("slower.json"), "w") as file:
            json.dump(slower, file)
        self.batch("--model", "slower.json", "--timelimit", "86400", "--log", "slower.log", "--quiet")
        day = quorvel.run(timelimit=86400)
        # NAME, THE RUN'S OPTIONS, WHAT analyse IS GIVEN: the built-in constants
        # leave no record, so their time limit is given; another model's record
        # beside its log tells it; a Result knows its own.
        cases = [("log and timelimit", ["--timelimit", "86400"], lambda m: quorvel.analyse(
                     self.path("day.log"), measured=m, timelimit=86400)),
                 ("recorded log", ["--model", "slower.json", "--timelimit", "86400"], lambda m: quorvel.analyse(
                     self.path("slower.log"), measured=m)),
                 ("Result", ["--timelimit", "86400"], lambda m: quorvel.analyse(day, measured=m)),
                 ("onsets and model", ["--timelimit", "86400"], lambda m: quorvel.analyse(
                     day.onsets, model={"timelimit_s": 86400}, measured=m))]
        chi2s = set()
        for name, options, analysed in cases:
            for measured in ("timed.csv", "positions.csv"):
                with self.subTest(name, measured=measured):
                    console = self.console_misfit(*options, "--measured", measured, "--log", "run.log")
                    misfit = analysed(self.path(measured)).misfit
                    self.assertTrue(console.startswith("misfit to %s: %s (" % (measured, misfit["text"])), console)
                    self.assertEqual(misfit["time_limit"], 86400.0)
                    residuals = misfit["residuals"]
                    self.assertEqual([r["measured_band"] for r in residuals], list(range(1, len(residuals) + 1)))
                    self.assertIsNone(residuals[-1]["simulated_band"])
                    self.assertEqual(all("time_z" in r for r in residuals), measured == "timed.csv")
                    squares = sum(r[z] ** 2 for r in residuals for z in ("position_z", "time_z") if z in r)
                    self.assertAlmostEqual(misfit["chi2"], squares, delta=1e-9 * squares)
                    chi2s.add(misfit["chi2"])
        self.assertGreater(len(chi2s), 1)
        # Without its time limit a log of no record is of the built-in 7 days.
        self.assertEqual(quorvel.analyse(self.path("day.log"), measured=self.path("timed.csv")).misfit["time_limit"],
                         604800.0)
        self.assertIsNone(quorvel.analyse(self.path("day.log")).misfit)
        self.assertIsNone(day.misfit)

    def test_an_empty_log_misfits_with_every_band_unmatched(self):
        self.batch("--timelimit", "86400", "--bands", "day.csv", "--log", "day.log", "--quiet")
        self.write_measured("timed.csv", True)
        open(self.path("empty.log"), "w").close()
        console = self.console_misfit("analyse", "empty.log", "--measured", "timed.csv")
        for given in (self.path("empty.log"), np.zeros((0, 2))):
            with self.subTest(type(given).__name__):
                misfit = quorvel.analyse(given, measured=self.path("timed.csv")).misfit
                self.assertTrue(console.startswith("misfit to timed.csv: %s (" % misfit["text"]), console)
                self.assertEqual([r["simulated_band"] for r in misfit["residuals"]], [None] * len(misfit["residuals"]))

    def test_a_measured_file_is_refused_or_warned_of_as_the_console_runner_does(self):
        with open(self.path("one.csv"), "w") as file:
            file.write("position_m,time_s\n0.001,100\n")
        with open(self.path("twice.csv"), "w") as file:
            file.write("position_m,time_s\n0.001,100\n0.001,200\n0.003,900\n")
        log = os.path.join(DATA, "reference-time.log")
        for name, error in (("one.csv", ValueError), ("missing.csv", OSError)):
            with self.subTest(name):
                console = self.batch("analyse", log, "--measured", name, code=2).stderr
                with self.assertRaises(error) as raised:
                    quorvel.analyse(log, measured=self.path(name))
                self.assertEqual(console, "quorvel-batch: %s\n" % str(raised.exception).replace(self.dir + "/", ""))
        console = self.batch("analyse", log, "--measured", "twice.csv").stderr
        with self.assertWarns(UserWarning) as warned:
            quorvel.analyse(log, measured=self.path("twice.csv"))
        self.assertEqual(console, "quorvel-batch: warning: %s\n" % str(warned.warning).replace(self.dir + "/", ""))
        with self.assertRaisesRegex(ValueError, "^timelimit: the time limit of the log's run, for its misfit"):
            quorvel.analyse(log, timelimit=86400)
        with self.assertRaisesRegex(ValueError, "^timelimit: expected a simulated time in seconds"):
            quorvel.analyse(log, measured=self.path("twice.csv"), timelimit=-1)


if __name__ == "__main__":
    PROGRAM, DATA = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
