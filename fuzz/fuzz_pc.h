// fuzz: the libFuzzer targets, one for each input the programs take from
// outside (the data files, the number texts, the 6-byte reals, the bytes a
// terminal sends, cardsim's command line and inputs file), and the small PC
// the data-file targets run a program on.
//
// Each target is a LLVMFuzzerTestOneInput that returns normally for any
// input the code handles soundly and stops the process through
// fuzz_failure() where it does not. The same file is built twice: with
// libFuzzer (ADC8_FUZZ=ON) to search, and with replay_main.cpp to run the
// seed corpus and the kept regression inputs in every ordinary test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/clock.h"
#include "platform/data_files.h"
#include "platform/pc.h"
#include "platform/port_bus.h"
#include "platform/program_failure.h"
#include "platform/testing/scripted_keyboard.h"
#include "platform/text_screen.h"

namespace adc8::fuzz {

// Prints what went wrong and aborts: the fuzzer keeps the input as a crash.
[[noreturn]] void fuzz_failure(const char* what, std::string_view detail = {});

// Stops with `what` unless `condition` holds.
inline void check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) fuzz_failure(what, detail);
}

// Data files in memory, one per name as the program spells it; a save
// always succeeds. The disk itself is tried by the crash-consistency test.
class MemoryFiles final : public DataFiles {
 public:
  using DataFiles::load;
  LoadResult load(std::string_view name, std::size_t max_bytes) override;
  SaveResult save(std::string_view name, std::string_view bytes) override;

  std::map<std::string, std::string, std::less<>> files;
};

// A card that never answers: the loaders and savers never reach it.
class SilentPorts final : public PortBus {
 public:
  std::uint8_t inb(std::uint16_t) override { return 0; }
  std::uint16_t inw(std::uint16_t) override { return 0; }
  void outb(std::uint16_t, std::uint8_t) override {}
  void outw(std::uint16_t, std::uint16_t) override {}
};

// A fresh PC with one data file on it and a few keys for any message that
// waits for one.
struct FuzzPc {
  FuzzPc(std::string_view file_name, std::string_view bytes);

  VirtualClock clock;
  TextScreen screen;
  ScriptedKeyboard keys{clock};
  SilentPorts ports;
  MemoryFiles files;
  Pc pc{screen, keys, clock, ports, files};
};

// A program on a fresh PC whose data file `name` holds `bytes`, loaded
// through the program's own loader; `loaded` is false where the loader
// refused the file or the load ended with the program's failure report.
template <typename Program>
struct LoadedProgram {
  LoadedProgram(std::string_view name, std::string_view bytes) : pc(name, bytes), file_name(name) {
    try {
      if constexpr (std::is_same_v<decltype(program.load_calibration()), bool>) {
        loaded = program.load_calibration();
      } else {
        program.load_calibration();
        loaded = true;
      }
    } catch (const ProgramFailure&) {
    }
  }
  // The bytes the program's own save writes.
  std::string store() {
    program.save_calibration();
    return pc.files.files.at(file_name);
  }

  FuzzPc pc;
  Program program{pc.pc};
  bool loaded = false;
  std::string file_name;
};

// A number with every digit it needs to be read back exactly.
std::string exact_text(double value);

// Stops unless the two tables hold the same numbers, element by element
// (NaN counts as equal to itself).
template <typename Table>
void check_same_numbers(const Table& first, const Table& second, const char* what) {
  for (std::size_t i = 0; i < first.size(); ++i) {
    const bool both_nan = first[i] != first[i] && second[i] != second[i];
    if (first[i] != second[i] && !both_nan)
      fuzz_failure(what, "element " + std::to_string(i) + ": " + exact_text(first[i]) + " became " +
                             exact_text(second[i]));
  }
}

// The bytes as a text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace adc8::fuzz
