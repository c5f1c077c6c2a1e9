#include "sim/input_signals.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace adc8::sim {

bool parse_decimal(std::string_view text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::uint64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  if (v > max) return false;
  value = v;
  return true;
}

bool InputSettings::empty() const {
  return !digital_inputs && std::none_of(counts.begin(), counts.end(), [](const auto& c) { return c.has_value(); });
}

InputSettings InputSettings::over(const InputSettings& below) const {
  InputSettings result = below;
  for (int i = 0; i < input_count; ++i)
    if (counts[i]) result.counts[i] = counts[i];
  if (digital_inputs) result.digital_inputs = digital_inputs;
  return result;
}

namespace {

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  constexpr std::string_view blanks = " \t\r\f\v";
  std::size_t i = 0;
  while ((i = line.find_first_not_of(blanks, i)) != std::string_view::npos) {
    std::size_t end = line.find_first_of(blanks, i);
    if (end == std::string_view::npos) end = line.size();
    result.push_back(line.substr(i, end - i));
    i = end;
  }
  return result;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// One line; "" when fine.
std::string parse_line(std::string_view line, InputSettings& settings) {
  if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> w = words(line);
  if (w.empty()) return "";
  if (w.size() != 2) return quoted(line) + " is not 'N COUNT' or 'din BITS'";
  std::uint64_t value = 0;
  if (w[0] == "din") {
    if (!parse_decimal(w[1], 7, value)) return "digital inputs " + quoted(w[1]) + " are not 0-7";
    settings.digital_inputs = static_cast<int>(value);
    return "";
  }
  std::uint64_t input = 0;
  if (!parse_decimal(w[0], input_count - 1, input))
    return quoted(w[0]) + " is not an input 0-8 or 'din'";
  if (!parse_decimal(w[1], 4095, value)) return "count " + quoted(w[1]) + " is not 0-4095";
  settings.counts[input] = static_cast<int>(value);
  return "";
}

// A well-mixed 64-bit function of its argument.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Draws from the seed in turn.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(mix(seed)) {}
  double between(double low, double high) {
    state_ = mix(state_);
    return low + (high - low) * static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }

 private:
  std::uint64_t state_;
};

// The simulated front end: ohms = 60 + 0.035 * count, and a Pt100 of
// 100 ohms at 0 degrees rising 0.385 ohms per degree.
constexpr double ohms_at_zero_count = 60.0;
constexpr double ohms_per_count = 0.035;
constexpr double counts_per_degree = 0.385 / ohms_per_count;
double pt100_count(double degrees) { return (100.0 + 0.385 * degrees - ohms_at_zero_count) / ohms_per_count; }

// The reference-junction sensor: -170 degrees at count 0, 0.33 degrees per count.
double junction_count(double degrees) { return (degrees + 170.0) / 0.33; }

constexpr double channel_degrees[8] = {21.0, 23.5, 37.0, 60.0, 100.0, 150.0, 4.0, -18.0};

double wave(double amplitude, double period_s, double phase, double t_s) {
  return amplitude * std::sin(2.0 * std::numbers::pi * t_s / period_s + phase);
}

}  // namespace

std::string parse_inputs_text(std::string_view text, InputSettings& settings) {
  InputSettings parsed;
  int number = 0;
  while (!text.empty()) {
    ++number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (std::string error = parse_line(line, parsed); !error.empty())
      return "line " + std::to_string(number) + ": " + error;
  }
  settings = parsed;
  return "";
}

LivelySignals::LivelySignals(std::uint64_t seed) : seed_(seed) {
  Draw draw(seed);
  for (int i = 0; i < input_count; ++i) {
    Channel& c = channels_[i];
    if (i < 8) {
      c.centre = pt100_count(channel_degrees[i] + draw.between(-1.0, 1.0));
      c.slow = {counts_per_degree * draw.between(1.5, 4.0), draw.between(40.0, 120.0), draw.between(0, 6.3)};
      c.fast = {counts_per_degree * draw.between(0.1, 0.4), draw.between(6.0, 15.0), draw.between(0, 6.3)};
      c.noise = 2;
    } else {
      // About a degree either way around 22 degrees, over minutes.
      c.centre = junction_count(22.0 + draw.between(-1.0, 1.0));
      c.slow = {draw.between(2.0, 4.0), draw.between(240.0, 400.0), draw.between(0, 6.3)};
      c.fast = {draw.between(0.2, 0.6), draw.between(20.0, 40.0), draw.between(0, 6.3)};
      c.noise = 1;
    }
  }
  for (auto& slot : digital_slot_us_) slot = static_cast<std::uint64_t>(draw.between(2.5, 8.0) * 1e6);
}

int LivelySignals::count(int input, std::uint64_t now_us) {
  const Channel& c = channels_.at(static_cast<std::size_t>(input));
  double t_s = static_cast<double>(now_us) / 1e6;
  double value = c.centre + wave(c.slow.amplitude, c.slow.period_s, c.slow.phase, t_s) +
                 wave(c.fast.amplitude, c.fast.period_s, c.fast.phase, t_s);
  std::uint64_t h = mix(seed_ ^ mix(now_us * 16 + static_cast<std::uint64_t>(input)));
  int noise = static_cast<int>(h % static_cast<std::uint64_t>(2 * c.noise + 1)) - c.noise;
  return std::clamp(static_cast<int>(std::lround(value)) + noise, 0, 4095);
}

int LivelySignals::digital_inputs(std::uint64_t now_us) {
  // Each input holds a level for a time slot of its own length and draws
  // a new one for the next slot: on average it changes every other slot.
  int bits = 0;
  for (int bit = 0; bit < 3; ++bit) {
    std::uint64_t slot = now_us / digital_slot_us_[bit];
    if (mix(seed_ ^ mix(slot * 4 + static_cast<std::uint64_t>(bit))) & 1) bits |= 1 << bit;
  }
  return bits;
}

std::unique_ptr<FileSignals> FileSignals::open(const std::string& path, const InputSettings& base, std::string& error) {
  std::unique_ptr<FileSignals> signals(new FileSignals(path, base));
  if (!signals->reload()) {
    error = signals->last_error_;
    return nullptr;
  }
  return signals;
}

namespace {

// The whole content of the inputs file at `path`, or nothing and why.
// Only a regular file is read, and only up to the size limit: a FIFO or a
// device in its place must not hang the program, nor a huge file eat it.
// It is opened without blocking, so that opening a FIFO returns at once.
std::optional<std::string> read_inputs_file(const std::string& path, std::string& error) {
  const std::string cannot_read = "cannot read inputs file '" + path + "': ";
  const std::string too_large =
      "inputs file '" + path + "' is larger than " + std::to_string(FileSignals::max_file_bytes / 1024) + " KiB";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = cannot_read + std::strerror(errno);
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    error = cannot_read + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    error = "inputs file '" + path + "' is not a regular file";
  } else if (static_cast<std::uint64_t>(status.st_size) > FileSignals::max_file_bytes) {
    error = too_large;
  } else {
    std::string content;
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = cannot_read + std::strerror(errno);
        break;
      }
      if (n == 0) {
        text = std::move(content);
        break;
      }
      content.append(chunk, static_cast<std::size_t>(n));
      if (content.size() > FileSignals::max_file_bytes) {  // it grew while being read
        error = too_large;
        break;
      }
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

bool FileSignals::reload() {
  std::optional<std::string> content = read_inputs_file(path_, last_error_);
  if (!content) return false;
  std::string text = std::move(*content);
  if (text_ && text == *text_) {
    last_error_ = text_error_;
    return last_error_.empty();
  }
  InputSettings parsed;
  if (std::string error = parse_inputs_text(text, parsed); !error.empty()) {
    last_error_ = text_error_ = path_ + ": " + error;
  } else {
    current_ = parsed.over(base_);
    last_error_ = text_error_ = "";
  }
  text_ = std::move(text);  // parsed again only once it changes
  return last_error_.empty();
}

void FileSignals::check(std::uint64_t now_us) {
  // The file is tiny: comparing its content catches every change, even two
  // within one tick of the file system's clock.
  if (looked_ && now_us < last_look_us_ + check_interval_us) return;
  if (looked_) reload();
  looked_ = true;
  last_look_us_ = now_us;
}

int FileSignals::count(int input, std::uint64_t now_us) {
  check(now_us);
  return current_.counts.at(static_cast<std::size_t>(input)).value_or(0);
}

int FileSignals::digital_inputs(std::uint64_t now_us) {
  check(now_us);
  return current_.digital_inputs.value_or(0);
}

}  // namespace adc8::sim
