// tcmeter's screens: its normal end stores nothing, but leaving the
// calibration screen writes THERM1.DAT; for uncalibrated channels that is
// the file as it was, with the types chosen in the run.
#include "tcmeter/tcmeter.h"
#include "tests/way_out/way_out.h"

namespace adc8::way_out {
namespace {

std::string uncalibrated_file(int typed_channel = -1) {
  std::string bytes;
  for (int k = 0; k < tcmeter::channels; ++k)
    bytes += std::string(" 0\r\n 0\r\n 0\r\n 0\r\n 0\r\n 0\r\n") + (k == typed_channel ? "3" : "") + "\r\n";
  return bytes;
}

WayOutRow screen_row(std::string name, std::function<void(testing::VirtualPc&)> keys, std::string shown,
                     int typed_channel = -1) {
  return {std::move(name), tcmeter::run, file_then(tcmeter::file_name, uncalibrated_file(), std::move(keys)),
          std::move(shown), 0, file_holds(tcmeter::file_name, uncalibrated_file(typed_channel))};
}

const WayOutRow rows[] = {
    screen_row("main_menu", [](testing::VirtualPc&) {}, "Thermospannungen anzeigen =  F2"),
    screen_row("temperatures", [](testing::VirtualPc& pc) { pc.keys.function_key(1); }, "   Temperaturen   "),
    // Each reading waits for the converter until it gives up.
    screen_row("temperatures_without_converter",
               [](testing::VirtualPc& pc) {
                 pc.card.set_stuck(true);
                 pc.keys.function_key(1);
               },
               "Messstelle 7 =    ----"),
    screen_row("thermovoltages", [](testing::VirtualPc& pc) { pc.keys.function_key(2); }, "Anzeige der Thermospannungen"),
    screen_row("reference_junction", [](testing::VirtualPc& pc) { pc.keys.function_key(4); },
               "Vergleichsstelle beträgt"),
    screen_row("calibration", [](testing::VirtualPc& pc) { pc.keys.function_key(3); }, "Messtelle wählen (0 - 7)"),
    // The type menu is left only by choosing a type: the session's end
    // stops the program there, before anything is written.
    screen_row("type_menu", [](testing::VirtualPc& pc) { pc.keys.function_key(3).pause_ms(10).press('2'); },
               "Fühler wählen"),
    screen_row("calibration_point_entry",
               [](testing::VirtualPc& pc) {
                 pc.keys.function_key(3).pause_ms(10).press('2').pause_ms(10).press('3').pause_ms(10).type("12");
               },
               "Nullwert eintasten120.00 mV", 2),
};

INSTANTIATE_TEST_SUITE_P(tcmeter, WayOut, ::testing::ValuesIn(rows), row_name);

}  // namespace
}  // namespace adc8::way_out
