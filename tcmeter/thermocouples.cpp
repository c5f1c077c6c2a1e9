// The six thermocouple types: their names, the type menu and the polynomial
// that turns a thermovoltage in millivolts into degrees.
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "tcmeter/tcmeter.h"
#include "tcmeter/texts.h"

namespace adc8::tcmeter {

namespace {

struct ThermocoupleType {
  const char* menu_line;  // 16 characters
  const char* name;       // 12 characters
  int degree;
  double coefficients[8];  // c0 to c7, as stored before rounding to single
};

// Index = type code - 1.
constexpr ThermocoupleType types[type_count] = {
    {" Cu-CuNi    = 1 ", "  Cu-CuNi   ", 5, {0, 25.4073, -0.4783076, 0.0084136, 4.80734E-05, -2.42077E-06}},
    {" Fe-CuNi    = 2 ", "  Fe-CuNi   ", 4, {0, 18.5395, -0.032034, 0.00079019, -1.42086E-05}},
    {" NiCr-Ni    = 3 ", "  NiCr-Ni   ", 4, {0, 25.4988, -0.093591, 0.0014562, 1.50598E-06}},
    {" Pallaplat  = 4 ", " Pallaplat  ", 5, {0, 32.5634, -0.5152677, 0.0086631, -5.8025E-05, 9.7759E-08}},
    {" PtRh-Pt    = 5 ", "  PtRh-Pt   ", 5, {0, 140.037, -7.0743441, 0.5444426, -0.0252344, 0.00050446}},
    {" PtRh-EL 18 = 6 ", " PtRh-EL 18 ", 7,
     {0, 538.152, -171.10939, 38.339385, -5.08787536, 0.3908258, -0.016048, 0.0002726}},
};

// The type number of a code, 0 to 6 (0, an empty code, has all coefficients
// 0); nothing for a code that names no type.
std::optional<int> type_number(std::string_view code) {
  const std::optional<int> t = console::nearest_integer(console::read_number(code));
  if (!t || *t < 0 || *t > type_count) return std::nullopt;
  return t;
}

// The polynomial of degree `n` at `mv`, in single precision, highest
// coefficient first.
float evaluate(const std::array<float, 8>& coef, int n, float mv) {
  float value = coef[static_cast<std::size_t>(n)];
  for (int k = n; k >= 1; --k) {
    const float product = mv * value;
    value = product + coef[static_cast<std::size_t>(k - 1)];
  }
  return value;
}

// A type's coefficients as the program keeps them, rounded to single.
std::array<float, 8> single_coefficients(const ThermocoupleType& type) {
  std::array<float, 8> coef{};
  for (int k = 0; k <= type.degree; ++k) coef[static_cast<std::size_t>(k)] = static_cast<float>(type.coefficients[k]);
  return coef;
}

}  // namespace

std::optional<float> thermocouple_degrees(std::string_view type_code, float mv) {
  const std::optional<int> t = type_number(type_code);
  if (!t) return std::nullopt;
  // Type 0, an empty code, has all coefficients 0.
  if (*t == 0) return evaluate({}, 0, mv);
  const ThermocoupleType& type = types[*t - 1];
  return evaluate(single_coefficients(type), type.degree, mv);
}

std::string_view thermocouple_name(std::string_view type_code) {
  for (int t = 1; t <= type_count; ++t)
    if (type_code == std::to_string(t)) return types[t - 1].name;
  return {};
}

std::optional<TabulatedRange> tabulated_range(std::string_view type_code) {
  // The ranges of the reference tables of the six types, index = code - 1.
  constexpr TabulatedRange ranges[type_count] = {
      {-200, 600}, {-200, 900}, {-270, 1372}, {0, 1200}, {-50, 1768}, {0, 1820},
  };
  for (int t = 1; t <= type_count; ++t)
    if (type_code == std::to_string(t)) return ranges[t - 1];
  return std::nullopt;
}

void Tcmeter::init_coefficients() {
  for (int t = 1; t <= type_count; ++t) {
    const ThermocoupleType& type = types[t - 1];
    poly_degree[static_cast<std::size_t>(t)] = static_cast<float>(type.degree);
    tc_coef[static_cast<std::size_t>(t)] = single_coefficients(type);
  }
}

void Tcmeter::look_up_type_name(int channel) {
  // Only the codes the type menu gives match; any other leaves the name of
  // the channel looked up before.
  const std::string_view name = thermocouple_name(type_code[static_cast<std::size_t>(channel)]);
  if (!name.empty()) type_name = name;
}

void Tcmeter::thermo_temperature(int channel) {
  const auto c = static_cast<std::size_t>(channel);
  const std::optional<int> t = type_number(type_code[c]);
  if (!t) {
    // A code written elsewhere names a type the program does not know.
    console::report_failure(pc_.screen, console::error_index_out_of_range, file_name,
                            "line " + std::to_string(channel * lines_per_channel + 7) + ": channel " +
                                std::to_string(channel) + " has the thermocouple type code \"" + type_code[c] +
                                "\"; the types are 1 to 6");
  }
  const auto t_index = static_cast<std::size_t>(*t);
  temperature[c] = evaluate(tc_coef[t_index], static_cast<int>(poly_degree[t_index]), thermo_mv[c]);
}

void Tcmeter::select_type(int channel) {
  TextScreen& screen = pc_.screen;
  console::set_normal(screen);
  console::write_at(screen, 1, 10, blank_line);
  console::set_inverse(screen);
  console::write_at(screen, 31, 14, texts::type_menu_heading);
  for (int t = 1; t <= type_count; ++t) console::write_at(screen, 31, 14 + t, types[t - 1].menu_line);

  std::string key;
  do key = console::next_key(pc_.keyboard);
  while (!(key > "0" && key < "7"));

  type_code[static_cast<std::size_t>(channel)] = key;
  look_up_type_name(channel);
  console::write_at(screen, 33, 8, type_name);
  console::set_normal(screen);
  for (int row = 14; row <= 21; ++row) console::write_at(screen, 1, row, blank_line);
}

}  // namespace adc8::tcmeter
