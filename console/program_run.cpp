#include "console/program_run.h"

#include "card/conversion.h"
#include "platform/keyboard.h"

namespace adc8::console {

std::optional<int> convert_channel(PortBus& ports, Clock& clock, std::uint16_t base_port, int channel) {
  const auto channel_byte = static_cast<std::uint8_t>(channel);
  ports.outb(base_port, channel_byte);
  ports.outb(base_port, channel_byte);
  return card::take_result(ports, clock, base_port);
}

int run_to_end(const std::function<void()>& start_up_and_main_menu) {
  try {
    start_up_and_main_menu();
  } catch (const SessionEnded&) {
    // A screen went on past the F10 of the ending session: the run ends here all the same.
  }
  return 0;
}

}  // namespace adc8::console
