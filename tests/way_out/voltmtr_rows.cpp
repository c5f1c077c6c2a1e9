// voltmtr's screens: its normal end stores nothing, but leaving the
// calibration screen writes voltmtr.dat; for uncalibrated channels that is
// the file as it was.
#include "tests/way_out/way_out.h"
#include "voltmtr/voltmtr.h"

namespace adc8::way_out {
namespace {

std::string uncalibrated_file() {
  std::string bytes;
  for (int k = 0; k < voltmtr::channels; ++k) bytes += " 0\r\n 0\r\n 0\r\n 0\r\n 0\r\n 0\r\nspare\r\n";
  return bytes;
}

WayOutRow screen_row(std::string name, std::function<void(testing::VirtualPc&)> keys, std::string shown) {
  return {std::move(name), voltmtr::run, file_then("voltmtr.dat", uncalibrated_file(), std::move(keys)),
          std::move(shown), 0, file_holds("voltmtr.dat", uncalibrated_file())};
}

const WayOutRow rows[] = {
    screen_row("main_menu", [](testing::VirtualPc&) {}, "Spannungen anzeigen       =  F1"),
    screen_row("display", [](testing::VirtualPc& pc) { pc.keys.function_key(1); }, "Anzeige der Eingangsspannungen"),
    // Each reading waits for the converter until it gives up.
    screen_row("display_without_converter",
               [](testing::VirtualPc& pc) {
                 pc.card.set_stuck(true);
                 pc.keys.function_key(1);
               },
               "Meßeingang  7 =   -----"),
    screen_row("calibration", [](testing::VirtualPc& pc) { pc.keys.function_key(2); }, "Messtelle wählen (0 - 7)"),
    screen_row("calibration_point_entry",
               [](testing::VirtualPc& pc) { pc.keys.function_key(2).pause_ms(10).function_key(2).pause_ms(10).type("12"); },
               "Endwert eintasten 120.00 V"),
};

INSTANTIATE_TEST_SUITE_P(voltmtr, WayOut, ::testing::ValuesIn(rows), row_name);

}  // namespace
}  // namespace adc8::way_out
