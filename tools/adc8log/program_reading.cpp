#include "tools/adc8log/program_reading.h"

#include <cmath>

#include "card/registers.h"
#include "mvmeter/mvmeter.h"
#include "platform/pc.h"
#include "platform/program_failure.h"
#include "rtdtemp/rtdtemp.h"
#include "rtdtemp/texts.h"
#include "tcmeter/tcmeter.h"
#include "voltdio/texts.h"
#include "voltdio/voltdio.h"
#include "voltmtr/voltmtr.h"

namespace adc8::recorder {

namespace {

// The keyboard of a program that nobody watches: no key ever comes.
class NoKeyboard final : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  bool key_waiting_idle(int) override { return false; }
  int read_key() override { throw SessionEnded(); }
  bool closing() const override { return false; }
  void set_text_entry(bool) override {}
};

// A program's Pc without a terminal: its screen is drawn into memory only.
struct HeadlessPc {
  HeadlessPc(PortBus& ports, Clock& clock, DataFiles& files) : pc{screen, keyboard, clock, ports, files} {}
  TextScreen screen;
  NoKeyboard keyboard;
  Pc pc;
};

std::optional<float> finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const auto single = static_cast<float>(value);
  if (!std::isfinite(single)) return std::nullopt;
  return single;
}

// "FILE: WHAT" of a data file that was not loaded, or "" when it was.
std::string load_failure(const LoadResult& file, const std::string& name) {
  const std::string why = load_failure_reason(file, name);
  return why.empty() ? "" : name + ": " + why;
}

// "FILE: WHAT" of a program's failure; the number is the program's own.
std::string failure_text(const ProgramFailure& failure) {
  return failure.file.empty() ? failure.what_failed : failure.file + ": " + failure.what_failed;
}

// One reading per channel, in their order; `read_channel` fills in what the
// program got from the channel, leaving a reading it could not take empty.
template <typename ReadChannel>
std::vector<ChannelReading> readings_of(const std::vector<int>& channels, ReadChannel read_channel) {
  std::vector<ChannelReading> readings;
  for (int channel : channels) {
    ChannelReading reading;
    reading.channel = channel;
    read_channel(channel, reading);
    readings.push_back(reading);
  }
  return readings;
}

// The card's bus as a program reads it, noting the last status byte read
// (the digital inputs ride on it) and the last control byte written (the
// output bits go with it), without an access of its own.
class WatchedPorts final : public PortBus {
 public:
  explicit WatchedPorts(PortBus& inner) : inner_(inner) {}

  std::uint8_t inb(std::uint16_t port) override {
    const std::uint8_t value = inner_.inb(port);
    if (port == status) last_status = value;
    return value;
  }
  std::uint16_t inw(std::uint16_t port) override {
    const std::uint16_t value = inner_.inw(port);
    if (port == status) last_status = static_cast<std::uint8_t>(value & 0xFF);
    if (port == control) last_status = static_cast<std::uint8_t>(value >> 8);
    return value;
  }
  void outb(std::uint16_t port, std::uint8_t value) override {
    inner_.outb(port, value);
    if (port == control) last_control = value;
  }
  void outw(std::uint16_t port, std::uint16_t value) override {
    inner_.outw(port, value);
    if (port == control) last_control = static_cast<std::uint8_t>(value & 0xFF);
  }

  static constexpr std::uint16_t control = card::base_address + card::control_port;
  static constexpr std::uint16_t status = card::base_address + card::status_port;
  std::optional<std::uint8_t> last_status;
  std::optional<std::uint8_t> last_control;

 private:
  PortBus& inner_;
};

// A program's reading on the watched bus: the digital states of each sweep
// from what the program itself read and wrote.
class DigitalStates final : public ProgramReading {
 public:
  template <typename Make>
  DigitalStates(PortBus& ports, std::uint8_t initial_bits, Make make)
      : ports_(ports), initial_bits_(initial_bits), inner_(make(ports_)) {}

  std::string load() override { return inner_->load(); }

  std::vector<ChannelReading> read(const std::vector<int>& channels) override {
    ports_.last_status.reset();
    return inner_->read(channels);
  }

  void add_digital_states(Sweep& sweep) const override {
    if (ports_.last_status) sweep.digital_inputs = static_cast<std::uint8_t>(*ports_.last_status >> 5);
    const std::uint8_t bits = ports_.last_control.value_or(initial_bits_);
    sweep.digital_outputs = {(bits & card::output_1_bit) == 0, (bits & card::output_2_bit) == 0};
  }

  void send_outputs(std::uint8_t bits) override { inner_->send_outputs(bits); }

 private:
  WatchedPorts ports_;
  std::uint8_t initial_bits_;
  std::unique_ptr<ProgramReading> inner_;
};

// rtdtemp and voltdio: the calibration record of their frame; a file that
// is missing is an error here, where the programs run uncalibrated.
template <typename Program>
class FrameReading final : public ProgramReading {
 public:
  FrameReading(PortBus& ports, Clock& clock, DataFiles& files, const char* file_name, DigitalOutputs* outputs)
      : headless_(ports, clock, files), program_(headless_.pc), file_name_(file_name), outputs_(outputs) {}

  std::string load() override {
    const LoadResult file = headless_.pc.files.load(file_name_);
    if (std::string failure = load_failure(file, file_name_); !failure.empty()) return failure;
    std::string why = program_.decode_datefile(file.bytes);
    return why.empty() ? "" : file_name_ + ": " + why;
  }

  std::vector<ChannelReading> read(const std::vector<int>& channels) override {
    return readings_of(channels, [&](int channel, ChannelReading& reading) {
      // A switch asked for since the last selection goes with this one.
      if (outputs_) program_.output = outputs_->bits_for_card();
      last_channel_ = channel;
      const float raw = program_.read_board(static_cast<std::uint8_t>(channel));
      if (std::isnan(raw)) return;
      reading.counts = raw;
      reading.value = finite(value_of(channel, raw));
    });
  }

  void send_outputs(std::uint8_t bits) override {
    // As the outputs screen switches them: the bits with a channel number.
    program_.output = bits;
    headless_.pc.ports.outb(program_.address, static_cast<std::uint8_t>(last_channel_ | bits));
  }

 private:
  double value_of(int channel, float raw) const;

  HeadlessPc headless_;
  Program program_;
  std::string file_name_;
  DigitalOutputs* outputs_;
  int last_channel_ = 0;
};

template <>
double FrameReading<rtdtemp::Rtdtemp>::value_of(int channel, float raw) const {
  return program_.temperature(channel, raw);
}
template <>
double FrameReading<voltdio::Voltdio>::value_of(int channel, float raw) const {
  return program_.volts(channel, raw);
}

// tcmeter and voltmtr load through the console's data file, whose failure
// report names the file and the reason.
template <typename Load>
std::string console_load(const Load& load) {
  try {
    load();
    return "";
  } catch (const ProgramFailure& failure) {
    return failure_text(failure);
  }
}

class TcmeterReading final : public ProgramReading {
 public:
  TcmeterReading(PortBus& ports, Clock& clock, DataFiles& files, const Options& options)
      : headless_(ports, clock, files), program_(headless_.pc), channels_(options.channels) {
    program_.init_coefficients();
    program_.ref_junction_on = options.compensation ? 1 : 0;
  }

  std::string load() override {
    return console_load([&] {
      program_.load_calibration();
      // A type code the program does not know ends its display: it is a
      // broken file before the first row here.
      for (int channel : channels_) program_.thermo_temperature(channel);
    });
  }

  std::vector<ChannelReading> read(const std::vector<int>& channels) override {
    // As on the display: the junction once per pass over the channels.
    const bool junction_read = program_.read_ref_temp();
    return readings_of(channels, [&](int channel, ChannelReading& reading) {
      if (!program_.read_channel(channel)) return;
      const auto c = static_cast<std::size_t>(channel);
      reading.counts = program_.raw_count[c];
      program_.compute_thermo_mv(channel);
      reading.thermovoltage_millivolts = finite(program_.thermo_mv[c]);
      // Without the junction's temperature the compensation needs, no value.
      if (program_.ref_junction_on != 1 || junction_read)
        reading.value = finite(program_.compensated_temperature(channel));
    });
  }

 private:
  HeadlessPc headless_;
  tcmeter::Tcmeter program_;
  std::vector<int> channels_;
};

class VoltmtrReading final : public ProgramReading {
 public:
  VoltmtrReading(PortBus& ports, Clock& clock, DataFiles& files)
      : headless_(ports, clock, files), program_(headless_.pc) {}

  std::string load() override { return console_load([&] { program_.load_calibration(); }); }

  std::vector<ChannelReading> read(const std::vector<int>& channels) override {
    return readings_of(channels, [&](int channel, ChannelReading& reading) {
      if (!program_.read_channel(channel)) return;
      reading.counts = program_.raw_count[channel];
      reading.value = finite(program_.volts(channel));
    });
  }

 private:
  HeadlessPc headless_;
  voltmtr::Voltmtr program_;
};

class MvmeterReading final : public ProgramReading {
 public:
  MvmeterReading(PortBus& ports, Clock& clock, DataFiles& files)
      : headless_(ports, clock, files), program_(headless_.pc) {}

  std::string load() override {
    const std::string name = mvmeter::Mvmeter::file_name;
    // The recorder only reads: a read-only file serves it as well.
    const LoadResult file = headless_.pc.files.load(name, mvmeter::Mvmeter::file_size);
    if (std::string failure = load_failure(file, name); !failure.empty()) return failure;
    try {
      program_.take_calibration(file.bytes);
    } catch (const ProgramFailure& failure) {
      return failure_text(failure);
    }
    return "";
  }

  std::vector<ChannelReading> read(const std::vector<int>& channels) override {
    return readings_of(channels, [&](int channel, ChannelReading& reading) {
      const double count = program_.read_channel(mvmeter::base, channel);
      if (std::isnan(count)) return;
      reading.counts = static_cast<float>(count);
      reading.value = finite(mvmeter::millivolts(program_.gain[channel], program_.offset[channel], count));
    });
  }

 private:
  HeadlessPc headless_;
  mvmeter::Mvmeter program_;
};

}  // namespace

RecordedQuantity recorded_quantity(const Options& options) {
  RecordedQuantity quantity;
  quantity.program = options.program;
  quantity.thermovoltages = options.thermovoltages;
  quantity.digital_inputs = options.digital_inputs;
  if (options.program == "rtdtemp" || options.program == "tcmeter") quantity.unit = "celsius";
  else if (options.program == "mvmeter") quantity.unit = "millivolts";
  else quantity.unit = "volts";
  return quantity;
}

bool drives_outputs(const std::string& program) { return program == "rtdtemp" || program == "voltdio"; }

std::unique_ptr<ProgramReading> make_program_reading(const Options& options, PortBus& ports, Clock& clock,
                                                     DataFiles& files, DigitalOutputs* outputs) {
  const std::uint8_t initial_bits =
      drives_outputs(options.program) ? card::output_1_bit | card::output_2_bit : std::uint8_t{0};
  return std::make_unique<DigitalStates>(
      ports, initial_bits, [&](PortBus& watched) -> std::unique_ptr<ProgramReading> {
        if (options.program == "rtdtemp")
          return std::make_unique<FrameReading<rtdtemp::Rtdtemp>>(watched, clock, files,
                                                                  rtdtemp::texts::program_texts.file_name, outputs);
        if (options.program == "voltdio")
          return std::make_unique<FrameReading<voltdio::Voltdio>>(watched, clock, files,
                                                                  voltdio::texts::program_texts.file_name, outputs);
        if (options.program == "tcmeter") return std::make_unique<TcmeterReading>(watched, clock, files, options);
        if (options.program == "voltmtr") return std::make_unique<VoltmtrReading>(watched, clock, files);
        return std::make_unique<MvmeterReading>(watched, clock, files);
      });
}

}  // namespace adc8::recorder
