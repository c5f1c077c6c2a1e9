// mvmeter's screens: its normal end writes nothing; only F10 in the
// calibration menu stores the lines computed from the points.
#include "mvmeter/mvmeter.h"
#include "tests/way_out/way_out.h"

namespace adc8::way_out {
namespace {

// On every channel 0 mV at count 0 and 10 mV at count 100, with or without
// the line through them.
std::string points_file(bool computed) {
  testing::VirtualPc pc;
  mvmeter::Mvmeter points(pc.pc);
  points.full_mv.fill(10);
  points.full_count.fill(100);
  if (computed) points.gain.fill(10.0 / 100);
  return points.calibration_bytes();
}

// What the normal end leaves: the points as they were, or with their lines.
enum class Left { unchanged, computed };

WayOutRow row(std::string name, std::function<void(testing::VirtualPc&)> keys, std::string shown,
              Left left = Left::unchanged) {
  return {std::move(name), mvmeter::run, file_then("MVMETER.DAT", points_file(false), std::move(keys)),
          std::move(shown), 0, file_holds("MVMETER.DAT", points_file(left == Left::computed))};
}

const WayOutRow rows[] = {
    row("main_menu", [](testing::VirtualPc&) {}, "HAUPTMENÜ"),
    row("display", [](testing::VirtualPc& pc) { pc.keys.function_key(1); }, "Anzeige der Eingangsspannungen"),
    // Each reading waits for the converter until it gives up, so a pass
    // takes 800 ms; the session ends in the pause after the first one.
    row("display_without_converter",
        [](testing::VirtualPc& pc) {
          pc.card.set_stuck(true);
          pc.keys.function_key(1).pause_ms(750);
        },
        "Meßeingang 0 =      ----"),
    // F10 there computes the lines and stores them.
    row("calibration_menu", [](testing::VirtualPc& pc) { pc.keys.function_key(2); }, "Meßstelle wählen", Left::computed),
    row("zero_point_entry", [](testing::VirtualPc& pc) { pc.keys.function_key(2).function_key(1); },
        "Nullwert eintasten"),
    row("full_scale_entry", [](testing::VirtualPc& pc) { pc.keys.function_key(2).press('4').function_key(2); },
        "Endwert eintasten"),
    row("numeric_entry_with_digits",
        [](testing::VirtualPc& pc) { pc.keys.function_key(2).function_key(1).type("-12,5").press(27).type("7"); },
        "Eingabe in mV"),
    row("calibration_error",
        [](testing::VirtualPc& pc) {
          // Channel 0's zero point at 10 mV, the voltage of its full-scale point.
          pc.keys.function_key(2).function_key(1).type("10").press(13).function_key(10);
        },
        "Abbruch wegen Abgleichfehler"),
    row("no_reading_message",
        [](testing::VirtualPc& pc) {
          pc.card.set_stuck(true);
          pc.keys.function_key(2).function_key(1).type("5").press(13);
        },
        "Keine Messung", Left::computed),  // back in the calibration menu
    {"missing_file_message", mvmeter::run, [](testing::VirtualPc&) {}, "MVMETER.DAT  nicht gefunden",
     mvmeter::no_file_status, [](testing::VirtualPc& pc) { EXPECT_FALSE(pc.directory.exists("MVMETER.DAT")); }},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(mvmeter, WayOut, ::testing::ValuesIn(rows), row_name);

}  // namespace adc8::way_out
