// THERM1.DAT: per channel seven text lines, kept as they were read and
// written back as they stand, except the four measured values, which are
// renewed from their numbers.
#include "console/console.h"
#include "console/data_file.h"
#include "tcmeter/tcmeter.h"

namespace adc8::tcmeter {

namespace {

// The channel's texts in the order of its lines.
std::array<std::string*, lines_per_channel> channel_texts(Tcmeter& program, std::size_t c) {
  return {&program.zero_mv_text[c], &program.full_mv_text[c], &program.zero_count_text[c],
          &program.full_count_text[c], &program.gain_text[c], &program.offset_text[c], &program.type_code[c]};
}

}  // namespace

void Tcmeter::load_calibration() {
  console::ChannelLines file;
  if (auto fault = console::read_channel_lines(console::load_data_file(pc_.screen, pc_.files, file_name), file))
    console::report_failure(pc_.screen, fault->error_number, file_name, std::move(fault->reason));
  for (std::size_t c = 0; c < channels; ++c) {
    const auto texts = channel_texts(*this, c);
    for (std::size_t t = 0; t < texts.size(); ++t) *texts[t] = file.lines[c][t];
    const auto& numbers = file.numbers[c];
    zero_mv[c] = numbers[0];
    full_mv[c] = numbers[1];
    zero_count[c] = numbers[2];
    full_count[c] = numbers[3];
    gain[c] = numbers[4];
    offset[c] = numbers[5];
  }
}

void Tcmeter::save_calibration() {
  console::ChannelLines file;
  for (std::size_t c = 0; c < channels; ++c) {
    // The six numbers the channel's lines stand for, on lines 1 to 6.
    int line = static_cast<int>(c) * lines_per_channel;
    for (float number : {zero_mv[c], full_mv[c], zero_count[c], full_count[c], gain[c], offset[c]})
      console::check_storable(pc_.screen, number, file_name, ++line);
  }
  for (std::size_t c = 0; c < channels; ++c) {
    zero_mv_text[c] = console::plain_decimal(zero_mv[c]);
    full_mv_text[c] = console::plain_decimal(full_mv[c]);
    zero_count_text[c] = console::plain_decimal(zero_count[c]);
    full_count_text[c] = console::plain_decimal(full_count[c]);
    const auto texts = channel_texts(*this, c);
    for (std::size_t t = 0; t < texts.size(); ++t) file.lines[c][t] = *texts[t];
  }
  console::save_data_file(pc_.screen, pc_.files, file_name, console::channel_lines_bytes(file));
}

}  // namespace adc8::tcmeter
