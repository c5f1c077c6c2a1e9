// The Modbus server's request handler: any stream of bytes from a client (the
// first byte chooses whether it may write and whether --control is given)
// gives, for each whole frame, one answer with the request's transaction,
// unit and function (or its exception, with a known code) and a length
// field that fits it; the outputs change only where writing is allowed.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_pc.h"
#include "tools/adc8log/modbus_output.h"

using adc8::fuzz::check;
using namespace adc8::recorder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool may_write = data[0] & 1;
  const bool control = data[0] & 2;
  DigitalOutputs outputs(true, control, nullptr);
  ModbusSettings settings;
  settings.outputs = &outputs;
  if (data[0] & 4) settings.unit = data[0] >> 3;
  ModbusRequests requests(settings, "adc8log voltdio");
  Sweep sweep;
  sweep.channels = {ChannelReading{0, 1.5f, 600.0f, {}}, ChannelReading{7, {}, {}, {}}};
  sweep.digital_inputs = 5;
  sweep.sweeps_so_far = 3;
  requests.store(sweep);

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  const std::uint8_t* stream = data + 1;
  std::size_t have = size - 1;
  while (true) {
    const int length = ModbusRequests::frame_length(stream, have);
    if (length < 0) {
      check(have >= 7, "a header refused before it was whole");
      break;
    }
    if (length == 0 || static_cast<std::size_t>(length) > have) break;
    const bool sent = requests.answer(ends[0], stream, static_cast<std::size_t>(length), may_write, "fuzz");
    std::uint8_t answer[512];
    const ssize_t got = recv(ends[1], answer, sizeof answer, MSG_DONTWAIT);
    if (sent) {
      check(got >= 9, "an answer shorter than a header and an exception");
      const auto answer_length = static_cast<std::size_t>(got);
      check(std::memcmp(answer, stream, 4) == 0, "an answer with another transaction or protocol");
      check(static_cast<std::size_t>(answer[4] << 8 | answer[5]) + 6 == answer_length, "a length field that lies");
      check(answer[6] == stream[6], "an answer from another unit");
      check(answer[7] == stream[7] || answer[7] == (stream[7] | 0x80), "an answer to another function");
      if (answer[7] & 0x80) {
        const int code = answer[8];
        check(code == 1 || code == 2 || code == 3 || code == 4 || code == 0x0B, "an unknown exception code");
        check(answer_length == 9, "an exception with more than its code");
      }
    }
    stream += length;
    have -= static_cast<std::size_t>(length);
  }
  close(ends[0]);
  close(ends[1]);
  check((may_write && control) || (!outputs.high(1) && !outputs.high(2)), "an output switched without the right");
  return 0;
}
