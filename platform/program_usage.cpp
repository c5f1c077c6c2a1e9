/*
 * Composes the help and version texts and prints them, checking that the output took them. The
 * help text depends on where the running executable lies, since that decides which starter folder
 * it names. The caller gets an exit status once an option was answered, else an empty optional.
 */
#include "platform/program_usage.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/installed_files.h"

namespace adc8 {

std::string starter_files_folder() {
  if (!starters_from_source) return std::string(installed_examples_folder);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // equivalent compares the folders themselves, not the spelling of their paths. If either lookup
  // fails, the installed folder is the answer.
  if (!error && std::filesystem::equivalent(self.parent_path(), std::filesystem::path(built_programs_folder), error))
    return std::string(source_examples_folder);
  return std::string(installed_examples_folder);
}

std::string version_text(std::string_view name) {
  return std::string(name) + " (adc8) " + std::string(version) + "\n";
}

std::string usage_text(const ProgramAbout& about) {
  const std::string name(about.name);
  // On a line of its own where a long folder would not fit beside the words.
  const std::string folder = starter_files_folder();
  // 30 counts the words and one space, 1 the full stop: a folder of 49 characters fills exactly 80
  // columns and stays, one of 50 moves down.
  const std::string starters_line =
      "The starter data files are in" + std::string(30 + folder.size() + 1 > 80 ? "\n" : " ") + folder + ".\n";
  return "Usage: " + name + " [--help | --version]\n" + std::string(about.purpose) +
         "It takes no other arguments: its function keys open its screens, F10 leaves\n"
         "them and, in the main menu, ends the program. Keys, screens and data file:\n"
         "man " + name + ".\n" +
         starters_line +
         "Without the card, 'cardsim " + name + "' runs it on a simulated one.\n";
}

int print_answer(std::string_view name, const std::string& text, std::FILE* out, std::FILE* err) {
  errno = 0;
  // fputs may only fill the buffer, so a full disk can first show at the flush.
  const bool written = std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0 && !std::ferror(out);
  if (written) return 0;
  // Saved before fprintf, which may change errno itself.
  const int error_number = errno;
  std::fprintf(err, "%.*s: cannot write to the standard output: %s\n", static_cast<int>(name.size()), name.data(),
               error_number != 0 ? std::strerror(error_number) : "write error");
  return 1;
}

std::optional<int> answer_help_or_version(const ProgramAbout& about, const std::vector<std::string>& args,
                                          std::FILE* out, std::FILE* err) {
  for (const std::string& arg : args) {
    if (arg == "--help") return print_answer(about.name, usage_text(about), out, err);
    if (arg == "--version") return print_answer(about.name, version_text(about.name), out, err);
  }
  return std::nullopt;
}

}  // namespace adc8
