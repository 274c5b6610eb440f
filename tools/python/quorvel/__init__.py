"""Quorvel from Python: periodic precipitation (Liesegang banding) in a gel column.

run() steps a model in this process, on the very step of quorvel-batch, and
gives its band onsets, bands, laws and final state as NumPy arrays and dicts;
analyse() finds the bands and laws of a band-onset log; load_snapshots() and
load_sweep() read what quorvel-batch --snapshots and quorvel-batch sweep wrote.

    import quorvel
    r = quorvel.run(threshold="classic")
    r.laws["spacing"]["one_plus_p"]    # 1.073476170228137
    r.x, r.state["p"]                  # the final precipitate profile
"""

import json
import numbers
import os
import sys
import warnings

try:
    import numpy  # noqa: F401 (the compiled part hands out NumPy arrays)
except ImportError:
    raise ImportError(f"quorvel needs NumPy, which {sys.executable} does not have: pip install numpy, or run "
                      "Debian's /usr/bin/python3 with python3-numpy") from None

from . import _quorvel
from .files import Snapshots, load_snapshots, load_sweep

#: The version of Quorvel this module was built from, as quorvel-batch --version tells it.
__version__ = _quorvel.__version__

__all__ = ["run", "analyse", "model", "fit", "Result", "Analysis", "InvalidRun", "Snapshots", "load_snapshots",
           "load_sweep"]


class InvalidRun(Exception):
    """A run that left the model's valid range: its bands are no result of the model.

    time (s of simulated time), cell, position (m from the gel surface, as the
    log writes the cell's), quantity ("a", "b", "c", "p", or "B" for the step's
    precipitation amount) and value tell where and when; result holds what the
    run reached until then (its onsets, its state, valid False, no bands or laws).
    advice: for a small negative value, that a finer step (refine=) may
    carry the run through it, as a brief overshoot of the step; else "".
    """

    def __init__(self, violation, result):
        super().__init__(violation["message"])
        self.time = violation["time"]
        self.cell = violation["cell"]
        self.position = violation["position"]
        self.quantity = violation["quantity"]
        self.value = violation["value"]
        self.advice = violation["advice"]
        self.result = result


class Analysis:
    """The bands and laws of a log's onsets.

    onsets: (n, 2) float64, each line of the log: position in m, time in s.
    bands: the bands table as a dict of arrays, the columns of quorvel-batch --bands
           (band, kind, first_m, last_m, centre_m, width_m, cells, onset_s, fitted).
    laws: the document of quorvel-batch --laws, parsed: a dict with None where a figure does not apply.
    summary: the laws in words, as quorvel-batch prints them.
    misfit: of analyse(..., measured=FILE), the misfit to the measured bands (see analyse); else None.

    The laws' keys (lengths in m, times in s; for a figure F, F_se is its
    standard error, F_correlated_se the standard error with the correlation
    of neighbouring bands' positions, F_uncertainty the uncertainty all told,
    which also covers the choice of bands and, where measured, the grid):

    bands: the number of bands, the initial zone not counted.
    bands_used: the bands the fits use: count, first_band, last_band, from_m
        (the centre of the first), chosen_by ("rule" or "--fit-from"),
        fit_from_m, alternating_bands, grid_locked_bands, text (as the
        summary's "fits:" line).
    spacing: the spacing law x_(n+1) = (1+p) x_n or equal spacing: pattern
        ("geometric", "equal", ...), grid_scale, bands; one_plus_p and its _se,
        _correlated_se, _uncertainty (geometric), or spacing_m and its _se_m,
        _correlated_se_m, _uncertainty_m (equal); r2, misfit; windows (the
        fits from later first bands: from_m, first_band, bands, one_plus_p or
        spacing_m, se); mean_spacing_m; last_ratios {count, mean, sd};
        trend_m_per_band and trend_se_m_per_band; equal_fit and geometric_fit
        (each fit in full); transition {band, position_m, before, after}.
    time_law: x_n = A sqrt(t_n) + x0: verdict, holds, not_tested (the reason,
        or None); A, x0_m, each with _se, _correlated_se, _uncertainty (x0's
        in m: x0_se_m ...); exponent k of x_n ~ t_n^k with the same; r2;
        bend (the quadratic term of ln x_n against ln t_n over its correlated
        error); windows {from_m, first_band, bands, A, A_se, x0_m, x0_se_m,
        exponent, exponent_se}.
    width_law: w_n ~ x_n^exponent: verdict, not_fitted (the reason, or None),
        widths ("extent of the onsets" or "measured"), wide_bands, exponent
        with _se, _correlated_se, _resolution (the half cell's share),
        _uncertainty; r2; windows.
    precipitate_law: m_n ~ x_n^exponent over each band's final precipitate,
        None for a log alone: verdict ("fitted" or "too few bands"), bands,
        exponent with _se, _correlated_se, _uncertainty; r2; windows.
    model: every key of the model the bands are of, as a model file spells them.

    p in a cell depends on the cell's width: a band of the same amount
    spread over cells R times narrower (refine R) has p peaks about R times
    higher (twice as high at refine 2). Compare runs on different grids by
    each band's precipitate (the bands table's "precipitate": its cells' p
    times the cell width, summed, in concentration times metres), which does
    not depend on the grid, not by p in a cell.
    """

    def __init__(self, raw):
        self.onsets = raw["onsets"]
        self.bands = raw.get("bands")
        self.laws = json.loads(raw["laws"]) if "laws" in raw else None
        self.summary = raw.get("summary")
        self.misfit = raw.get("misfit")


class Result(Analysis):
    """One run: Analysis's onsets, bands, laws and summary, and

    state: the final a, b, c and p, float64, one value per cell of the grid the run stepped on.
    x: each cell's position from the gel surface, m (negative in the reservoir).
    time: the simulated seconds reached; theta: the nucleation threshold then.
    valid: whether the run stayed within the model's valid range.
    model: every key of the model that ran, as a model file spells them.
    snapshots: with snapshot_every, "t" (s) and "a", "b", "c", "p" as (rows, cells) arrays.
    kernel: the step kernel the run stepped with ("plain", "sse2", "avx2", "avx512").
    """

    def __init__(self, raw):
        super().__init__(raw)
        self.state = raw["state"]
        self.x = raw["x"]
        self.time = raw["time"]
        self.theta = raw["theta"]
        self.valid = raw["violation"] is None
        self.model = json.loads(raw["model"])
        self.snapshots = raw["snapshots"]
        self.kernel = raw["kernel"]

    def __repr__(self):
        bands = len(self.bands["band"]) if self.bands is not None else 0
        return "<quorvel.Result %s threshold, %g s, %d log lines, %d bands%s>" % (
            self.model["threshold"], self.time, len(self.onsets), bands, "" if self.valid else ", INVALID")


def _model_arguments(model):
    """The model as _quorvel takes it: a file's path, or a dict of keys as JSON text."""
    if model is None:
        return {"model_path": None, "model_json": None}
    if isinstance(model, (str, os.PathLike)):
        return {"model_path": os.fspath(model), "model_json": None}
    if not isinstance(model, dict):
        raise TypeError("model: expected a dict of model keys or the path of a model file, got %r" % (model,))
    # NumPy's scalars as the numbers they are; NaN and infinity are no JSON and no model's values.
    text = json.dumps(model, allow_nan=False, default=lambda value: value.item() if hasattr(value, "item") else
                      repr(value))
    return {"model_path": None, "model_json": text}


def _number(name, value):
    """A number as Python writes it, for the messages that quote it; it reads back as the same double."""
    if value is None:
        return None
    if isinstance(value, numbers.Integral) and not isinstance(value, bool):
        return str(int(value))
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return repr(float(value))
    raise TypeError("%s: expected a number, got %r" % (name, value))


def model(keys=None):
    """The whole model of the keys given (a dict, or the path of a model file or a run's record), each key
    checked, every key of the model in the dict as a model file writes them; the built-in model without keys."""
    return json.loads(_quorvel.model(**_model_arguments(keys)))


def run(threshold=None, inconc=None, outconc=None, dc=None, timelimit=None, model=None, refine=None,
        snapshot_every=None, log=None, kernel="auto"):
    """Runs one simulation in this process and returns its Result.

    threshold: "time" or "classic"; inconc, outconc: the inner and outer
    electrolytes; dc: m²/s; timelimit: simulated seconds; refine: 1, 2, 4 or 8.
    Those not given are the model's: `model`, a dict of model keys as a model
    file spells them, or the path of a model file or of a run's record (as
    quorvel-batch --model reads it), else the built-in run ("time", 0.036,
    0.34, 1e-11, 7 days, refine 1). snapshot_every: seconds between the rows
    of Result.snapshots, taken at t = 0, every so often and at the end, kept
    in memory. log: a path that also gets the band-onset log, as
    quorvel-batch --log writes it, and for a model other than the built-in
    one its record beside it (LOG.model.json), which analyse(LOG) reads.
    kernel: the step kernel, "plain", "sse2", "avx2" or "avx512" if the
    processor runs it, to cross-check a result (every kernel stores the same
    doubles), or "auto", the fastest.

    Raises ValueError for a bad argument (in quorvel-batch's words), OSError
    for a log that cannot be written, MemoryError for snapshots that would
    not fit in memory, InvalidRun for a run that left the model's valid
    range, KeyboardInterrupt at Ctrl-C on the main thread (the run stops at
    its next step). Other Python threads run while it steps.
    """
    if threshold is not None and not isinstance(threshold, str):
        raise TypeError("threshold: expected 'time' or 'classic', got %r" % (threshold,))
    if not isinstance(kernel, str):
        raise TypeError("kernel: expected plain, sse2, avx2, avx512 or auto, got %r" % (kernel,))
    raw = _quorvel.run(**_model_arguments(model), threshold=threshold, inconc=_number("inconc", inconc),
                       outconc=_number("outconc", outconc), dc=_number("dc", dc),
                       timelimit=_number("timelimit", timelimit), refine=_number("refine", refine),
                       snapshot_every=_number("snapshot_every", snapshot_every), kernel=kernel,
                       log=os.devnull if log is None else os.fspath(log))
    result = Result(raw)
    if raw["violation"] is not None:
        raise InvalidRun(raw["violation"], result)
    return result


def analyse(onsets, model=None, measured=None, timelimit=None):
    """The bands and laws of a band-onset log, as quorvel-batch analyse finds them.

    onsets: the path of a log file, an (n, 2) array of positions (m) and times
    (s) as a log's lines, or a Result. model: the model of the run that wrote
    them, whose grid they are on; without it a Result's own, or for a file
    the record a run of another model than the built-in one writes beside its
    log (LOG.model.json), else the built-in grid, which a log printed with
    more than six decimals (that of another grid) is refused.

    measured: the path of a CSV file of an experiment's bands, as
    quorvel-batch analyse LOG --measured FILE reads it; the Analysis's misfit
    is then the log's misfit to them by the fit's definition: chi2, terms,
    shift, text (as quorvel-batch prints it after "misfit to FILE: "),
    time_limit and residuals (per measured band: measured_band,
    simulated_band or None, position_z, and time_z and width_z where
    measured, in σ, as fit.json names them); the file's warnings (two bands
    at one position) are issued as warnings. timelimit: the simulated time
    of the log's run, s, by which a measured band without a counterpart had
    not formed; without it the model's (a Result's own, the record's), else
    the built-in 7 days. An empty log compared with an experiment is a run
    in which nothing precipitated.

    Raises ValueError for a log that is not one (its words name the line), for
    an empty one without measured, and for a measured file that is no table
    of bands, as quorvel-batch analyse does, OSError for a file that cannot
    be read.
    """
    if onsets is None:
        raise TypeError("onsets: expected the path of a log file, an (n, 2) array or a Result, got None")
    if isinstance(onsets, Analysis):
        if model is None and isinstance(onsets, Result):
            model = onsets.model
        onsets = onsets.onsets
    given = dict(_model_arguments(model), measured=None if measured is None else os.fspath(measured),
                 timelimit=_number("timelimit", timelimit))
    if isinstance(onsets, (str, os.PathLike)):
        raw = _quorvel.analyse(onsets=None, path=os.fspath(onsets), **given)
    else:
        raw = _quorvel.analyse(onsets=onsets, path=None, **given)
    if "misfit" in raw:
        for warning in raw["misfit"].pop("warnings"):
            warnings.warn(warning, stacklevel=2)
    return Analysis(raw)


def fit(measured, vary, out, model=None, refine=None, timelimit=None, position_sd=1e-4, time_sd=3600.0,
        max_evaluations=500, jobs=1):
    """Fits constants of the model to measured bands, as quorvel-batch fit does, and returns its record.

    measured: the path of a CSV file of position_m and optionally time_s,
    width_m and position_sd_m; vary: the model keys to fit, each with an
    optional range, "nucleation,growth=0.5:2" (or a list of such texts);
    out: the fit's folder, where evaluations.csv records every run (a fit
    stopped there resumes) and fit.json, fit.svg and fit.png go. model,
    refine and timelimit as run() takes them. The record is fit.json's: the
    fitted model under "model" (usable as model=), each constant with its
    95 % interval or identifiable False, the correlations, the misfit and
    its residuals per band.

    Raises ValueError for a bad argument or a folder of another fit's
    evaluations, OSError for a file that cannot be read or written,
    KeyboardInterrupt at Ctrl-C (the evaluations so far are kept).
    """
    if not isinstance(vary, str):
        vary = ",".join(vary)
    return json.loads(_quorvel.fit(**_model_arguments(model), refine=_number("refine", refine),
                                   timelimit=_number("timelimit", timelimit), vary=vary,
                                   measured=os.fspath(measured), position_sd=float(position_sd),
                                   time_sd=float(time_sd), max_evaluations=int(max_evaluations), jobs=int(jobs),
                                   out=os.fspath(out)))
