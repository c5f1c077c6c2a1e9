// The screen texts of mvmeter, in code page 437, blanks included.
#pragma once

#include "platform/cp437.h"

namespace adc8::mvmeter::texts {

// Missing or locked calibration file, column 10, rows 10 and 12.
inline constexpr auto file_not_found = "Datei  MVMETER.DAT  nicht gefunden."_cp437;
inline constexpr auto end_with_any_key = "Beenden des Programms mit beliebiger Taste."_cp437;

// Main menu, column 15.
inline constexpr auto main_title = "HAUPTMENÜ"_cp437;
inline constexpr auto main_show = " Spannungen anzeigen    =  F1 "_cp437;
inline constexpr auto main_calibrate = " Meßeingänge eichen     =  F2 "_cp437;
inline constexpr auto main_end = " Messung beenden        = F10 "_cp437;

// Voltage display.
inline constexpr auto show_title = "Anzeige der Eingangsspannungen"_cp437;
inline constexpr auto show_end = " Ende  = F10 "_cp437;
inline constexpr auto show_label = "Meßeingang "_cp437;
inline constexpr auto show_unit = " =             mV"_cp437;
// Where a reading failed: the converter did not answer.
inline constexpr auto show_no_reading = "----"_cp437;

// Calibration menu.
inline constexpr auto calibrate_advice_1 = "Vor einer Inbetriebnahme empfiehlt sich ein Abgleich der Meßeingänge."_cp437;
inline constexpr auto calibrate_advice_2 = "     Dadurch wird die Genauigkeit der Meßergebnisse erhöht."_cp437;
inline constexpr auto calibrate_select = ">>>>>> Meßstelle wählen (0 - 7)    <<<<<<"_cp437;
inline constexpr auto calibrate_zero = " Nullabgleich         =  F1 "_cp437;
inline constexpr auto calibrate_full = " Endwertabgleich      =  F2 "_cp437;
inline constexpr auto calibrate_end = " Messung beenden      = F10 "_cp437;
inline constexpr auto calibration_failed = "Abbruch wegen Abgleichfehler"_cp437;
inline constexpr auto press_a_key = "Bitte Taste drücken"_cp437;

// Entry screens.
inline constexpr auto connect_zero = "Eingangsspannung 1 anschliessen - Nullwert eintasten"_cp437;
inline constexpr auto connect_full = "Eingangsspannung 2 anschliessen - Endwert eintasten"_cp437;
inline constexpr auto confirm_with_enter = "Mit ENTER quittieren !"_cp437;
inline constexpr auto comma_hint = " Komma statt Dezimalpunkt -- Eingabe in mV "_cp437;
// The converter did not answer when the point was to be taken.
inline constexpr auto no_reading = "Keine Messung: der Wandler antwortet nicht. Bitte Taste drücken"_cp437;

}  // namespace adc8::mvmeter::texts
