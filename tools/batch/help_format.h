#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace quorvel::batch {

// The layout of --help: each option's value beside its name, and all that is
// said about it in its description, wrapped to the width of the footers: a
// required option says so first, and an option that excludes or needs others
// names them at the end.
class HelpFormatter : public CLI::Formatter {
 public:
  static constexpr std::size_t kWidth = 100;

  HelpFormatter() { column_width(30); }

  std::string make_option(const CLI::Option* option, bool positional) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
  std::string make_subcommand(const CLI::App* sub) const override;

 private:
  std::string Entry(const std::string& name, const std::string& description) const;
};

}  // namespace quorvel::batch
