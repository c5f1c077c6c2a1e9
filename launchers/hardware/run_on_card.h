// launchers/hardware: the hardware launcher behind each program's binary.
// It takes the card's ports on the x86 port bus, gives up every privilege,
// and runs the program in this terminal on the system clock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "launchers/hardware/card_lock.h"
#include "platform/clock.h"
#include "platform/port_bus.h"
#include "platform/terminal/run_in_terminal.h"

namespace adc8::launch {

// The steps of a run on the card, in the order they are taken. The kernel's
// steps are the real ones; tests put in their own.
struct CardRun {
  // The card's ports, or nothing and the reason when the kernel refuses them.
  std::function<std::unique_ptr<PortBus>(std::string& error)> take_ports;
  // Gives up every capability of the process; false and the reason when it
  // cannot.
  std::function<bool(std::string& error)> drop_capabilities;
  // Runs the program in this terminal on the ports; its exit status.
  std::function<int(PortBus& ports, const Program& program)> run;
  // The card to this program alone, taken right after the ports: the lock,
  // or nothing and the reason. None: no lock is taken.
  std::function<std::unique_ptr<CardLock>(const char* program_name, std::string& error)> lock_card = nullptr;
};

// The ports through ioperm (or iopl), the capabilities through capset, the
// program through run_in_terminal on the system clock.
CardRun kernel_card_run();

// Takes the card's ports and its lock, then gives up every capability (the port access
// granted stays with the process), and only then runs `program`: the screen
// and the data files never run with privilege. When the ports cannot be had,
// or the capabilities cannot be given up, it says so on stderr in one line
// and returns 1 before it touches the terminal or any file.
int run_on_card(const char* program_name, const Program& program, const CardRun& steps = kernel_card_run());

// The same steps for a program without a terminal (the recorder): `use`
// gets the card's ports and the system clock once they are held and the
// capabilities are given up.
int use_card(const char* program_name, const std::function<int(PortBus& ports, Clock& clock)>& use,
             const CardRun& steps = kernel_card_run());

// Empties the effective, permitted and inheritable capability sets (and with
// them the ambient set) of the calling thread, then reads them back to make
// sure. Called while the process has this one thread.
bool drop_all_capabilities(std::string& error);

}  // namespace adc8::launch
