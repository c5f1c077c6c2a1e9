// The frame that rtdtemp and voltdio are built on: the program-wide
// variables, the main menu's key loop and the end of the program, the data
// file's error screens, the calibration dialog and the digital output and
// input screens. Each program derives from it, passes in the texts in which
// it differs and adds its own card reading, display and data file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc.h"

namespace adc8::screen {

inline constexpr int channels = 8;

// The calibration table: per channel the two reference points and the
// straight line count -> value that they give.
struct Data {
  std::array<float, channels> y1{};  // reference 1 as typed in
  std::array<float, channels> y2{};  // reference 2 as typed in
  std::array<float, channels> x1{};  // reading taken at reference 1, counts
  std::array<float, channels> x2{};  // reading taken at reference 2, counts
  std::array<float, channels> s{};   // gain, value per count
  std::array<float, channels> n{};   // offset, value at count 0
};

// Key codes as the programs fold them (a function key gives its scan code).
inline constexpr int key_f1 = scan_f1;
inline constexpr int key_f2 = scan_f2;
inline constexpr int key_f3 = scan_f3;
inline constexpr int key_f4 = scan_f4;
inline constexpr int key_f10 = scan_f10;

// The calibration screen of a program. Its lines stand at fixed offsets from
// the first advice line: the arrow line with the channel indicator 3 rows
// below, the three choices 5, 7 and 9 rows below, the entry lines from 11
// rows below, all in the same order in both programs.
struct CalibrationTexts {
  std::int16_t first_row;
  std::int16_t advice_column;
  std::string_view advice_2;
  std::uint8_t indicator_colours;
  std::array<std::string_view, 2> connect;  // first entry line, reference 1 and 2
  std::string_view prompt;                  // the value is typed from column 28
  std::string_view confirm;
  // Leaving the screen passes over channels whose four entries are all 0.
  bool skip_channels_without_entries;
};

// What a program passes in for the shared screens.
struct ProgramTexts {
  const char* file_name;
  std::string_view menu_show;  // first line of the main menu
  std::array<std::string_view, 2> output_labels;
  std::array<std::string_view, 3> input_labels;
  CalibrationTexts calibration;
};

class ProgramFrame {
 public:
  ProgramFrame(Pc& pc, const ProgramTexts& texts) : pc_(pc), texts_(texts) {}
  // The hold on the data file ends with the program.
  virtual ~ProgramFrame() { pc_.files.release(texts_.file_name); }
  ProgramFrame(const ProgramFrame&) = delete;
  ProgramFrame& operator=(const ProgramFrame&) = delete;

  // The whole program: start-up, main menu, end. Returns the exit status:
  // 0, or 255 after a data-file failure.
  int main();

  // Program-wide variables.
  std::int16_t key = 0;
  std::int16_t ferr = 0;
  std::uint16_t address = 0x100;
  std::int16_t channel = 0;
  std::int16_t output = 0x30;
  Data date;

  // Screens.
  void main_menu();
  virtual void show() = 0;
  void calibrate();
  void calibrate_menu();
  void output_menu();
  void input_menu();

  // One reading of `channel` in counts; NaN when the converter did not answer.
  virtual float read_board(std::uint8_t channel) = 0;

  // The data file: 0 = done (or no file at start), -1 = failure.
  std::int16_t read_datefile();
  virtual std::int16_t write_datefile() = 0;
  // Takes the calibration from the data file's bytes into `date`: "" when
  // they hold one, else why not. No screen is shown.
  virtual std::string decode_datefile(const std::string& bytes) = 0;

  // What failed with the data file after an error screen that ends the
  // program ("" while nothing did), for the line on stderr.
  std::string file_failure;

  // The exit status `status` of main(), or the failure that ended the run
  // thrown for the line on stderr.
  int end_of_run(int status) const;

 protected:
  // Screens that only watch the keyboard give the processor away between
  // looks; a key still wakes them at once.
  static constexpr int idle_poll_ms = 20;

  // The display's loop: `show_channel` measures and writes one channel; a key
  // other than F10 has the same channel measured again.
  void run_display(const std::function<void(int channel)>& show_channel);

  // The data file's bytes, or nothing after its open-error screen (the
  // read-error screen for a file that opened but could not be read); `result`
  // is then 0 when the file is missing (the program goes on uncalibrated) and
  // -1 when it is there but cannot be opened (the end of the run would
  // overwrite a calibration that was not loaded).
  std::optional<std::string> load_datefile(std::int16_t& result);
  // Replaces the data file by `bytes`: 0, or -1 after its error screen.
  std::int16_t save_datefile(std::string_view bytes);
  // Blanks the screen, shows `message` and the request for a key, and waits.
  void show_file_error(std::string_view message);

  Pc& pc_;

 private:
  // The entry of reference 1 or 2 for `channel` on the calibration screen.
  void enter_reference(int reference);
  // The line through the two points of every channel, when the screen is left.
  void compute_lines();

  const ProgramTexts& texts_;
};

}  // namespace adc8::screen
