// The screen texts of voltdio's own, in code page 437; those it shares with
// rtdtemp are in screen/texts.h. Each covers a fixed run of columns, blanks
// included.
#pragma once

#include "platform/cp437.h"
#include "screen/program_frame.h"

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

// What voltdio passes in for the shared screens.
inline constexpr screen::ProgramTexts program_texts{
    .file_name = "VOLTDIO.DAT",
    .menu_show = menu_show,
    .output_labels = {outputs_1, outputs_2},
    .input_labels = {inputs_1, inputs_2, inputs_3},
    // The calibration screen one row lower than rtdtemp's, its advice from
    // column 10.
    .calibration =
        {
            .first_row = 10,
            .advice_column = 10,
            .advice_2 = calibrate_advice_2,
            .indicator_colours = 0x3E,  // the highlight colours, not blinking
            .connect = {connect_voltage_1, connect_voltage_2},
            .prompt = level_prompt,
            .confirm = confirm_with_return,
            // Leaving it checks every channel.
            .skip_channels_without_entries = false,
        },
};

}  // namespace adc8::voltdio::texts
