// The screen texts of tcmeter, in code page 437. Each covers a fixed run of
// columns, blanks included.
#pragma once

#include "platform/cp437.h"

namespace adc8::tcmeter::texts {

// Main menu lines, from row 8.
inline constexpr auto menu_temperatures = " Temperaturen anzeigen     =  F1 "_cp437;
inline constexpr auto menu_thermovoltages = " Thermospannungen anzeigen =  F2 "_cp437;
inline constexpr auto menu_calibrate = " Thermoelemente eichen     =  F3 "_cp437;
// As wide as the other three F-key entries, so that the inverse bars line up; a changed text has
// to be padded back to 33 columns.
inline constexpr auto menu_reference_junction = " Vergleichsstelle Ein/Aus  =  F4 "_cp437;

// Type menu at column 31, rows 14 to 20, inverse.
inline constexpr auto type_menu_heading = " Fühler wählen  "_cp437;

// Reference-junction screen.
inline constexpr auto junction_title = "                         Anzeige der Vergleichsstelle"_cp437;
inline constexpr auto junction_on = " Vergleichsstelle Ein =  F1 "_cp437;
inline constexpr auto junction_off = " Vergleichsstelle Aus =  F2 "_cp437;
// The blanks before "=" put the key names of the three lines under one another.
inline constexpr auto junction_back = " zum Hauptmenü        = F10 "_cp437;
// At column 13, row 8; "###" is the field of the temperature.
inline constexpr auto junction_temperature = " Die Temperatur der Vergleichsstelle beträgt ### Grad"_cp437;
// Matches junction_temperature column for column, with dashes in place of the three-position
// field.
inline constexpr auto junction_no_reading = " Die Temperatur der Vergleichsstelle beträgt --- Grad"_cp437;

// Calibration screen.
inline constexpr auto calibrate_advice_1 =
    " Vor einer Inbetriebnahme oder beim Tausch des Messfühlers erhöht ein Abgleich"_cp437;
inline constexpr auto calibrate_advice_2 = "             des entsprechenden Meßeingangs die Genauigkeit"_cp437;
inline constexpr auto calibrate_choose = " >>>>>> Messtelle wählen (0 - 7) =   <<<<<< "_cp437;
inline constexpr auto calibrate_end = " Messung beenden         = F10 "_cp437;
// Three positions before the point and two after it. The text is plain ASCII, which code page 437
// shares, so it needs no conversion.
inline constexpr auto point_mask = "###.## mV";
// Why a channel keeps its calibration, at column 1, row 12, after " Messstelle n ".
inline constexpr auto not_calibrated = " Messstelle "_cp437;
// A line through two points needs two different counts: with equal ones the gain would be a
// division by zero.
inline constexpr auto equal_counts = "nicht abgeglichen: beide Punkte ergeben denselben Zählwert"_cp437;
inline constexpr auto no_reading = "nicht abgeglichen: der Wandler liefert keinen Messwert"_cp437;
inline constexpr auto out_of_range = "nicht abgeglichen: der Wert liegt außerhalb des Zahlenbereichs"_cp437;
// The longest of these reasons: 64 columns after the 14 of " Messstelle n " end at column 78, so a
// longer text soon leaves the 80-column row.
inline constexpr auto line_out_of_range = "nicht abgeglichen: die Gerade liegt außerhalb des Zahlenbereichs"_cp437;

// Live displays.
inline constexpr auto temperatures_title = "   Temperaturen   "_cp437;
inline constexpr auto temperature_channel = "Messstelle"_cp437;
// Twelve blanks lie between "=" and "Grad". The four-position value starts after the first four of
// them, so a long value first uses up the spare blanks and then covers "Grad".
inline constexpr auto temperature_rest = "=            Grad"_cp437;
inline constexpr auto thermovoltages_title = " Anzeige der Thermospannungen "_cp437;
inline constexpr auto thermovoltage_channel = " Messeingang"_cp437;
// Nine blanks take the value; the four after "mV" separate the unit from the type name.
inline constexpr auto thermovoltage_rest = "=         mV    "_cp437;
inline constexpr auto display_end = " Ende = F10 "_cp437;

// These sizes are screen columns, because _cp437 turns an umlaut into a single byte. A text that
// changes its width stops the build here instead of leaving remains or ragged bars on the screen.
static_assert(menu_temperatures.size() == 33 && menu_reference_junction.size() == 33);
static_assert(type_menu_heading.size() == 16);
static_assert(junction_on.size() == 28 && junction_back.size() == 28);
static_assert(calibrate_advice_1.size() == 78 && calibrate_choose.size() == 44 && calibrate_end.size() == 31);
static_assert(temperatures_title.size() == 18 && thermovoltages_title.size() == 30);

}  // namespace adc8::tcmeter::texts
