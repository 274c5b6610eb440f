#include <algorithm>
#include <filesystem>
#include <ostream>

#include "tools/batch/commands.h"
#include "tools/batch/console.h"
#include "tools/batch/program.h"
#include "tools/batch/progress.h"
#include "tools/batch/run.h"
#include "tools/files/files.h"
#include "tools/run/lock.h"
#include "tools/sweep/convergence.h"
#include "tools/sweep/matalon_packter.h"
#include "tools/sweep/report_page.h"
#include "tools/text/words.h"

namespace quorvel::batch {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A path made absolute, without a trailing separator, so that "runs/" and
// "runs" are one folder.
fs::path Absolute(const std::string& text) {
  std::error_code fault;
  fs::path path = fs::absolute(text, fault);
  // The overload with an error code does not throw; if it fails, the path is used as it was given.
  if (fault) path = text;
  path = path.lexically_normal();
  // "/a/runs/" has an empty file name after its last separator, so its parent, "/a/runs", is
  // taken. A bare root has no relative part and stays as it is.
  return path.has_filename() || !path.has_relative_path() ? path : path.parent_path();
}

// The program for the jobs to call: a bare name as it was called by, which
// the PATH that sbatch hands on to the jobs finds again, else the path it was
// called by made absolute, which finds it from whatever folder a job runs in.
std::string JobProgram(const std::string& called) {
  return fs::path(called).has_parent_path() ? Absolute(called).string() : called;
}

// What of the sweep's own the job script would take the place of: its
// folder, the files beside the runs, a run's folder or anything in one;
// empty for none of them.
std::string SweepOwned(const sweep::SweepOptions& options, const std::string& file) {
  const std::string out = Absolute(options.out).string();
  const fs::path path = Absolute(file);
  if (analysis::SameFile(path.string(), out)) return "the sweep's folder (--out)";
  const std::string mp = sweep::kMatalonPackterName;
  const std::string beside[] = {sweep::kSummaryName,
                                sweep::kGridRecordName,
                                sweep::kReportPageName,
                                sweep::kConvergenceName,
                                run::kLockName,
                                mp + ".csv",
                                mp + ".svg",
                                mp + ".png"};
  for (fs::path inner = path; inner.has_filename(); inner = inner.parent_path()) {
    if (!analysis::SameFile(inner.parent_path().string(), out)) continue;
    const std::string name = inner.filename().string();
    if (inner == path && std::find(std::begin(beside), std::end(beside), name) != std::end(beside)) {
      return "the sweep's " + name;
    }
    const std::size_t total = options.grid.Size();
    for (std::size_t k = 1; k <= total; ++k) {
      if (sweep::FolderName(options.grid, k) != name) continue;
      return (inner == path ? "the folder of run " : "in the folder of run ") + std::to_string(k);
    }
  }
  return "";
}

// The job's name in squeue: "quorvel-" and the sweep folder's own name, in
// letters, digits and . _ - only.
std::string JobName(const std::string& out) {
  std::string name = Absolute(out).filename().string();
  for (char& ch : name) {
    // Works byte by byte and without the locale, so "my runs" becomes "my_runs" and a letter of
    // two bytes in UTF-8 becomes two underscores.
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                       ch == '_' || ch == '-';
    if (!plain) ch = '_';
  }
  return "quorvel-" + (name.empty() ? std::string("sweep") : name);
}

// What the sweep did, in the words of the front end.
int Tell(const sweep::SweepOptions& options, const sweep::SweepReport& report, std::ostream& out, std::ostream& err) {
  switch (report.end) {
    case sweep::SweepEnd::Failed:
      Complain(err, report.message);
      return kLogFailed;
    case sweep::SweepEnd::Foreign:
      Complain(err, report.message);
      return kBadInput;
    case sweep::SweepEnd::Interrupted: {
      const std::size_t complete = report.complete + report.runNow;
      Complain(err, "interrupted; " + std::to_string(complete) + " of " + Counted(report.selected, "run") +
                        (complete == 1 ? " is" : " are") + " complete in " + Quoted(options.out) +
                        ", and the same command goes on with the others");
      return kInterrupted;
    }
    case sweep::SweepEnd::Done:
      break;
  }
  if (options.quiet) return 0;
  if (options.runIndex != 0) {
    out << "run " << options.runIndex << " of " << report.total
        << (report.runNow != 0 ? " done: " : " was complete already: ") << report.runFolder << "\n";
    if (report.invalid != 0) out << "it left the model's valid range: its results are not physical\n";
    return 0;
  }
  out << "runs: " << report.total << " in " << Quoted(options.out) << ", " << report.runNow << " run now, "
      << report.complete << " complete already\n"
      << "summary: " << report.summary << "\n"
      << "report: " << report.reportPage << ", the summary, the laws and every run's band diagram on one page\n";
  if (!report.matalonPackter.empty()) {
    out << "Matalon-Packter law: " << report.matalonPackter << ", p = F + G b0/a0 for " << report.matalonPackterGroups
        << (report.matalonPackterGroups == 1 ? " group" : " groups")
        << " of runs alike in all but OutConc, with its figure in .svg and .png\n";
  }
  if (!report.convergence.empty()) {
    out << "convergence: " << report.convergence
        << ", each law's figure at each refinement and its grid uncertainty, which the finest runs carry";
    if (report.gridNotMeasured > 0) {
      out << "; grid: not measured for " << report.gridNotMeasured << " of " << report.gridFigures
          << " figures, a grid lacking them (their status says why)";
    }
    out << "\n";
  }
  if (report.invalid != 0) {
    out << "invalid: " << report.invalid << " of " << Counted(report.total, "run") << " left the model's valid range; "
        << (report.invalid == 1 ? "its" : "their") << " results are not physical (valid false in the summary)\n";
  }
  if (report.threads > 0) {
    out << "wall time: " << report.wall << " s, " << Counted(report.threads, "run") << " at a time\n";
  }
  return 0;
}

// A file in the sweep's folder that is the file `path` names, through a link
// or a hard link, as a name of its own in the folder would not tell; empty
// for none.
std::string InSweepFolder(const std::string& out, const std::string& path) {
  std::error_code fault;
  if (!fs::is_regular_file(path, fault)) return "";
  // Only a link, or a file where the path has more than one name, can be
  // it: the folder's listing tells them, without asking for every file.
  const bool named = fs::hard_link_count(path, fault) > 1;
  for (fs::recursive_directory_iterator entry(out, fault), end; !fault && entry != end; entry.increment(fault)) {
    std::error_code other;
    const bool candidate = entry->is_symlink(other) || (named && entry->is_regular_file(other));
    if (candidate && fs::equivalent(entry->path(), path, other)) return entry->path().string();
  }
  return "";
}

// What of the sweep's own a file is, by its name, where its links lead, or
// its identity; empty for none.
std::string OwnedBySweep(const sweep::SweepOptions& options, const std::string& file) {
  for (const std::string& name : {file, analysis::WrittenTo(file)}) {
    if (std::string owned = SweepOwned(options, name); !owned.empty()) return owned;
  }
  const std::string inside = InSweepFolder(options.out, file);
  return inside.empty() ? "" : "the sweep's " + Quoted(inside);
}

// The model file, read already, is no file the sweep would replace.
bool ModelIsOwned(const SweepCommand& command, std::ostream& err) {
  if (command.modelFile.empty()) return false;
  const std::string owned = OwnedBySweep(command.options, command.modelFile);
  if (owned.empty()) return false;
  Complain(err, "--model: " + Quoted(command.modelFile) + " is " + owned +
                    ", which the sweep writes; copy the model elsewhere and name the copy");
  return true;
}

}  // namespace

int RunSweep(const SweepCommand& command, std::ostream& out, std::ostream& err) {
  if (ModelIsOwned(command, err)) return kBadInput;
  const sweep::SweepOptions& options = command.options;
  const bool whole = options.runIndex == 0;
  ProgressBar bar(err, whole && !options.quiet && console::ErrorIsTerminal(), static_cast<long>(options.grid.Size()),
                  "runs done");
  sweep::SweepHooks hooks;
  hooks.interrupted = console::Interrupted;
  hooks.progress = [&bar](std::size_t done, std::size_t) { bar.Show(static_cast<long>(done)); };
  hooks.settled = [&bar] { bar.Done(); };
  return Tell(options, sweep::RunSweep(options, ProgramAndVersion(), Version(), hooks), out, err);
}

int EmitSlurm(const SweepCommand& command, std::ostream& out, std::ostream& err) {
  const sweep::SweepOptions& options = command.options;
  if (const std::string owned = OwnedBySweep(options, command.emitSlurm); !owned.empty()) {
    Complain(err, "--emit-slurm: " + Quoted(command.emitSlurm) + " is " + owned +
                      ", which the sweep writes; name another file for the job script");
    return kBadInput;
  }
  if (ModelIsOwned(command, err)) return kBadInput;
  if (!command.modelFile.empty() && analysis::SameFile(command.emitSlurm, command.modelFile)) {
    Complain(err, "--emit-slurm: the same file as --model, " + Quoted(command.emitSlurm));
    return kBadInput;
  }
  const std::string program = JobProgram(command.program);
  // A name that begins with a dash would be read by sbatch as an option.
  const std::string script = command.emitSlurm[0] == '-' ? "./" + command.emitSlurm : command.emitSlurm;
  const std::string submit = "array=$(sbatch --parsable " + sweep::ShellQuoted(script) +
                             ")\nsbatch --dependency=afterok:\"$array\" --wrap " +
                             sweep::ShellQuoted(sweep::SweepCommandLine(program, options)) + "\n";
  const std::size_t runs = options.grid.Size();
  std::string text = "#!/bin/sh\n# The sweep into " + Quoted(options.out) + " as a Slurm job array of " +
                     Counted(runs, "task") + ", one per run, written by " + kProgram + " sweep --emit-slurm.\n" +
                     "# Submit it from the folder that --emit-slurm ran in, with the summary as a job that starts "
                     "once every task has ended well:\n";
  for (std::size_t line = 0, next = 0; line < submit.size(); line = next + 1) {
    next = submit.find('\n', line);
    text += "#   " + submit.substr(line, next - line) + "\n";
  }
  text += "#SBATCH --job-name=" + JobName(options.out) + "\n#SBATCH --array=1-" + std::to_string(runs) +
          "\n#SBATCH --cpus-per-task=1\n#SBATCH --output=slurm-%A_%a.out\n" +
          sweep::SweepCommandLine(program, options) + " --run-index \"$SLURM_ARRAY_TASK_ID\"\n";
  if (Result<> written = analysis::WriteAtomically(command.emitSlurm, text); !written) {
    Complain(err, written.Error());
    return kLogFailed;
  }
  if (!options.quiet) out << submit;
  return 0;
}

}  // namespace quorvel::batch
