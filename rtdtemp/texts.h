// The screen texts of rtdtemp's own, in code page 437; those it shares with
// voltdio are in screen/texts.h. Each covers a fixed run of columns, blanks
// included.
#pragma once

#include "platform/cp437.h"
#include "screen/program_frame.h"

namespace adc8::rtdtemp::texts {

// Main menu, column 25.
inline constexpr auto menu_show = " Temperaturen anzeigen = F1  "_cp437;

// Temperature display, column 25.
inline constexpr auto show_title = "     Anzeige der Temperaturen  "_cp437;
inline constexpr auto show_channel = " Meßeingang   =             °C "_cp437;

// Calibration screen.
inline constexpr auto calibrate_advice_2 =
    "           Dadurch wird die Genauigkeit der Meßergebnisse erhöht.     "_cp437;
inline constexpr auto connect_resistor_1 = "  Widerstand 1 anschliessen und Wert eingeben  "_cp437;
inline constexpr auto connect_resistor_2 = "  Widerstand 2 anschliessen und Wert eingeben  "_cp437;
inline constexpr auto value_prompt = " Wert :                                        "_cp437;
inline constexpr auto confirm_with_return = "           Mit RETURN bestätigen               "_cp437;

// Digital outputs and inputs, column 25.
inline constexpr auto outputs_1 = " F1 : Ausgang 1 =       "_cp437;
inline constexpr auto outputs_2 = " F2 : Ausgang 2 =       "_cp437;
inline constexpr auto inputs_1 = " Eingang 1   =       "_cp437;
inline constexpr auto inputs_2 = " Eingang 2   =       "_cp437;
inline constexpr auto inputs_3 = " Eingang 3   =       "_cp437;

static_assert(menu_show.size() == 29);
static_assert(show_title.size() == 31 && show_channel.size() == 31);
static_assert(calibrate_advice_2.size() == 70);
static_assert(connect_resistor_1.size() == 47 && value_prompt.size() == 47 && confirm_with_return.size() == 47);

// What rtdtemp passes in for the shared screens.
inline constexpr screen::ProgramTexts program_texts{
    .file_name = "PT100.DAT",
    .menu_show = menu_show,
    .output_labels = {outputs_1, outputs_2},
    .input_labels = {inputs_1, inputs_2, inputs_3},
    .calibration =
        {
            .first_row = 9,
            .advice_column = 6,
            .advice_2 = calibrate_advice_2,
            .indicator_colours = 0xCE,  // yellow on red, blinking
            .connect = {connect_resistor_1, connect_resistor_2},
            .prompt = value_prompt,
            .confirm = confirm_with_return,
            .skip_channels_without_entries = true,
        },
};

}  // namespace adc8::rtdtemp::texts
