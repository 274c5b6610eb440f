// Writes the final state of the built-in 7-day run of each threshold, by the
// literal step, as the reference files the tests compare the program's with:
//
//   final_state FOLDER   writes FOLDER/final-time.csv and FOLDER/final-classic.csv
//
// once each run's log has been found equal to the reference log beside them,
// FOLDER/reference-*.log, which the program writes: the two steps agree.
//
// The first line is the simulated time after the last step, then a row per
// cell of a, b, c and p, every number exactly (%.17g reads back as the same double).

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/literal/literal_step.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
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
    const std::string variant = timeThreshold ? "time" : "classic";
    const std::string reference = folder + "/reference-" + variant + ".log";
    if (column.Log() != Read(reference)) {
      std::fprintf(stderr, "final_state: the log of the literal step differs from %s\n", reference.c_str());
      return 1;
    }
    const std::string path = folder + "/final-" + variant + ".csv";
    if (!Write(path, FinalState(column))) {
      std::fprintf(stderr, "final_state: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
