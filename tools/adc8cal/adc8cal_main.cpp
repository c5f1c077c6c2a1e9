// adc8cal: reads, checks, compares and keeps the calibration files of the
// measuring programs.
#include <iostream>
#include <string>
#include <vector>

#include "tools/adc8cal/commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = adc8::adc8cal::run(args, std::cin, std::cout, std::cerr);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "adc8cal: standard output: write error\n";
    return adc8::adc8cal::status_failed;
  }
  return status;
}
