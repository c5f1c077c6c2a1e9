#include "tools/adc8log/recorder.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <utility>

#include "platform/program_usage.h"
#include "tools/adc8log/file_output.h"
#include "tools/adc8log/http_server.h"
#include "tools/adc8log/metrics_output.h"
#include "tools/adc8log/modbus_output.h"
#include "tools/adc8log/mqtt_output.h"
#include "tools/adc8log/page_output.h"
#include "tools/adc8log/program_reading.h"

namespace adc8::recorder {

namespace {

// A signal handler may interrupt any instruction, so it does no more than store into this type,
// which the language allows there.
volatile std::sig_atomic_t stop_signal = 0;

void note_stop(int signal_number) { stop_signal = signal_number; }

constexpr int stop_signal_numbers[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previous_actions[std::size(stop_signal_numbers)];
struct sigaction previous_pipe_action;

}  // namespace

StopSignals::StopSignals() {
  stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait that a signal interrupts comes back at once.
  for (std::size_t i = 0; i < std::size(stop_signal_numbers); ++i)
    sigaction(stop_signal_numbers[i], &action, &previous_actions[i]);
  // A reader that went away is a failed write (EPIPE), said in one line,
  // not a death by SIGPIPE.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_pipe_action);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(stop_signal_numbers); ++i)
    sigaction(stop_signal_numbers[i], &previous_actions[i], nullptr);
  sigaction(SIGPIPE, &previous_pipe_action, nullptr);
}

bool StopSignals::requested() { return stop_signal != 0; }

std::vector<std::unique_ptr<SweepOutput>> make_outputs(const Options& options, const RecordedQuantity& quantity,
                                                       Environment& environment, StatusLine& status,
                                                       DigitalOutputs* digital_outputs) {
  std::vector<std::unique_ptr<SweepOutput>> outputs;
  // The network outputs first: one that cannot start leaves no file behind.
  try {
    // One HTTP server for every output that answers over it; it starts once
    // they have all added their routes.
    std::shared_ptr<HttpServer> server;
    if (options.listen) server = std::make_shared<HttpServer>(*options.listen, options.web_config);
    const MqttOutput* mqtt_output = nullptr;  // the page shows whether it is connected
    if (server) outputs.push_back(std::make_unique<MetricsOutput>(server, quantity));
    if (options.mqtt) {
      MqttSettings settings{*options.mqtt, options.topic.empty() ? default_topic_prefix() : options.topic,
                            options.mqtt_user, "", options.mqtt_cafile};
      settings.outputs = digital_outputs;
      if (!options.mqtt_password_file.empty()) settings.password = read_password_file(options.mqtt_password_file);
      settings.hurry = environment.ticks.stop_requested;
      auto mqtt = std::make_unique<MqttOutput>(std::move(settings), quantity,
                                               [&status](const std::string& line) { status.say(line); });
      mqtt_output = mqtt.get();
      outputs.push_back(std::move(mqtt));
    }
    if (options.modbus) {
      ModbusSettings settings{.listen = *options.modbus, .allow = options.modbus_allow, .unit = options.modbus_unit,
                              .outputs = digital_outputs,
                              .listeners = std::exchange(environment.modbus_listeners, {})};  // the server's now
      outputs.push_back(std::make_unique<ModbusOutput>(std::move(settings), quantity));
    }
    if (server) {
      RecorderState state;
      state.card = "adc8log, pid " + std::to_string(getpid());
      if (const MqttOutput* mqtt = mqtt_output) {
        state.mqtt = [mqtt] {
          if (mqtt->connected()) return std::string("connected");
          const std::string why = mqtt->status();
          return why.empty() ? std::string("not connected") : "not connected (" + why + ")";
        };
      }
      outputs.push_back(
          std::make_unique<PageOutput>(server, options, quantity, std::move(state), digital_outputs, environment.err));
    }
    if (server) server->start();
  } catch (const std::runtime_error& failure) {  // the endpoint's or the broker's settings
    throw OutputFailed(failure.what());
  }
  // The file gets each sweep first.
  if (wants_file_output(options))
    outputs.insert(outputs.begin(), std::make_unique<FileOutput>(options, quantity, environment.file_calls,
                                                                 environment.standard_output,
                                                                 environment.ticks.stop_requested,
                                                                 environment.ticks.wall_now()));
  return outputs;
}

namespace {

// The outputs' states on the status line ("out HIGH LOW").
class OutputsStatus final : public SweepOutput {
 public:
  explicit OutputsStatus(const DigitalOutputs& outputs) : outputs_(outputs) {}
  void write(const Sweep&) override {}
  std::string status() const override {
    const auto states = outputs_.states();
    return std::string("out ") + output_state_text(states[0]) + " " + output_state_text(states[1]);
  }

 private:
  const DigitalOutputs& outputs_;
};

// The safe state of --outputs-at-exit sent to the card on every end the
// recorder sees: a clean one, a failed write or any failure thrown out of the
// recording.
class OutputsAtExit {
 public:
  OutputsAtExit(const Options& options, DigitalOutputs& outputs, ProgramReading& reading)
      : states_(options.outputs_at_exit), outputs_(outputs), reading_(reading) {}
  ~OutputsAtExit() {
    if (!has_state(states_)) return;
    outputs_.set(states_, "--outputs-at-exit");
    try {
      reading_.send_outputs(outputs_.bits_for_card());
    } catch (...) {  // a card that is gone takes no state any more
    }
  }
  OutputsAtExit(const OutputsAtExit&) = delete;
  OutputsAtExit& operator=(const OutputsAtExit&) = delete;

 private:
  OutputStates states_;
  DigitalOutputs& outputs_;
  ProgramReading& reading_;
};

}  // namespace

int record(const Options& options, Environment& environment) {
  StatusLine status(options.quiet ? nullptr : environment.status_terminal, environment.status_columns,
                    environment.err);
  // Each switch is said through the status line, as every other message.
  DigitalOutputs digital_outputs(drives_outputs(options.program), options.control,
                                 [&status](const std::string& line) { status.say(line); });
  std::unique_ptr<ProgramReading> reading = make_program_reading(options, environment.ports, environment.ticks.clock,
                                                                 environment.files, &digital_outputs);
  if (std::string failure = reading->load(); !failure.empty()) {
    std::fprintf(environment.err, "adc8log: %s\n", failure.c_str());
    return 1;
  }
  const RecordedQuantity quantity = recorded_quantity(options);
  // The start's states go to the card with the first channel selection, as
  // the programs write nothing before their first reading.
  digital_outputs.set(options.outputs, "--outputs");
  OutputsAtExit at_exit(options, digital_outputs, *reading);
  try {
    std::vector<std::unique_ptr<SweepOutput>> outputs =
        make_outputs(options, quantity, environment, status, &digital_outputs);
    // Where the outputs are set or switched, their states are on the line.
    if (options.control || has_state(options.outputs) || has_state(options.outputs_at_exit))
      outputs.push_back(std::make_unique<OutputsStatus>(digital_outputs));
    std::vector<SweepOutput*> destinations;
    for (const auto& output : outputs) destinations.push_back(output.get());
    run_sampling_loop(options, *reading, environment.ticks, destinations, status);
    status.clear();
    for (SweepOutput* output : destinations) output->finish();
  } catch (const OutputFailed& failure) {
    status.say(std::string("adc8log: ") + failure.what());
    return 1;
  }
  status.clear();
  return 0;
}

int run_adc8log(const std::vector<std::string>& args, const CardAccess& card, std::FILE* out, std::FILE* err) {
  const ParsedOptions parsed = parse_options(args);
  if (!parsed.error.empty()) {
    std::fprintf(err, "%s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.help || parsed.version) return print_answer("adc8log", parsed.help ? help_text() : version_text(), out, err);
  // The Modbus port is bound before the card is opened: the capabilities
  // the card's ports need are given up right after, CAP_NET_BIND_SERVICE for
  // a port below 1024 with them.
  std::vector<int> modbus_listeners;
  if (parsed.options.modbus) {
    try {
      modbus_listeners = adc8::recorder::modbus_listeners(*parsed.options.modbus);
    } catch (const std::runtime_error& failure) {
      std::fprintf(err, "adc8log: %s\n", failure.what());
      return 1;
    }
  }
  const int status = card([&](PortBus& ports, Clock& clock) {
    StopSignals signals;
    DirectoryFiles files(std::filesystem::path("."));
    Environment environment{
        .ports = ports,
        .files = files,
        .file_calls = system_file_calls(),
        .ticks = {clock, [] { return std::chrono::system_clock::now(); }, StopSignals::requested},
        .standard_output = fileno(out),
        .err = err,
    };
    if (isatty(fileno(err))) {
      environment.status_terminal = err;
      winsize size{};
      if (ioctl(fileno(err), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) environment.status_columns = size.ws_col;
    }
    environment.modbus_listeners = std::exchange(modbus_listeners, {});
    const int recorded = record(parsed.options, environment);
    for (int listener : environment.modbus_listeners) close(listener);  // not taken over
    return recorded;
  });
  for (int listener : modbus_listeners) close(listener);  // the card was never had
  return status;
}

}  // namespace adc8::recorder
