/*
 * Checks how a type code and a thermovoltage become degrees, how the type menu changes the code,
 * and which name is shown for it. The code is read in two ways: the polynomial takes it as a
 * number, so " 3" counts as 3, while the name lookup compares text and accepts just "1" to "6".
 * Tests that call the program's methods directly must run init_coefficients before a temperature
 * is calculated, since it fills the table that thermo_temperature reads.
 */
#include "tcmeter/tests/tcmeter_fixture.h"

namespace adc8::tcmeter {
namespace {

struct PolynomialCase {
  const char* name;
  const char* type;
  float millivolts;
  float degrees;
};

class Polynomial : public TcmeterTest, public ::testing::WithParamInterface<PolynomialCase> {};

// Channel 5 stands for any channel: the result depends only on its own code and millivolts, so
// neither file nor converter is needed.
TEST_P(Polynomial, turns_the_thermovoltage_into_degrees) {
  program.init_coefficients();
  program.type_code[5] = GetParam().type;
  program.thermo_mv[5] = GetParam().millivolts;
  program.thermo_temperature(5);
  EXPECT_NEAR(program.temperature[5], GetParam().degrees, 0.5f);
}

// For NiCr-Ni at 40 mV the terms are 1019.95 - 149.75 + 93.20 + 3.86 = 967.26. An empty code
// selects type 0, whose coefficients are 0, so 25 mV still give 0 degrees.
INSTANTIATE_TEST_SUITE_P(
    Types, Polynomial,
    ::testing::Values(PolynomialCase{"nicr_ni_at_40_mv", "3", 40.0f, 967.26f},
                      PolynomialCase{"ptrh_pt_at_10_mv", "5", 10.0f, 1035.5f},
                      PolynomialCase{"cu_cuni_at_10_mv", "1", 10.0f, 214.9f},
                      PolynomialCase{"fe_cuni_at_10_mv", "2", 10.0f, 182.8f},
                      PolynomialCase{"pallaplat_at_10_mv", "4", 10.0f, 282.2f},
                      PolynomialCase{"ptrh_el18_at_5_mv", "6", 5.0f, 1017.4f},
                      PolynomialCase{"every_type_gives_0_at_0_mv", "6", 0.0f, 0.0f},
                      PolynomialCase{"no_type_gives_0", "", 25.0f, 0.0f},
                      PolynomialCase{"a_code_with_a_blank_spells_its_number", " 3", 40.0f, 967.26f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcmeterTest, the_polynomial_is_evaluated_in_single_precision_from_the_highest_power) {
  program.init_coefficients();
  program.type_code[0] = "3";
  program.thermo_mv[0] = 40.0f;
  program.thermo_temperature(0);
  float t = 1.50598E-06f;
  // Same steps as the program: multiply by the millivolts, add the next lower coefficient. Summing
  // the powers separately would round differently and could miss the exact comparison.
  for (float c : {0.0014562f, -0.093591f, 25.4988f, 0.0f}) t = 40.0f * t + c;
  EXPECT_EQ(program.temperature[0], t);
}

TEST_F(TcmeterTest, a_type_code_beyond_the_table_ends_with_error_9_naming_its_line) {
  FileChannels lines;
  lines[2].type = "7";
  give_file(lines);
  // The bad code goes unnoticed until the temperature display evaluates channel 2, so the test has
  // to open that display.
  pc.keys.function_key(1).pause_ms(10);
  const ProgramFailure failure = run_to_failure();
  EXPECT_EQ(failure.number, 9);
  EXPECT_NE(failure.report().find("THERM1.DAT: line 21"), std::string::npos) << failure.what_failed;
  EXPECT_NE(failure.what_failed.find("\"7\""), std::string::npos) << failure.what_failed;
  // Row 9 is the row of channel 2 in the display, whose channels start at row 7.
  EXPECT_SCREEN(pc.screen, 1, 9, "Error 9 ", normal);
  // One code below the range and one far above it; both read as numbers, yet neither names a type.
  for (const char* code : {"-1", "1E30"}) {
    program.type_code[1] = code;
    EXPECT_THROW(program.thermo_temperature(1), ProgramFailure) << code;
  }
}

TEST_F(TcmeterTest, the_type_menu_takes_only_the_digits_1_to_6) {
  FileChannels lines;
  lines[1].type = "2";
  lines[1].gain = " 3";
  give_file(lines);
  pc.keys.function_key(3).pause_ms(10).press('1').pause_ms(10).then([&] {
    // The menu blanks row 10 before it draws itself.
    EXPECT_SCREEN(pc.screen, 1, 10, std::string(80, ' '), normal);
    EXPECT_SCREEN(pc.screen, 31, 14, " Fühler wählen  ", inverse);
    EXPECT_SCREEN(pc.screen, 31, 15, " Cu-CuNi    = 1 ", inverse);
    EXPECT_SCREEN(pc.screen, 31, 18, " Pallaplat  = 4 ", inverse);
    EXPECT_SCREEN(pc.screen, 31, 20, " PtRh-EL 18 = 6 ", inverse);
    EXPECT_SCREEN(pc.screen, 33, 8, std::string(12, ' '), normal) << "the name of channel 0";
  });
  // The accepted keys compare as text strictly between "0" and "7", so both ends are refused, and
  // "a" sorts after "7". F10 does not leave this menu either; only a valid digit does.
  pc.keys.type("0789a").function_key(10).function_key(1).pause_ms(10).then([&] {
    EXPECT_SCREEN(pc.screen, 31, 14, " Fühler wählen  ", inverse);
    EXPECT_EQ(program.type_code[1], "2");
  });
  pc.keys.press('4').pause_ms(10).then([&] {
    // The name goes to the screen once a digit is accepted, and then the rows of the menu are
    // blanked.
    EXPECT_SCREEN(pc.screen, 33, 8, " Pallaplat  ", inverse);
    for (int row : {14, 16, 18, 19, 20, 21}) EXPECT_SCREEN(pc.screen, 1, row, std::string(80, ' '), normal);
    EXPECT_EQ(program.type_code[1], "4");
    EXPECT_EQ(program.gain[1], 3.0f) << "choosing a type leaves the calibration alone";
  });
  EXPECT_FALSE(run());
}

TEST_F(TcmeterTest, a_code_that_names_no_type_keeps_the_name_looked_up_before) {
  program.type_code = {"5", " 3", "", "1", "", "", "", ""};
  program.look_up_type_name(0);
  // " 3" is not the text "3", so the lookup finds no name and that of channel 0 remains.
  program.look_up_type_name(1);
  EXPECT_EQ(program.type_name, "  PtRh-Pt   ");
  program.look_up_type_name(3);
  // Channel 2 has an empty code and comes after channel 3 on purpose: the name left standing must
  // be the latest one found, not the first.
  program.look_up_type_name(2);
  EXPECT_EQ(program.type_name, "  Cu-CuNi   ");
}

}  // namespace
}  // namespace adc8::tcmeter
