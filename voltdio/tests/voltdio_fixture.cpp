/*
 * Checks each placed text in turn against the screen, with one attribute for the whole list.
 */
#include "voltdio/tests/voltdio_fixture.h"

namespace adc8::voltdio {

void expect_texts(const TextScreen& screen, std::initializer_list<Placed> texts, std::uint8_t attribute) {
  for (const Placed& placed : texts) EXPECT_SCREEN(screen, placed.column, placed.row, placed.text, attribute);
}

}  // namespace adc8::voltdio
