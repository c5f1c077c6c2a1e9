// --help and --version of the measuring programs, which take no other
// arguments: they are driven by their keys alone.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adc8 {

struct ProgramAbout {
  std::string_view name;     // "rtdtemp"
  std::string_view purpose;  // what it does, lines of at most 80 columns
};

// Where the starter data files are for this program: the sources' examples/
// when it runs from the folder the build put it in (unless the build was
// configured for a package), else the installed ones.
std::string starter_files_folder();

// "NAME (adc8) VERSION" and a line end.
std::string version_text(std::string_view name);

// The usage of a measuring program: the command, its purpose, the keys and
// where its manual page and starter file are.
std::string usage_text(const ProgramAbout& about);

// Writes `text` to `out` and makes sure it got there; when it did not (a
// full disk, a closed pipe), says so on `err` in one line, naming `name`.
// The exit status: 0, or 1 after a failed write.
int print_answer(std::string_view name, const std::string& text, std::FILE* out, std::FILE* err);

// The answer to the first --help or --version among `args`, printed on
// `out`: its exit status. Nothing when neither is there; every other
// argument is ignored.
std::optional<int> answer_help_or_version(const ProgramAbout& about, const std::vector<std::string>& args,
                                          std::FILE* out, std::FILE* err);

}  // namespace adc8
