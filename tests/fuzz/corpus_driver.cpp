// A main for a fuzz target where libFuzzer is not at hand: runs the target
// once on every file named and on every file in every folder named, in the
// order of their names, so that the committed corpus is a regression test in
// every build. Whatever a run of the target finds, it aborts on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool Collect(const fs::path& path, std::vector<fs::path>& files) {
  std::error_code fault;
  if (fs::is_directory(path, fault)) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, fault)) {
      if (entry.is_regular_file(fault)) found.push_back(entry.path());
    }
    if (fault) {
      std::fprintf(stderr, "cannot list %s: %s\n", path.string().c_str(), fault.message().c_str());
      return false;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
  }
  if (fs::is_regular_file(path, fault)) {
    files.push_back(path);
    return true;
  }
  std::fprintf(stderr, "no such file or folder: %s\n", path.string().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (!Collect(argv[i], files)) return 2;
  }
  if (files.empty()) {
    std::fprintf(stderr, "no inputs: name the corpus files or folders to run\n");
    return 2;
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
      return 2;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "%s (%zu bytes)\n", file.string().c_str(), bytes.size());
    // A copy of exactly its size, so that a read past the end is one past the input.
    std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
  }
  std::printf("%zu inputs run\n", files.size());
  return 0;
}
