// rtdtemp's screens: its normal end stores PT100.DAT, or after a data-file
// error ends with 255 and leaves the file as it was.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "rtdtemp/rtdtemp.h"
#include "tests/way_out/way_out.h"

namespace adc8::way_out {
namespace {

// Sixteen words, two for each of eight channels, in the layout rtdtemp itself writes. Because the
// store makes these same bytes again, one string can serve both as the file before the start and
// as the file expected at the end.
const std::string empty_calibration = [] {
  std::string bytes;
  for (int line = 0; line < 16; ++line) bytes += " 0.000000E+00 \r\n";
  return bytes;
}();

// PT100.DAT there, then `keys`.
std::function<void(testing::VirtualPc&)> calibrated(std::function<void(testing::VirtualPc&)> keys) {
  // The file is written first and `keys` runs after it, so `keys` may also act on the file, as the
  // chmod row does.
  return file_then("PT100.DAT", empty_calibration, std::move(keys));
}

// Has to stand below empty_calibration, whose bytes it copies during static initialization, and
// above row(), which takes it as a default argument.
const auto stored = file_holds("PT100.DAT", empty_calibration);

// Function key `reference` opens the entry and 13 (Enter) closes it. The pauses give the program
// virtual time to take up each step before the next key.
void enter_value(testing::VirtualPc& pc, int reference, const char* value) {
  pc.keys.function_key(reference).pause_ms(10).type(value).press(13).pause_ms(100);
}

// The defaults describe a normal end, so a row names a status and a file check only where it ends
// otherwise.
WayOutRow row(std::string name, std::function<void(testing::VirtualPc&)> reach, std::string shown, int status = 0,
              std::function<void(testing::VirtualPc&)> check_files = stored) {
  return {std::move(name), rtdtemp::run, std::move(reach), std::move(shown), status, std::move(check_files)};
}

// The row without a file keeps both defaults: the program shows its message, still ends with 0 and
// leaves a PT100.DAT full of zeros.
const WayOutRow rows[] = {
    row("main_menu", calibrated([](testing::VirtualPc&) {}), "Temperaturen anzeigen = F1"),
    row("display", calibrated([](testing::VirtualPc& pc) { pc.keys.function_key(1); }), "Anzeige der Temperaturen"),
    row("calibration", calibrated([](testing::VirtualPc& pc) { pc.keys.function_key(2); }), "Meßstelle wählen"),
    row("calibration_value_entry",
        calibrated([](testing::VirtualPc& pc) {
          // No Enter follows the digits, so the session closes while the entry is still open.
          pc.keys.function_key(2).pause_ms(50).function_key(1).pause_ms(10).type("12");
        }),
        "Wert : 12"),
    row("calibration_error",
        calibrated([](testing::VirtualPc& pc) {
          // Both reference points get 100 at an unchanged input, and F10 then leaves the screen
          // and brings up the error.
          pc.keys.function_key(2).pause_ms(50);
          enter_value(pc, 1, "100");
          enter_value(pc, 2, "100");  // the same value twice: no line
          pc.keys.function_key(10);
        }),
        "Abgleichfehler bei Kanal"),
    row("outputs", calibrated([](testing::VirtualPc& pc) { pc.keys.function_key(3); }), "Digitale Ausgänge"),
    row("inputs", calibrated([](testing::VirtualPc& pc) { pc.keys.function_key(4); }), "Digitale Eingänge"),
    row("missing_file_message", [](testing::VirtualPc&) {}, "Fehler beim Öffnen der Abgleichdatei"),
    row("unopenable_file_message",
        [](testing::VirtualPc& pc) { std::filesystem::create_directory(pc.directory.path() / "PT100.DAT"); },
        "Fehler beim Öffnen der Abgleichdatei", 255,
        [](testing::VirtualPc& pc) { EXPECT_TRUE(std::filesystem::is_directory(pc.directory.path() / "PT100.DAT")); }),
    row("read_error_message", file_then("PT100.DAT", " 1 2 3 ", [](testing::VirtualPc&) {}),
        "Fehler beim Lesen der Abgleichdaten", 255, file_holds("PT100.DAT", " 1 2 3 ")),
    row("write_error_message",
        calibrated([](testing::VirtualPc& pc) {
          // Armed before the program starts but after the data file is in place; the failure shows
          // when F10 makes the program store.
          pc.file_calls.fail(testing::FileCall::write, ENOSPC);
          pc.keys.function_key(10);
        }),
        "Fehler beim Schreiben der Abgleichdaten", 255, stored),
    row("store_open_error_message",
        calibrated([](testing::VirtualPc& pc) {
          ::chmod((pc.directory.path() / "PT100.DAT").c_str(), 0444);
          // Mode 0444 leaves the file readable, so loading succeeds and only the opening for the
          // store fails.
          pc.keys.function_key(10);
        }),
        "Fehler beim Öffnen der Abgleichdatei", 255, stored),
};

// row_name turns each row's name into the test's name, so names must be unique within this table.
INSTANTIATE_TEST_SUITE_P(rtdtemp, WayOut, ::testing::ValuesIn(rows), row_name);

}  // namespace
}  // namespace adc8::way_out
