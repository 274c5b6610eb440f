#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/result.h"
#include "tools/run/record.h"
#include "tools/sweep/convergence.h"
#include "tools/sweep/matalon_packter.h"
#include "tools/sweep/sweep.h"

namespace quorvel::sweep {

// The sweep's page beside its summary: one HTML file that needs nothing
// else, no script, font, style sheet or picture from anywhere, so that it
// opens from the folder (a double click) on any machine, and its links to the
// run folders lead there.
inline constexpr char kReportPageName[] = "report.html";

// A page of more band diagrams is too big to open; beyond them the runs have
// their rows in the table only.
inline constexpr std::size_t kMaxReportDiagrams = 1000;

// What the page says of the sweep as a whole, besides its options.
struct ReportHeading {
  std::string program;  // the program and its version that wrote the page
  std::string date;     // when, UtcDate
};

// A run beside its record: its folder's name within the sweep's folder and
// its small band diagram, an SVG element, or why it has none.
struct ReportRun {
  std::string folder;
  std::string diagram;
  std::string noDiagram;
};

// The run's band diagram from the log in its folder, with the bands its laws
// were fitted to; a run that left the valid range has no fits. A log that is
// not a plain file is not read: a pipe in its place cannot hold the page up.
ReportRun ReportRunOf(const std::string& folderPath, const std::string& folderName, const run::RunRecord& record,
                      std::optional<double> fitFrom);

// The page: the sweep's parameters, the summary's table (its columns and
// values, the runs that left the valid range marked), the Matalon–Packter
// law's groups with their figure where there are any, the convergence with
// the grid where the runs are of more than one refinement (a table of each
// point's figures against R with their grid uncertainty, and a picture of
// each figure against h), and each run's band diagram linked to its folder.
// `runs` stand beside `records`, one each.
// What a title names of the sweep's model beside its start parameters: the
// constants that are not the built-in ones, the keys swept and the
// refinements ("; growth 0.5, db swept, grid refined 1, 2, 4 times");
// nothing for the built-in model on its grid.
std::string SweepModelText(const Grid& grid);

std::string ReportPageHtml(const SweepOptions& options, const ReportHeading& heading,
                           const std::vector<run::RunRecord>& records, const std::vector<ReportRun>& runs,
                           const std::vector<MatalonPackterGroup>& groups, const Convergence& convergence = {});

// Writes the page of the runs into the sweep's folder, the band diagrams from
// their logs, and gives its path.
Result<std::string> WriteReportPage(const SweepOptions& options, const ReportHeading& heading,
                                    const std::vector<run::RunRecord>& records, const std::vector<std::string>& folders,
                                    const std::vector<MatalonPackterGroup>& groups,
                                    const Convergence& convergence = {});

// A relative link to a folder of that name beside the page: every byte but
// letters, digits and -._~ percent-encoded (a name with a colon would
// otherwise read as a scheme), ending in a slash.
std::string FolderLink(const std::string& name);

}  // namespace quorvel::sweep
