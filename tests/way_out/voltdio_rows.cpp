// voltdio's screens: its normal end stores VOLTDIO.DAT, or after a data-file
// error ends with 255 and leaves the file as it was.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tests/way_out/way_out.h"
#include "voltdio/voltdio.h"

namespace adc8::way_out {
namespace {

// Parentheses matter here: with braces the string would be built from a list of characters instead
// of record_size zero bytes. As floats these bytes are all 0, so each channel starts with gain and
// offset 0.
const std::string empty_record(voltdio::record_size, '\0');

// Copies empty_record during static initialization, so it must stay below it; the rows that expect
// an unchanged record share it.
const auto record_stored = file_holds("VOLTDIO.DAT", empty_record);

// For rows that need nothing but keys: the script gets the keyboard alone, the record is put there
// first, and the row expects status 0 with the record unchanged.
WayOutRow screen_row(std::string name, std::function<void(ScriptedKeyboard&)> keys, std::string shown) {
  return {std::move(name), voltdio::run,
          file_then("VOLTDIO.DAT", empty_record, [keys = std::move(keys)](testing::VirtualPc& pc) { keys(pc.keys); }),
          std::move(shown), 0, record_stored};
}

// The record there, `fault` prepared, and F10 in the main menu: the store fails.
std::function<void(testing::VirtualPc&)> store_failing(std::function<void(testing::VirtualPc&)> fault) {
  // The order counts: the record must exist before `fault` runs, since the chmod fault changes the
  // mode of that very file.
  return file_then("VOLTDIO.DAT", empty_record, [fault = std::move(fault)](testing::VirtualPc& pc) {
    fault(pc);
    // Queued after the fault is prepared, so the program loads the record normally and meets the
    // fault on its way out.
    pc.keys.function_key(10);
  });
}

// One byte less than a record, so loading fails. The bytes are 'x' and not zero so that the check
// would notice if the program replaced the file with a fresh record.
const std::string short_record(voltdio::record_size - 1, 'x');

// For rows where the data file itself is the subject: they choose their own start, status and
// check, with no record written for them.
WayOutRow file_row(std::string name, std::function<void(testing::VirtualPc&)> reach, std::string shown,
                   int status, std::function<void(testing::VirtualPc&)> check_files) {
  return {std::move(name), voltdio::run, std::move(reach), std::move(shown), status, std::move(check_files)};
}

// A missing file is not an error for the exit status: that row expects 0 and a newly stored empty
// record. A directory under the file's name cannot be opened as a file, so that row expects 255
// and the directory still there.
const WayOutRow rows[] = {
    screen_row("main_menu", [](ScriptedKeyboard&) {}, "Spannungen anzeigen   = F1"),
    screen_row("display", [](ScriptedKeyboard& keys) { keys.function_key(1); }, "Anzeige der Spannungen"),
    screen_row("calibration", [](ScriptedKeyboard& keys) { keys.function_key(2); }, "Meßstelle wählen"),
    screen_row("calibration_value_entry",
               [](ScriptedKeyboard& keys) { keys.function_key(2).pause_ms(50).function_key(1).pause_ms(10).type("12"); },
               "Pegel:  12"),
    // A fresh record has no line for any channel: the first error screen.
    screen_row("calibration_error", [](ScriptedKeyboard& keys) { keys.function_key(2).pause_ms(50).function_key(10); },
               "Abgleichfehler bei Kanal  0"),
    screen_row("outputs", [](ScriptedKeyboard& keys) { keys.function_key(3); }, "Digitale Ausgänge"),
    screen_row("inputs", [](ScriptedKeyboard& keys) { keys.function_key(4); }, "Digitale Eingänge"),
    file_row("missing_file_message", [](testing::VirtualPc&) {}, "Fehler beim Öffnen der Abgleichdatei", 0,
             record_stored),
    file_row("unopenable_file_message",
             [](testing::VirtualPc& pc) { std::filesystem::create_directory(pc.directory.path() / "VOLTDIO.DAT"); },
             "Fehler beim Öffnen der Abgleichdatei", 255,
             [](testing::VirtualPc& pc) { EXPECT_TRUE(std::filesystem::is_directory(pc.directory.path() / "VOLTDIO.DAT")); }),
    file_row("read_error_message", file_then("VOLTDIO.DAT", short_record, [](testing::VirtualPc&) {}),
             "Fehler beim Lesen der Abgleichdaten", 255, file_holds("VOLTDIO.DAT", short_record)),
    file_row("write_error_message",
             store_failing([](testing::VirtualPc& pc) { pc.file_calls.fail(testing::FileCall::write, ENOSPC); }),
             "Fehler beim Schreiben der Abgleichdaten", 255, record_stored),
    file_row("store_open_error_message",
             store_failing([](testing::VirtualPc& pc) { ::chmod((pc.directory.path() / "VOLTDIO.DAT").c_str(), 0444); }),
             "Fehler beim Öffnen der Abgleichdatei", 255, record_stored),
};

// ValuesIn copies the rows, and row_name makes each row's name the test's name, so two rows may
// not share one.
INSTANTIATE_TEST_SUITE_P(voltdio, WayOut, ::testing::ValuesIn(rows), row_name);

}  // namespace
}  // namespace adc8::way_out
