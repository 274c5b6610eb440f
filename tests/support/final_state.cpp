// Writes the final state of the built-in 7-day run of each threshold, by the
// literal step, as the reference files the tests compare the program's with:
//
//   final_state FOLDER   writes FOLDER/final-time.csv and FOLDER/final-classic.csv,
//                        and each run's log beside them, FOLDER/final-*.log
//
// The first line is the simulated time after the last step, then a row per
// cell of a, b, c and p, every number exactly (%.17g reads back as the same double).

#include <cstdio>
#include <string>

#include "support/literal_step.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

std::string FinalState(const quorvel::test::LiteralColumn& column) {
  char line[256];
  std::snprintf(line, sizeof line, "time,%.17g\ncell,a,b,c,p\n", column.Time());
  std::string text = line;
  for (int i = 0; i < quorvel::test::LiteralColumn::kCells; ++i) {
    std::snprintf(line, sizeof line, "%d,%.17g,%.17g,%.17g,%.17g\n", i, column.A(i), column.B(i), column.C(i),
                  column.P(i));
    text += line;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: final_state FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const bool timeThreshold : {true, false}) {
    quorvel::test::LiteralColumn column(timeThreshold, 0.036, 0.34, 1e-11, 604800.0);
    while (!column.Finished()) column.Step();
    const std::string stem = folder + "/final-" + (timeThreshold ? "time" : "classic");
    if (!Write(stem + ".csv", FinalState(column)) || !Write(stem + ".log", column.Log())) {
      std::fprintf(stderr, "final_state: cannot write %s.csv or .log\n", stem.c_str());
      return 1;
    }
  }
  return 0;
}
