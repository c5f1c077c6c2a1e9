// The data file's load and save for the programs on the frame, with its
// error screens.
#include <optional>
#include <string>

#include "platform/program_failure.h"
#include "screen/program_frame.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace adc8::screen {

void ProgramFrame::show_file_error(std::string_view message) {
  clear_screen(pc_.screen);
  write_position(pc_.screen, 20, 10, message, 1);
  write_position(pc_.screen, 20, 12, texts::end_with_any_key, 1);
  try {
    if (pc_.keyboard.read_key() == 0) pc_.keyboard.read_key();
  } catch (const SessionEnded&) {
    // The end of the session answers the message.
  }
}

std::optional<std::string> ProgramFrame::load_datefile(std::int16_t& result) {
  LoadResult file = pc_.files.load_and_hold(texts_.file_name);
  if (file.status == LoadStatus::loaded) {
    result = 0;
    return std::move(file.bytes);
  }
  // A file that opened but could not be read (an I/O error) is a read error.
  const bool unreadable = file.status == LoadStatus::cannot_read;
  show_file_error(unreadable ? std::string_view(texts::read_error) : std::string_view(texts::open_error));
  // A missing file: the program runs uncalibrated and creates it at the end.
  // A file that is there but cannot be opened holds a calibration that the
  // end of the run would overwrite: stop instead of going on uncalibrated.
  result = file.status == LoadStatus::missing ? 0 : -1;
  if (result != 0) file_failure = load_failure_reason(file, texts_.file_name);
  return std::nullopt;
}

std::int16_t ProgramFrame::read_datefile() {
  std::int16_t result = 0;
  std::optional<std::string> bytes = load_datefile(result);
  if (!bytes) return result;  // missing: the program runs uncalibrated
  if (std::string why = decode_datefile(*bytes); !why.empty()) {
    file_failure = why;
    show_file_error(texts::read_error);
    return -1;
  }
  return 0;
}

std::int16_t ProgramFrame::save_datefile(std::string_view bytes) {
  const SaveResult saved = pc_.files.save(texts_.file_name, bytes);
  if (saved.saved()) return 0;
  const bool write_failed = saved.status == SaveStatus::write_failed;
  file_failure = (write_failed ? "cannot be written: " : "cannot be replaced: ") + system_reason(saved.error_number) +
                 "; the previous file is unchanged";
  show_file_error(write_failed ? std::string_view(texts::write_error) : std::string_view(texts::open_error));
  return -1;
}

int ProgramFrame::end_of_run(int status) const { return end_of_program(status, texts_.file_name, file_failure); }

}  // namespace adc8::screen
