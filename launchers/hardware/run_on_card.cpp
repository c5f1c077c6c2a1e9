#include "launchers/hardware/run_on_card.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "card/registers.h"
#include "platform/clock.h"
#include "platform/x86/x86_port_bus.h"

namespace adc8::launch {

bool drop_all_capabilities(std::string& error) {
  // The raw system calls: the kernel's own interface, no library needed.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 spreads each 64-bit set over two 32-bit words, hence an array; all zero clears both.
  // Pid 0 in the header means the calling thread.
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) {
    error = std::string("capset: ") + std::strerror(errno);
    return false;
  }
  __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
  header = {_LINUX_CAPABILITY_VERSION_3, 0};
  if (syscall(SYS_capget, &header, held) != 0) {
    error = std::string("capget: ") + std::strerror(errno);
    return false;
  }
  // A single bit left in either word counts as failure, although both system calls succeeded.
  for (const auto& word : held) {
    if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0) {
      error = "capabilities still held after capset";
      return false;
    }
  }
  return true;
}

std::string lockdown_mode(const std::string& lockdown_file) {
  // The file reads like "none [integrity] confidentiality": the mode in force
  // stands in brackets.
  std::ifstream file(lockdown_file);
  std::string modes;
  std::getline(file, modes);
  for (const char* mode : {"integrity", "confidentiality"})
    if (modes.find(std::string("[") + mode + "]") != std::string::npos) return mode;
  return "";
}

CardRun kernel_card_run() {
  return CardRun{
      [](std::string& error) -> std::unique_ptr<PortBus> {
        return X86PortBus::acquire(card::base_address, card::port_count, error);
      },
      drop_all_capabilities,
      [](PortBus& ports, const Program& program) {
        SystemClock clock;
        return run_in_terminal(ports, clock, program);
      },
      [](const char* program_name, std::string& error) {
        return CardLock::take(card_lock_folder(), card::base_address, program_name, error);
      },
  };
}

namespace {

// The ports, the lock, no capability: then `use`, or the one-line refusal
// and status 1.
int with_card(const char* program_name, const CardRun& steps, const std::function<int(PortBus&)>& use) {
  std::string error;
  std::unique_ptr<PortBus> ports = steps.take_ports(error);
  if (!ports) {
    const std::string mode = lockdown_mode(steps.lockdown_file);
    // The advice after the reason (root, a capability) cannot help there.
    if (!mode.empty())
      error = error.substr(0, error.find("; ")) + "; the kernel is locked down (" + mode +
              ", as under Secure Boot) and refuses port access to every program, root too";
    std::fprintf(stderr, "%s: cannot reach the converter card: %s; without a card, 'cardsim %s' runs it on a simulated one\n",
                 program_name, error.c_str(), program_name);
    return 1;
  }
  // The lock once the card can be reached at all (taking the ports touches
  // no port): a machine without port access never contends for it.
  std::unique_ptr<CardLock> lock;
  if (steps.lock_card) {
    lock = steps.lock_card(program_name, error);
    if (!lock) {
      std::fprintf(stderr, "%s: %s\n", program_name, error.c_str());
      return 1;
    }
  }
  if (!steps.drop_capabilities(error)) {
    std::fprintf(stderr, "%s: cannot give up its privileges after taking the card's ports: %s\n", program_name,
                 error.c_str());
    return 1;
  }
  return use(*ports);
}

}  // namespace

int run_on_card(const char* program_name, const Program& program, const CardRun& steps) {
  return with_card(program_name, steps, [&](PortBus& ports) { return steps.run(ports, program); });
}

int use_card(const char* program_name, const std::function<int(PortBus& ports, Clock& clock)>& use,
             const CardRun& steps) {
  // steps.run is not called here: `use` takes its place, with a clock that lives only for that
  // call.
  return with_card(program_name, steps, [&](PortBus& ports) {
    SystemClock clock;
    return use(ports, clock);
  });
}

int run_on_card(const ProgramAbout& about, const std::vector<std::string>& args, const Program& program,
                const CardRun& steps) {
  if (std::optional<int> status = answer_help_or_version(about, args, stdout, stderr)) return *status;
  return run_on_card(std::string(about.name).c_str(), program, steps);
}

}  // namespace adc8::launch
