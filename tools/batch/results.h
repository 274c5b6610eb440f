#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/concdata.h"
#include "tools/analysis/bands.h"
#include "tools/analysis/laws.h"
#include "tools/analysis/precipitate_law.h"
#include "tools/batch/options.h"
#include "tools/figures/kymograph.h"
#include "tools/files/files.h"
#include "tools/fit/fit.h"

namespace quorvel::batch {

// A file of a command, by the option that names it.
struct NamedFile {
  const char* option;       // "--bands", or "the log"
  const std::string* path;  // empty: not asked for
};

// Two of the files that name one file, however spelt (a link, another way
// to the same folder), would overwrite each other or the log; fails with
// "OPTION: the same file as OPTION, 'PATH'". Looks at the file system;
// kStandardStream, standard input or output, is no file of its own.
Result<> CheckDistinct(const std::vector<NamedFile>& files);
// The same of the outputs, and then none of them may be one of the inputs,
// the files the command reads or keeps: by identity on the disk (a hard
// link, a link, another spelling) as well as by name. The inputs may be one
// file among themselves. Fails with "OUTPUT: the same file as INPUT, 'PATH'".
Result<> CheckApart(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

// A figure's title from its run's parameters, "classic threshold, InConc
// 0.036, OutConc 0.34, Dc 1e-11 m²/s", every constant that is not the
// built-in model's (", growth 0.5, constant reservoir") and ", grid refined
// R times" on a finer grid, then `after`: so that the figures of a sweep's
// runs, and of a changed model, tell apart.
std::string RunTitle(const RunParameters& run, const std::string& after);

// The measured bands of --measured's FILE, as the fit reads them, each of
// the file's warnings told on `err`; 0, or kBadInput after telling why not.
int ReadMeasured(const std::string& path, std::optional<fit::Measurement>& measured, std::ostream& err);
// "misfit to FILE: chi2 ... (position sd ...)\n": the misfit of the bands
// of a run of `timeLimit` to the measured bands of FILE, as fit defines it.
// A run and an analysis of its log print the very same line.
std::string MisfitText(const std::string& path, const analysis::BandPattern& pattern, const fit::Measurement& measured,
                       double timeLimit);

// The result files that were asked for. Open makes them before any long
// work, so that a place that cannot take them is known at once; each appears
// under its name only when Write has completed it, and none if the work ends
// early.
class ResultFiles {
 public:
  // `model`: the run's, recorded in the laws file; none for a log of an
  // unknown run.
  ResultFiles(const ResultPaths& paths, const std::optional<RunParameters>& model);

  Result<> Open();

  // The profiles and the figure's profiles need the snapshot; without one
  // the figure has only the band diagram.
  Result<> Write(const analysis::BandPattern& pattern, const analysis::Laws& laws,
                 const analysis::ColumnState* snapshot, const std::string& title);
  // The law of the precipitate's amount against its centre, from the run's
  // snapshots: the laws file holds it.
  void SetPrecipitateLaw(analysis::PrecipitateLaw law) { _precipitateLaw = std::move(law); }
  const std::optional<analysis::PrecipitateLaw>& PrecipitateLaw() const { return _precipitateLaw; }
  // The figure draws these measured bands over the run's, each at the
  // simulated band the misfit (fit's, of a run of `timeLimit`) pairs it with.
  void Compare(const fit::Measurement& measured, double timeLimit);
  // The space-time picture, if it was asked for, with the log's onsets marked.
  Result<> WriteKymograph(const analysis::SpaceTime& data, const std::vector<analysis::Onset>& onsets,
                          const std::string& title);

 private:
  std::unique_ptr<analysis::OutputFile> _bands;
  std::unique_ptr<analysis::OutputFile> _profiles;
  std::unique_ptr<analysis::OutputFile> _figure;
  std::unique_ptr<analysis::OutputFile> _laws;
  std::unique_ptr<analysis::OutputFile> _kymograph;
  analysis::KymographSpecies _kymographOf;
  analysis::KymographView _kymographView;
  std::unique_ptr<analysis::OutputFile> _dish;
  analysis::KymographSpecies _dishOf;
  analysis::FigureSize _figureSize;
  std::vector<analysis::FigurePanel> _figurePanels;
  std::optional<RunParameters> _model;  // recorded in the laws file
  std::optional<analysis::PrecipitateLaw> _precipitateLaw;
  std::optional<fit::Measurement> _measured;
  double _timeLimit = 0.0;
};

}  // namespace quorvel::batch
