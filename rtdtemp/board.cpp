// Reading a channel of the converter card.
#include <cmath>
#include <limits>

#include "card/conversion.h"
#include "rtdtemp/rtdtemp.h"

namespace adc8::rtdtemp {

float Rtdtemp::read_board(std::uint8_t channel) {
  PortBus& ports = pc_.ports;
  ports.outb(address, static_cast<std::uint8_t>(channel | (output & 0xFF)));
  pc_.clock.sleep_ms(20);  // let the multiplexer settle on the new input
  float sum = 0;
  const int out_loop = 10;
  for (int i = 1; i <= out_loop; ++i) {
    ports.outw(address, static_cast<std::uint16_t>(channel | output));
    pc_.clock.sleep_ms(1);
    std::optional<int> count = card::take_result(ports, pc_.clock, address);
    // A converter that never gets ready gives no reading at all.
    if (!count) return std::numeric_limits<float>::quiet_NaN();
    sum += static_cast<float>(*count);
  }
  return sum / 10;
}

}  // namespace adc8::rtdtemp
