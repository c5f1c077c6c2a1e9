/*
 * Counts the conversions a program reads from the card and writes them as one text line per
 * stretch. Each port access goes to the card first; then a write to the base port marks a start,
 * and a status byte with the ready bit marks an end. Both feed stretch_ and first_start_us_, which
 * take_stretch hands over and empties. StatsFile::end_stretch turns what it gets into a line, and
 * finish comes last, because it closes the file.
 */
#include "launchers/cardsim/conversion_count.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "card/registers.h"
#include "launchers/cardsim/trace_file.h"

namespace adc8::sim {

ConversionCounter::ConversionCounter(PortBus& card, Clock& clock, std::uint16_t base)
    : card_(card), clock_(clock), base_(base), start_us_(clock.now_us()) {}

void ConversionCounter::started() {
  converting_ = true;
  if (!first_start_us_) first_start_us_ = since_start_us();
}

void ConversionCounter::saw_status(std::uint8_t status) {
  // The ready bit of a later poll finds converting_ already false, so a conversion polled ten
  // times after it is ready counts once.
  if (!converting_ || !(status & card::ready_bit)) return;
  converting_ = false;
  ++stretch_.conversions;
  stretch_.last_ready_us = since_start_us();
  // A conversion that began before the last wait for a key counts from its
  // end.
  if (!first_start_us_) first_start_us_ = stretch_.last_ready_us;
}

std::uint8_t ConversionCounter::inb(std::uint16_t port) {
  const std::uint8_t value = card_.inb(port);
  if (port == base_ + card::status_port) saw_status(value);
  return value;
}

std::uint16_t ConversionCounter::inw(std::uint16_t port) {
  const std::uint16_t value = card_.inw(port);
  // A word from the base port holds the status byte as its high byte.
  if (port == base_) saw_status(static_cast<std::uint8_t>(value >> 8));
  return value;
}

void ConversionCounter::outb(std::uint16_t port, std::uint8_t value) {
  card_.outb(port, value);
  if (port == base_) started();
}

void ConversionCounter::outw(std::uint16_t port, std::uint16_t value) {
  card_.outw(port, value);
  if (port == base_) started();
}

std::optional<ConversionStretch> ConversionCounter::take_stretch() {
  if (stretch_.conversions == 0) return std::nullopt;
  ConversionStretch taken = stretch_;
  taken.first_start_us = first_start_us_.value_or(taken.last_ready_us);
  // converting_ stays as it is, so a conversion still running is counted in the next stretch, when
  // its ready bit is seen.
  stretch_ = {};
  first_start_us_.reset();
  return taken;
}

std::unique_ptr<StatsFile> StatsFile::create(const std::string& path, std::uint64_t conversion_us,
                                             std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    error = "cannot write stats file '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<StatsFile>(new StatsFile(fd, path, conversion_us));
}

StatsFile::~StatsFile() {
  if (fd_ >= 0) ::close(fd_);
}

void StatsFile::end_stretch(ConversionCounter& counter) {
  // Taken before the checks, so the counter begins a new stretch even when an earlier write failed
  // and no line is written.
  const std::optional<ConversionStretch> stretch = counter.take_stretch();
  if (!stretch || write_error_ != 0 || fd_ < 0) return;
  const std::string line = "conversions " + std::to_string(stretch->conversions) + " first-start-us " +
                           std::to_string(stretch->first_start_us) + " last-ready-us " +
                           std::to_string(stretch->last_ready_us) + " conversion-us " +
                           std::to_string(conversion_us_) + "\n";
  write_error_ = write_all(fd_, line);
}

std::string StatsFile::finish(ConversionCounter& counter) {
  end_stretch(counter);
  // close can be the first to report a failed write, but an earlier error is kept. fd_ then
  // becomes -1, so the destructor does not close the descriptor again.
  if (fd_ >= 0 && ::close(fd_) != 0 && write_error_ == 0) write_error_ = errno;
  fd_ = -1;
  if (write_error_ == 0) return "";
  return "writing stats file '" + path_ + "' failed: " + std::strerror(write_error_);
}

}  // namespace adc8::sim
