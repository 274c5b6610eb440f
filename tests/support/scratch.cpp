/*
 * Gives each test that asks a temporary folder of its own, made in the constructor and deleted in
 * the destructor, and reads and writes whole files byte for byte.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

namespace quorvel::test {

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  std::string name;
  // The cast matters because std::isalnum is undefined for negative char values; a '/' in a
  // parameterised test's name becomes '_', not a subfolder.
  for (char ch : test) name += (std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '.') ? ch : '_';
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  _path = std::filesystem::temp_directory_path() /
          ("quorvel-" + name + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(_path);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal through the code, not by throwing from the
  // destructor.
  std::filesystem::remove_all(_path, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot open " << path;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace quorvel::test
