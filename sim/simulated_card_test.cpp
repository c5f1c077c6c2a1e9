#include "sim/simulated_card.h"

#include <gtest/gtest.h>

#include <vector>

namespace adc8::sim {
namespace {

constexpr std::uint16_t base = 0x100;

struct CardTest : ::testing::Test {
  CardTest() {
    for (int i = 0; i < 9; ++i) signals.set_count(i, 0x100 * i + 0x10 + i);  // 0x010, 0x111 ... 0x818
    card.set_conversion_us(20);
  }
  int result() { return ((card.inb(base + 1) & 0x0F) << 8) | card.inb(base); }
  bool ready() { return card.inb(base + 1) & 0x10; }

  VirtualClock clock{0};  // looking at the clock costs nothing: exact times
  FixedSignals signals;
  SimulatedCard card{clock, signals};
};

TEST_F(CardTest, ControlByteSelectsInputAndOutputsAndConverts) {
  struct Case {
    std::uint8_t control;
    int input;
    int outputs;
  };
  for (Case c : {Case{0x37, 7, 0x30}, Case{0x00, 0, 0x00}, Case{0x13, 3, 0x10}, Case{0x25, 5, 0x20},
                 Case{0x08, 8, 0x00}, Case{0x38, 8, 0x30}}) {
    SCOPED_TRACE(c.control);
    card.outb(base, c.control);
    EXPECT_EQ(card.selected_input(), c.input);
    EXPECT_EQ(card.output_bits(), c.outputs);
    EXPECT_FALSE(ready());
    clock.advance_us(19);
    EXPECT_FALSE(ready());
    clock.advance_us(1);
    EXPECT_TRUE(ready());
    EXPECT_EQ(result(), 0x100 * c.input + 0x10 + c.input);
  }
}

TEST_F(CardTest, ResultIsLatchedUntilTheNextConversionEnds) {
  card.outb(base, 2);
  clock.advance_us(20);
  EXPECT_EQ(result(), 0x212);
  signals.set_count(2, 4095);
  EXPECT_EQ(result(), 0x212);  // latched
  card.outb(base, 2);
  EXPECT_FALSE(ready());
  EXPECT_EQ(result(), 0x212);  // the old result until the new one is latched
  clock.advance_us(20);
  EXPECT_EQ(result(), 4095);
  // Out-of-range signals are clipped to 12 bits.
  signals.set_count(2, 5000);
  card.outb(base, 2);
  clock.advance_us(20);
  EXPECT_EQ(result(), 4095);
  EXPECT_TRUE(ready());
}

TEST_F(CardTest, WordAccesses) {
  // A word write lands as the control byte; its high byte in base+1 is ignored.
  card.outw(base, 0x0037);
  EXPECT_EQ(card.selected_input(), 7);
  EXPECT_EQ(card.output_bits(), 0x30);
  clock.advance_us(20);
  signals.set_digital_inputs(5);
  // base+0 and base+1 in one read; base+1 and base+2, which reads 0xFF.
  EXPECT_EQ(card.inw(base), 0xB717);  // status: inputs 101, ready, result bits 8-11 = 7
  EXPECT_EQ(card.inw(base + 1), 0xFFB7);
  // A write to base+1 alone starts nothing.
  card.outb(base + 1, 0x05);
  EXPECT_TRUE(ready());
  EXPECT_EQ(card.selected_input(), 7);
}

TEST_F(CardTest, DigitalInputsAndIdlePorts) {
  for (int bits = 0; bits < 8; ++bits) {
    signals.set_digital_inputs(bits);
    EXPECT_EQ(card.inb(base + 1) & 0xE0, bits << 5);
  }
  EXPECT_EQ(card.inb(base + 2), 0xFF);
  EXPECT_EQ(card.inb(base + 3), 0xFF);
  EXPECT_EQ(card.inb(0x378), 0xFF);
  card.outb(0x378, 0x01);  // another card's port: ignored
  EXPECT_EQ(card.output_bits(), 0x30);
}

TEST_F(CardTest, StuckConverterNeverGetsReady) {
  card.set_stuck(true);
  card.outb(base, 1);
  clock.advance_us(10'000'000);
  EXPECT_FALSE(ready());
  EXPECT_EQ(card.selected_input(), 1);  // the outputs and the multiplexer still work
}

TEST(TraceTest, LinesAndTimesSinceStart) {
  VirtualClock clock{0};
  clock.advance_us(5000);
  FixedSignals signals;
  signals.set_count(7, 0xABC);
  SimulatedCard card(clock, signals);
  std::vector<std::string> lines;
  TracedPortBus traced(card, clock, [&](const PortAccess& a) { lines.push_back(trace_line(a)); });
  traced.outb(base, 0x37);
  clock.advance_us(20314);
  traced.outw(base, 0x0037);
  clock.advance_us(100);
  traced.inb(base + 1);
  traced.inw(base + 1);
  traced.inb(base + 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"0 outb 0x100 0x37", "20314 outw 0x100 0x0037", "20414 inb 0x101 0x1a",
                                             "20414 inw 0x101 0xff1a", "20414 inb 0x102 0xff"}));
}

}  // namespace
}  // namespace adc8::sim
