// The screen texts in which voltdio differs from rtdtemp, in code page 437.
// Each covers a fixed run of columns, blanks included.
#pragma once

#include "platform/cp437.h"
#include "rtdtemp/program_frame.h"
#include "rtdtemp/texts.h"

namespace adc8::voltdio::texts {

// Main menu, column 25, row 10.
inline constexpr auto menu_show = " Spannungen anzeigen   = F1  "_cp437;
static_assert(menu_show.size() == 29);

// Voltage display, column 25.
inline constexpr auto show_title = "     Anzeige der Spannungen    "_cp437;
inline constexpr auto show_channel = " Meßeingang   =              V "_cp437;
static_assert(show_title.size() == 31 && show_channel.size() == 31);

// Calibration screen.
inline constexpr auto calibrate_advice_2 = " Dadurch wird die Genauigkeit der Meßergebnisse erhöht."_cp437;
static_assert(calibrate_advice_2.size() == 55);
inline constexpr auto connect_voltage_1 = "Eingangsspannung 1 anschliessen und  Nullwert eingeben"_cp437;
inline constexpr auto connect_voltage_2 = "Eingangsspannung 2 anschliessen und  Endwert eingeben"_cp437;
static_assert(connect_voltage_1.size() == 54 && connect_voltage_2.size() == 53);
inline constexpr auto level_prompt = "Pegel:               "_cp437;
inline constexpr auto confirm_with_return = "Mit RETURN bestätigen"_cp437;
static_assert(level_prompt.size() == 21 && confirm_with_return.size() == 21);

// Digital outputs and inputs, column 25: the labels end a blank before the
// state, so that the background shows between them.
inline constexpr auto outputs_1 = "F1 : Ausgang 1 = "_cp437;
inline constexpr auto outputs_2 = "F2 : Ausgang 2 = "_cp437;
static_assert(outputs_1.size() == 17 && outputs_2.size() == 17);
inline constexpr auto inputs_1 = "Eingang 1   = "_cp437;
inline constexpr auto inputs_2 = "Eingang 2   = "_cp437;
inline constexpr auto inputs_3 = "Eingang 3   = "_cp437;
static_assert(inputs_1.size() == 14 && inputs_3.size() == 14);

// rtdtemp's screens with what voltdio changes in them.
inline constexpr rtdtemp::ProgramTexts program_texts = [] {
  rtdtemp::ProgramTexts changed = rtdtemp::texts::program_texts;
  changed.file_name = "VOLTDIO.DAT";
  changed.menu_show = menu_show;
  changed.output_labels = {outputs_1, outputs_2};
  changed.input_labels = {inputs_1, inputs_2, inputs_3};
  // The calibration screen one row lower, its advice from column 10.
  rtdtemp::CalibrationTexts& calibration = changed.calibration;
  calibration.first_row = 10;
  calibration.advice_column = 10;
  calibration.advice_2 = calibrate_advice_2;
  calibration.indicator_colours = 0x3E;  // the highlight colours, not blinking
  calibration.connect = {connect_voltage_1, connect_voltage_2};
  calibration.prompt = level_prompt;
  calibration.confirm = confirm_with_return;
  // Leaving it checks every channel.
  calibration.skip_channels_without_entries = false;
  return changed;
}();

}  // namespace adc8::voltdio::texts
