/*
 * Builds calibration file text and stores an all-zero one in the virtual PC's directory.
 */
#include "rtdtemp/tests/rtdtemp_fixture.h"

#include "platform/c_numbers.h"

namespace adc8::rtdtemp {

std::string RtdtempTest::date_file(const float (&s)[channels], const float (&n)[channels]) {
  std::string bytes;
  for (int i = 0; i < channels; ++i)
    bytes += format_c(" %E \r\n", double(s[i])) + format_c(" %E \r\n", double(n[i]));
  return bytes;
}

// Must precede run(), because main() loads the file at start-up.
void RtdtempTest::give_empty_calibration() {
  const float zero[channels] = {};
  pc.directory.write("PT100.DAT", date_file(zero, zero));
}

}  // namespace adc8::rtdtemp
