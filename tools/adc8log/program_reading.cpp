#include "tools/adc8log/program_reading.h"

#include <cmath>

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
  HeadlessPc(PortBus& ports, Clock& clock, DataFiles& files)
      : files(files), pc{screen, keyboard, clock, ports, this->files} {}
  // The recorder only reads: it holds no file.
  ReaderFiles files;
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

// rtdtemp and voltdio: the calibration record of their frame; a file that
// is missing is an error here, where the programs run uncalibrated.
template <typename Program>
class FrameReading final : public ProgramReading {
 public:
  FrameReading(PortBus& ports, Clock& clock, DataFiles& files, const char* file_name)
      : headless_(ports, clock, files), program_(headless_.pc), file_name_(file_name) {}

  std::string load() override {
    const LoadResult file = headless_.pc.files.load(file_name_);
    if (std::string failure = load_failure(file, file_name_); !failure.empty()) return failure;
    std::string why = program_.decode_datefile(file.bytes);
    return why.empty() ? "" : file_name_ + ": " + why;
  }

  std::vector<ChannelReading> read(const std::vector<int>& channels) override {
    return readings_of(channels, [&](int channel, ChannelReading& reading) {
      const float raw = program_.read_board(static_cast<std::uint8_t>(channel));
      if (std::isnan(raw)) return;
      reading.counts = raw;
      reading.value = finite(value_of(channel, raw));
    });
  }

 private:
  double value_of(int channel, float raw) const;

  HeadlessPc headless_;
  Program program_;
  std::string file_name_;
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
  if (options.program == "rtdtemp" || options.program == "tcmeter") quantity.unit = "celsius";
  else if (options.program == "mvmeter") quantity.unit = "millivolts";
  else quantity.unit = "volts";
  return quantity;
}

std::unique_ptr<ProgramReading> make_program_reading(const Options& options, PortBus& ports, Clock& clock,
                                                     DataFiles& files) {
  if (options.program == "rtdtemp")
    return std::make_unique<FrameReading<rtdtemp::Rtdtemp>>(ports, clock, files,
                                                            rtdtemp::texts::program_texts.file_name);
  if (options.program == "voltdio")
    return std::make_unique<FrameReading<voltdio::Voltdio>>(ports, clock, files,
                                                            voltdio::texts::program_texts.file_name);
  if (options.program == "tcmeter") return std::make_unique<TcmeterReading>(ports, clock, files, options);
  if (options.program == "voltmtr") return std::make_unique<VoltmtrReading>(ports, clock, files);
  if (options.program == "mvmeter") return std::make_unique<MvmeterReading>(ports, clock, files);
  return nullptr;
}

}  // namespace adc8::recorder
