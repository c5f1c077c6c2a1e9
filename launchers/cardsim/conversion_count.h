// The count of conversions the program reads, for a figure of how fast it
// reads: how close it comes to what the conversion time allows. Cheap enough
// not to slow the program down, unlike a trace of every port access.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/port_bus.h"

namespace adc8::sim {

// Conversions read one after another, between two waits for a key.
struct ConversionStretch {
  std::uint64_t conversions = 0;
  // Microseconds since the counter was made.
  std::uint64_t first_start_us = 0;
  std::uint64_t last_ready_us = 0;
};

// Passes every access on to the card and counts the conversions whose ready
// bit the program saw: a write to the base port starts one, the first read
// of the status port with the ready bit set ends it. A conversion started
// again before it was ready counts once.
class ConversionCounter final : public PortBus {
 public:
  ConversionCounter(PortBus& card, Clock& clock, std::uint16_t base);

  std::uint8_t inb(std::uint16_t port) override;
  std::uint16_t inw(std::uint16_t port) override;
  void outb(std::uint16_t port, std::uint8_t value) override;
  void outw(std::uint16_t port, std::uint16_t value) override;

  // The conversions counted since the last call, if any.
  std::optional<ConversionStretch> take_stretch();

 private:
  void started();
  void saw_status(std::uint8_t status);
  std::uint64_t since_start_us() { return clock_.now_us() - start_us_; }

  PortBus& card_;
  Clock& clock_;
  std::uint16_t base_;
  std::uint64_t start_us_;
  bool converting_ = false;
  std::optional<std::uint64_t> first_start_us_;
  ConversionStretch stretch_;
};

// cardsim's --stats file: one line for every stretch of conversions, written
// when the program next waits for a key, and when it ends, e.g.
//   conversions 68123 first-start-us 1520332 last-ready-us 3521877 conversion-us 25
class StatsFile {
 public:
  // Creates or empties the file; nothing and `error` ("cannot write stats
  // file 'NAME': why") when it cannot be opened.
  static std::unique_ptr<StatsFile> create(const std::string& path, std::uint64_t conversion_us,
                                           std::string& error);
  ~StatsFile();
  StatsFile(const StatsFile&) = delete;
  StatsFile& operator=(const StatsFile&) = delete;

  // Writes the line of the stretch the counter holds, if any.
  void end_stretch(ConversionCounter& counter);
  // Ends the last stretch and closes the file: "" when every line reached
  // it, else why not.
  std::string finish(ConversionCounter& counter);

 private:
  StatsFile(int fd, std::string path, std::uint64_t conversion_us)
      : fd_(fd), path_(std::move(path)), conversion_us_(conversion_us) {}

  int fd_;
  std::string path_;
  std::uint64_t conversion_us_;
  int write_error_ = 0;
};

}  // namespace adc8::sim
