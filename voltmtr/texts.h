// The screen texts of voltmtr, in code page 437. Each covers a fixed run of
// columns, blanks included.
#pragma once

#include "platform/cp437.h"

namespace adc8::voltmtr::texts {

// Main menu: the title at column 32, row 5; the choices at column 23.
inline constexpr auto menu_title = "Hauptmenü"_cp437;
inline constexpr auto menu_show = " Spannungen anzeigen       =  F1 "_cp437;
inline constexpr auto menu_calibrate = " Meßeingänge eichen        =  F2 "_cp437;
inline constexpr auto menu_end = " Messung beenden           = F10 "_cp437;

// The display: title at column 25, row 4; one line per channel from column
// 20, the channel number as a value between the two parts; the end at
// column 60, row 23.
inline constexpr auto display_title = " Anzeige der Eingangsspannungen "_cp437;
inline constexpr auto display_channel = " Meßeingang "_cp437;
inline constexpr auto display_unit = "=             V"_cp437;
inline constexpr auto display_end = " Ende = F10 "_cp437;
// In place of a value when the converter did not answer.
inline constexpr auto display_no_reading = "-----"_cp437;

// Calibration screen.
inline constexpr auto calibrate_advice_1 =
    " Vor einer Inbetriebnahme empfiehlt sich ein Abgleich der Meßeingänge"_cp437;
inline constexpr auto calibrate_advice_2 = "       Dadurch wird die Genauigkeit der Meßergebnisse erhöht"_cp437;
inline constexpr auto calibrate_select = " >>>>>> Messtelle wählen (0 - 7) = "_cp437;
inline constexpr auto calibrate_select_end = "<<<<<< "_cp437;
inline constexpr auto calibrate_zero = " Nullabgleich            =  F1 "_cp437;
inline constexpr auto calibrate_full = " Endwert abgleich        =  F2 "_cp437;
inline constexpr auto calibrate_end = " Messung beenden         = F10 "_cp437;

// Why an entry gave no point, at column 10, row 19.
inline constexpr auto no_reading = " Keine Messung: der Wandler antwortet nicht ! "_cp437;
inline constexpr auto out_of_range = " Spannung außerhalb des Zahlenbereichs: nicht übernommen ! "_cp437;

// Channels whose two points have the same count keep their line when the
// screen is left; this line at column 1, row 20 names them.
inline constexpr auto channels_kept = " Nicht berechnet (gleicher Meßwert bei Null- und Endwert):"_cp437;

}  // namespace adc8::voltmtr::texts
