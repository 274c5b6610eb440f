/*
 * Words the parts of --help that depend on the program's values or that several commands share.
 * The short functions describe one option each, the footers close a command's help, and both take
 * numbers from the built-in run, the model's constants, the kernels and this machine's cores. The
 * option table calls them while it declares its options, before anything is parsed, so a value
 * shown is the built-in one and not one the user gave.
 */
#include "tools/batch/option_help.h"

#include "model/run.h"
#include "model/split_run.h"
#include "model/step.h"
#include "tools/batch/cores.h"
#include "tools/run/snapshots.h"
#include "tools/text/number_text.h"

namespace quorvel::batch {

// Joined into the footers of a run and of analyse. Its figures, such as 5 cells, 0.99 and 4 bands,
// are plain text, so a changed rule in the analysis has to be changed here by hand. The 0.5 mm is
// 5 cells of the built-in 0.1 mm. The header's extern declaration gives the array external
// linkage, which a const at namespace scope otherwise lacks.
const char kBandRule[] =
    "Bands: a band is a longest run of neighbouring cells in the log, whatever the order of its lines;\n"
    "its onset is the earliest time in it, its centre midway between its first and last cell, its width\n"
    "the cells' extent. Precipitate that begins at or before the gel surface (the first gel cell or the\n"
    "reservoir, at negative positions) is the initial zone, band 0, and left out of the laws. So are\n"
    "the bands at the front that lie at most 5 cells (0.5 mm) from the one before (spacing at the\n"
    "scale of the grid), unless --fit-from says from where bands enter the fits. The laws take each\n"
    "band n at its centre x_n and onset t_n, by least squares with standard errors, standard errors\n"
    "for correlated residuals, R² and an uncertainty all told (the correlated error and the spread of\n"
    "the law refitted from later bands): the spacing as equal (d of x_n against n) or geometric (1+p\n"
    "from ln x_n against n), whichever misfits less, in metres, and by at most half the mean spacing,\n"
    "else revert (a shrinking spacing), a transition from one law to the other, or irregular; the\n"
    "time law x_n = A sqrt(t_n) + x0 with k of x_n ~ t_n^k, which holds when R² >= 0.99 and k is 1/2\n"
    "within twice its uncertainty; the width law w_n ~ x_n^a\n"
    "over bands of at least 6 precipitated cells. They need at least 4 bands in the fits.";

// Ends without a newline, so the footer that joins it adds the line break. The 1800 is written
// out, not taken from the grid.
const char kSnapshotFormat[] =
    "t.npy holds the times in s, shape (n,), and a.npy, b.npy, c.npy and p.npy the amounts, shape\n"
    "(n, cells), 1800 cells on the built-in grid, little-endian doubles in NumPy's .npy format; x.npy\n"
    "the cells' positions from the gel surface in m, shape (cells,); run.json, written last, the run's\n"
    "parameters, its whole model, the grid and how it ended.";

namespace {

// The step kernels of this build, and the one this processor runs.
std::string StepKernelLine() {
  const StepKernels kernels = AvailableStepKernels();
  std::string line = "Step kernels this processor runs: ";
  // The empty first separator leaves commas between names only: three kernels give two commas, one
  // gives none.
  for (int k = 0; k < kernels.count; ++k) line += std::string(k == 0 ? "" : ", ") + kernels.list[k].name;
  return line + "; every run steps with the fastest, " + FastestStepKernel().name +
         ", unless --kernel chooses another, and every kernel stores the same doubles.";
}

}  // namespace

std::string InConcHelp() { return "inner electrolyte in the gel [" + PlainText(BuiltInRun().inConc) + "]"; }
std::string OutConcHelp() { return "outer electrolyte in the reservoir [" + PlainText(BuiltInRun().outConc) + "]"; }
std::string DcHelp() {
  return "diffusion coefficient of the intermediate, m²/s, at most " + PlainText(kMaxDc) + " [" +
         PlainText(BuiltInRun().dc) + "]";
}
std::string TimelimitHelp(const char* whose) {
  const double limit = BuiltInRun().timelimit;
  // A day is 86400 s, so a limit of 604800 s is shown as 7 days. The text starts as a std::string
  // because two C strings cannot be added.
  return std::string("simulated time of ") + whose + ", s, a multiple of the time step (" + PlainText(kTimeStep) +
         " s built in) [" + PlainText(limit) + ", " + PlainText(limit / 86400.0) + " days]";
}

std::string SnapshotEveryHelp() {
  // The seconds come from kDefaultSnapshotEvery but "an hour" is literal, so the two have to be
  // changed together.
  return "simulated time between two snapshots, s, a multiple of the time step (" + PlainText(kTimeStep) +
         " s built in) [" + PlainText(run::kDefaultSnapshotEvery) + ", an hour]";
}

std::string RefineHelp() {
  return std::string(
             "the same column on a grid R times finer: R times the cells, the time step over R²; 1, 2, 4 "
             "or 8 [1]; ") +
         kRefineCost;
}

std::string ThreadsHelp() {
  // The bound from kSplitHalo holds for a typed N, the one from kSplitUsefulCells for auto. The
  // cores are counted as the help is built, so another machine shows another number.
  return "step the run on N threads, each a part of the column (at most one per " + std::to_string(kSplitHalo) +
         " cells), with the same log and state whatever N; worth it on refined grids; auto: one per core of "
         "those this process may use (" +
         std::to_string(UsableCores()) + ") that is idle when the run starts, at most one per " +
         std::to_string(kSplitUsefulCells) + " cells [1]";
}

std::string KernelHelp() {
  return "step with this kernel instead of the fastest, to cross-check a result: every kernel stores the same "
         "doubles; the run record names it; this processor runs " +
         StepKernelNames() + " [auto: " + FastestStepKernel().name + "]";
}

std::string RunFooter() {
  // The %f pairs reach the reader as they stand: this text is concatenated, not used as a printf
  // format.
  return std::string(
             "Each line of the log is one cell's first precipitate: its distance from the gel surface in metres\n"
             "(negative in the reservoir) and the simulated time in seconds, as \"%f %f\" (\"%.9f %.9f\" on any\n"
             "grid but the built-in 0.1 mm and 2.5 s).\n") +
         kBandRule +
         "\nWith --snapshots DIR the run writes its state from t = 0, every --snapshot-every and at its end:\n" +
         kSnapshotFormat +
         "\nExit codes: 0 done, 1 a file could not be written, 2 bad input, 3 the run left the model's valid range "
         "(negative or non-finite amounts; its results are not physical), 130 interrupted.\n" +
         StepKernelLine();
}

std::string AnalyseFooter() {
  return std::string(kBandRule) + "\nExit codes: 0 done, 1 a file could not be written, 2 bad input.";
}

std::string SweepFooter() {
  // With two Dc and three OutConc values, this order gives runs 1 and 2 the first OutConc, and run
  // 3 starts the second. Order and folder pattern are literal text, to be kept in step with the
  // sweep's code.
  return "Runs are numbered from 1, the diffusion coefficient varying fastest, then OutConc, InConc, the\n"
         "threshold, each --set key in the order given and the refinement slowest. Each run's folder,\n"
         "DIR/<run>-<threshold>-in<InConc>-out<OutConc>-dc<Dc>, followed by each --set key of more than one\n"
         "value and its value (-nucleation0.02) and by -r<R> where --refine lists more than one, holds its log\n"
         "ccdata_temp_result.txt, bands.csv and, written last, run.json: a folder without it is redone when the\n"
         "sweep is run again. DIR/summary.csv has a row per run; DIR/matalon_packter.csv (with its figure in\n"
         ".svg and .png) fits p = F + G b0/a0 where at least three valid geometric runs share threshold, InConc\n"
         "and Dc. DIR/sweep.json records the grid: a sweep of another grid into DIR is refused.\n"
         "With --snapshots each run writes its state over time into RUNFOLDER/snapshots, before its own\n"
         "run.json: " +
         std::string(kSnapshotFormat) +
         "\n"
         "Exit codes: 0 done, 1 a file or folder could not be written, 2 bad input, 130 interrupted.";
}

}  // namespace quorvel::batch
