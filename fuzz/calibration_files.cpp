// Every calibration file through adc8cal: the first byte chooses the kind
// (PT100.DAT, VOLTDIO.DAT, THERM1.DAT, voltmtr.dat, MVMETER.DAT), the rest is
// the file. What its program loads is shown channel by channel, exported as
// JSON and imported again, which must give exactly the same bytes. The
// table a terminal gets fits 80 columns and holds no control character but
// its line ends.
#include <sstream>
#include <string>

#include "fuzz/fuzz_pc.h"
#include "tools/adc8cal/calibration_record.h"
#include "tools/adc8cal/commands.h"
#include "tools/adc8cal/record_json.h"
#include "tools/adc8cal/shown_text.h"

namespace cal = adc8::adc8cal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<cal::Kind>(data[0] % 5);
  const std::string bytes(adc8::fuzz::text_of(data + 1, size - 1));
  const cal::ReadResult read = cal::read_record(kind, bytes);
  if (!read.record) {
    adc8::fuzz::check(!read.reason.empty(), "a file was refused without a reason");
    return 0;
  }
  std::ostringstream table;
  cal::print_shown(table, cal::ShowFormat::table, "FILE", *read.record);
  std::istringstream lines(table.str());
  for (std::string line; std::getline(lines, line);) {
    adc8::fuzz::check(cal::width_of(line) <= 80, "a line of the table is wider than 80 columns", line);
    for (char c : line)
      adc8::fuzz::check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character in the table", line);
  }
  std::ostringstream shown;
  for (cal::ShowFormat format : {cal::ShowFormat::csv, cal::ShowFormat::json})
    cal::print_shown(shown, format, "FILE", *read.record);
  const std::string json = cal::record_to_json(*read.record).dump(2);
  std::string imported;
  try {
    imported = cal::bytes_from_json(json, kind);
  } catch (const cal::ImportError& error) {
    adc8::fuzz::fuzz_failure("the export does not import", std::string(error.what()) + "\n" + json);
  }
  adc8::fuzz::check(imported == bytes, "import(export(file)) gave other bytes", json);
  return 0;
}
