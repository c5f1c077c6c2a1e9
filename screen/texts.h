// The screen texts that rtdtemp and voltdio share, in code page 437. Each
// covers a fixed run of columns, blanks included.
#pragma once

#include "platform/cp437.h"

namespace adc8::screen::texts {

// Main menu, column 25.
inline constexpr auto menu_calibrate = " Meßeingänge eichen    = F2  "_cp437;
inline constexpr auto menu_outputs = " Digitalausgänge       = F3  "_cp437;
inline constexpr auto menu_inputs = " Digitaleingänge       = F4  "_cp437;
inline constexpr auto menu_end = " Messung beenden       = F10 "_cp437;

// Data file messages, column 20.
inline constexpr auto open_error = " Fehler beim Öffnen der Abgleichdatei ! "_cp437;
inline constexpr auto read_error = " Fehler beim Lesen der Abgleichdaten ! "_cp437;
inline constexpr auto write_error = " Fehler beim Schreiben der Abgleichdaten ! "_cp437;
inline constexpr auto end_with_any_key = " Beenden des Programms mit beliebiger Taste "_cp437;

// The display's last line, column 25.
inline constexpr auto show_end = "          Ende = F10           "_cp437;

// Calibration screen.
inline constexpr auto calibrate_advice_1 =
    " Vor einer Inbetriebnahme empfiehlt sich ein Ablgeich der Meßeingänge."_cp437;
inline constexpr auto calibrate_select = " >>>>>> Meßstelle wählen (0 - 7)     <<<<<<"_cp437;
inline constexpr auto calibrate_reference_1 = " Nullabgleich          = F1  "_cp437;
inline constexpr auto calibrate_reference_2 = " Endwertabgleich       = F2  "_cp437;
inline constexpr auto calibrate_end = " Messung beenden       = F10 "_cp437;
inline constexpr auto calibration_error = " Abgleichfehler bei Kanal    "_cp437;
inline constexpr auto continue_with_any_key = " Weiter mit beliebiger Taste "_cp437;
// Shown in place of the entry lines when the converter gave no reading.
inline constexpr auto no_reading = " Keine Messung: der Wandler antwortet nicht ! "_cp437;
// Shown there when the typed value lies beyond the range of a single.
inline constexpr auto out_of_range = " Wert außerhalb des Zahlenbereichs: nicht übernommen "_cp437;

// Digital outputs and inputs, column 25.
inline constexpr auto outputs_title = "   Digitale Ausgänge    "_cp437;
inline constexpr auto outputs_end = "      Ende = F10        "_cp437;
inline constexpr auto inputs_title = "  Digitale Eingänge  "_cp437;
inline constexpr auto inputs_end = "      Ende = F10     "_cp437;
inline constexpr auto state_low = " LOW  "_cp437;
inline constexpr auto state_high = " HIGH "_cp437;

static_assert(menu_calibrate.size() == 29 && menu_end.size() == 29);
static_assert(open_error.size() == 40 && read_error.size() == 39 && write_error.size() == 43 &&
              end_with_any_key.size() == 44);
static_assert(show_end.size() == 31);
static_assert(calibrate_advice_1.size() == 70 && calibrate_select.size() == 43);
static_assert(no_reading.size() <= 54 && out_of_range.size() <= 54);
static_assert(calibration_error.size() == 29 && continue_with_any_key.size() == 29);
static_assert(outputs_title.size() == 24 && outputs_end.size() == 24 && inputs_title.size() == 21 &&
              inputs_end.size() == 21);

}  // namespace adc8::screen::texts
