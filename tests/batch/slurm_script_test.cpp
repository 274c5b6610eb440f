#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "support/scratch.h"
#include "tools/batch/commands.h"
#include "tools/batch/options.h"
#include "tools/batch/run.h"
#include "tools/sweep/sweep.h"

namespace quorvel::batch {
namespace {

namespace fs = std::filesystem;

// The scratch folder as the current one, as a user's folder is when they
// write the script and submit it from there; the folder before is restored.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : _before(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(_before); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path _before;
};

SweepCommand Command(std::vector<std::string> args) {
  args.insert(args.begin(), {"quorvel-batch", "sweep"});
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const CommandLine parsed = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  if (const auto* command = std::get_if<SweepCommand>(&parsed)) return *command;
  ADD_FAILURE() << "not a sweep: " << std::get<ExitRequest>(parsed).error;
  return SweepCommand{};
}

struct Emitted {
  int code;
  std::string out;
  std::string err;
};

Emitted Emit(const SweepCommand& command) {
  std::ostringstream out, err;
  const int code = EmitSlurm(command, out, err);
  return {code, out.str(), err.str()};
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The whole script for a run of its own into a folder whose name needs
// quoting, spaces, quotes and a dollar: sbatch reads the array and the
// resources, sh the command line; the two commands that submit it are
// printed and repeated in its head.
TEST(BatchSlurmScript, OneRunIntoAFolderThatNeedsQuoting) {
  test::ScratchDir dir;
  const InFolder in(dir.Path());
  const Emitted emitted =
      Emit(Command({"--timelimit", "300", "--out", "it's \"my\" $runs", "--emit-slurm", "s.sbatch"}));
  ASSERT_EQ(emitted.code, 0) << emitted.err;
  EXPECT_EQ(emitted.err, "");
  const std::string summary =
      "quorvel-batch sweep --threshold time --inconc 0.036 --outconc 0.34 --dc 1e-11 --timelimit 300 "
      "--out '\\''it'\\''\\'\\'''\\''s \"my\" $runs'\\''";
  const std::string submit =
      "array=$(sbatch --parsable s.sbatch)\n"
      "sbatch --dependency=afterok:\"$array\" --wrap '" +
      summary + "'\n";
  EXPECT_EQ(emitted.out, submit);
  EXPECT_EQ(test::ReadFile(dir.File("s.sbatch")),
            "#!/bin/sh\n"
            "# The sweep into \"it's \"my\" $runs\" as a Slurm job array of 1 task, one per run, written by "
            "quorvel-batch sweep --emit-slurm.\n"
            "# Submit it from the folder that --emit-slurm ran in, with the summary as a job that starts once every "
            "task has ended well:\n"
            "#   array=$(sbatch --parsable s.sbatch)\n"
            "#   sbatch --dependency=afterok:\"$array\" --wrap '" +
                summary +
                "'\n"
                "#SBATCH --job-name=quorvel-it_s__my___runs\n"
                "#SBATCH --array=1-1\n"
                "#SBATCH --cpus-per-task=1\n"
                "#SBATCH --output=slurm-%A_%a.out\n"
                "quorvel-batch sweep --threshold time --inconc 0.036 --outconc 0.34 --dc 1e-11 --timelimit 300 "
                "--out 'it'\\''s \"my\" $runs' --run-index \"$SLURM_ARRAY_TASK_ID\"\n");
  // Nothing was run: no sweep folder, and nothing beside the script.
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"s.sbatch"});
}

// An array of one task per run of the grid, each the same command but for
// the task's number; what makes the runs what they are (--fit-from, the
// snapshots) is in the tasks' command and the summary's alike, since the
// summary refuses runs of other settings. A script of that name is replaced.
TEST(BatchSlurmScript, AnArrayOfOneTaskPerRunOfTheGrid) {
  test::ScratchDir dir;
  const InFolder in(dir.Path());
  test::WriteFile(dir.File("sweep.sbatch"), "#!/bin/sh\n#SBATCH --array=1-8\n");
  const std::string grid =
      " sweep --threshold time,classic --inconc 0.02:0.05:4 --outconc 0.3,0.4 --dc 1e-11 --timelimit 86400 "
      "--fit-from 2.5 --snapshots --snapshot-every 7200 --out runs";
  SweepCommand command = Command({"--threshold", "time,classic", "--inconc", "0.02:0.05:4", "--outconc", "0.3,0.4",
                                  "--timelimit", "86400", "--fit-from", "2.5", "--snapshots", "--snapshot-every",
                                  "7200", "--out", "runs", "--jobs", "3", "--emit-slurm", "sweep.sbatch"});
  // Called by a path, the jobs call it by that path made absolute, from whatever folder they run in.
  command.program = "bin/quorvel-batch";
  const Emitted emitted = Emit(command);
  ASSERT_EQ(emitted.code, 0) << emitted.err;
  // Quoted where it must be: a Windows path has backslashes.
  const std::string program = sweep::ShellQuoted((fs::current_path() / "bin" / "quorvel-batch").string());
  const std::string script = test::ReadFile(dir.File("sweep.sbatch"));
  EXPECT_NE(script.find("\n#SBATCH --job-name=quorvel-runs\n#SBATCH --array=1-16\n#SBATCH --cpus-per-task=1\n"),
            std::string::npos)
      << script;
  const std::string task = program + grid + " --run-index \"$SLURM_ARRAY_TASK_ID\"\n";
  ASSERT_GE(script.size(), task.size());
  EXPECT_EQ(script.substr(script.size() - task.size()), task) << script;
  EXPECT_EQ(emitted.out, "array=$(sbatch --parsable sweep.sbatch)\nsbatch --dependency=afterok:\"$array\" --wrap " +
                             sweep::ShellQuoted(program + grid) + "\n");
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"sweep.sbatch"});

  // --quiet keeps the commands to the script's head; a name like an option is no option to sbatch.
  command.options.quiet = true;
  command.emitSlurm = "-x.sbatch";
  const Emitted quiet = Emit(command);
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(test::ReadFile(dir.File("-x.sbatch")).find("\n#   array=$(sbatch --parsable ./-x.sbatch)\n"),
            std::string::npos);
}

// The script in the place of the sweep's folder, of a file the sweep writes
// beside its runs, of a run's folder or in one: refused, and nothing made.
TEST(BatchSlurmScript, RefusesTheSweepsOwnFilesAndFolders) {
  test::ScratchDir dir;
  const InFolder in(dir.Path());
  fs::create_directories("runs/002-time-in0.03-out0.34-dc1e-11");
  struct Case {
    const char* file;
    const char* what;
  };
  const Case cases[] = {
      {"runs", "the sweep's folder (--out)"},
      {"runs/", "the sweep's folder (--out)"},
      {"./runs/../runs", "the sweep's folder (--out)"},
      {"runs/summary.csv", "the sweep's summary.csv"},
      {"runs/sweep.json", "the sweep's sweep.json"},
      {"runs/report.html", "the sweep's report.html"},
      {"runs/.sweep.lock", "the sweep's .sweep.lock"},
      {"runs/matalon_packter.csv", "the sweep's matalon_packter.csv"},
      {"runs/matalon_packter.svg", "the sweep's matalon_packter.svg"},
      {"./runs/./matalon_packter.png", "the sweep's matalon_packter.png"},
      {"runs/003-time-in0.04-out0.34-dc1e-11", "the folder of run 3"},
      {"runs/002-time-in0.03-out0.34-dc1e-11/sweep.sbatch", "in the folder of run 2"},
      {"runs/001-time-in0.02-out0.34-dc1e-11/snapshots/t.npy", "in the folder of run 1"},
  };
  for (const Case& c : cases) {
    const Emitted emitted = Emit(Command({"--inconc", "0.02:0.04:3", "--out", "runs", "--emit-slurm", c.file}));
    EXPECT_EQ(emitted.code, kBadInput) << c.file;
    EXPECT_EQ(emitted.err, std::string("quorvel-batch: --emit-slurm: \"") + c.file + "\" is " + c.what +
                               ", which the sweep writes; name another file for the job script\n");
    EXPECT_EQ(emitted.out, "");
  }
  EXPECT_EQ(Entries("runs"), std::set<std::string>{"002-time-in0.03-out0.34-dc1e-11"});
  EXPECT_TRUE(fs::is_empty("runs/002-time-in0.03-out0.34-dc1e-11"));

  // Files of those names elsewhere, and other files in the sweep's folder, are the user's.
  for (const char* file : {"summary.csv", "runs/sweep.sbatch", "runs/004-time-in0.05-out0.34-dc1e-11"}) {
    const Emitted emitted = Emit(Command({"--inconc", "0.02:0.04:3", "--out", "runs", "--emit-slurm", file}));
    EXPECT_EQ(emitted.code, 0) << file << ": " << emitted.err;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
}

TEST(BatchSlurmScript, AFolderThatCannotTakeTheScriptIsAFileThatCannotBeWritten) {
  test::ScratchDir dir;
  const InFolder in(dir.Path());
  const Emitted emitted = Emit(Command({"--out", "runs", "--emit-slurm", "missing/sweep.sbatch"}));
  EXPECT_EQ(emitted.code, kLogFailed);
  EXPECT_EQ(emitted.err.rfind("quorvel-batch: cannot create \"missing/sweep.sbatch\": ", 0), 0u) << emitted.err;
  EXPECT_EQ(emitted.out, "");
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
}  // namespace quorvel::batch
