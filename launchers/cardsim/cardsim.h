// launchers/cardsim: cardsim, which runs any of the measuring programs on the
// simulated card: its command line, the inputs file, the port trace and the
// one table of programs (cardsim_main.cpp).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port_bus.h"
#include "platform/terminal/run_in_terminal.h"

namespace adc8::sim {

// A program that needs no terminal and takes everything after its name on
// cardsim's command line as its own (the recorder).
using ProgramWithArguments = std::function<int(PortBus&, Clock&, const std::vector<std::string>& arguments)>;

struct ProgramEntry {
  std::string name;
  Program run;  // in the terminal; empty for a program with arguments
  ProgramWithArguments run_with_arguments = nullptr;
};

// Runs a program on the ports and the clock given: the terminal in cardsim,
// something plainer in tests. Returns the program's exit status.
using Runner = std::function<int(PortBus&, Clock&, const Program&)>;

// The whole of cardsim after its command line `args` (without its own name):
// the exit status, 2 after a bad command line or inputs file, 0 after --help.
int run_cardsim(const std::vector<std::string>& args, const std::vector<ProgramEntry>& programs, Clock& clock,
                const Runner& runner, std::FILE* out, std::FILE* err);

}  // namespace adc8::sim
