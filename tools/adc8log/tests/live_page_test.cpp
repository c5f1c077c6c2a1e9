// The page's data: each program's display text, the latest sweep and the
// history as JSON and CSV, and the same-origin check of a switch.
#include "tools/adc8log/live_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/adc8log/page_output.h"

namespace adc8::recorder {
namespace {

using nlohmann::json;

TEST(LivePage, ValuesAreShownAsTheirProgramsDisplayThemWithTheirOwnDashes) {
  struct Case {
    const char* program;
    std::optional<float> value;
    const char* text;
  };
  const Case cases[] = {
      {"rtdtemp", 21.456f, "  21.46 "}, {"rtdtemp", std::nullopt, " ------ "},
      {"voltdio", 1.25f, "  1.25"},     {"voltdio", std::nullopt, "------"},
      {"tcmeter", 251.6f, " 252"},      {"tcmeter", std::nullopt, "----"},
      {"voltmtr", 5.04f, "  5.0"},      {"voltmtr", std::nullopt, "-----"},
      {"mvmeter", -3.25f, "-3.3"},      {"mvmeter", std::nullopt, "----"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_text(c.program, c.value), c.text) << c.program;
}

struct PageOfSweeps {
  Options options;
  std::optional<DigitalOutputs> outputs;
  std::optional<LivePage> page;

  explicit PageOfSweeps(std::vector<int> channels) {
    options.program = "voltdio";
    options.channels = std::move(channels);
    options.history = std::chrono::minutes(1);
    outputs.emplace(true, false, nullptr);
    page.emplace(options, RecordedQuantity{"voltdio", "volts"}, RecorderState{}, &*outputs, false);
  }

  void add(int second, std::vector<std::optional<float>> values, std::uint8_t inputs = 0b101) {
    Sweep sweep;
    sweep.time = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000 + second));
    for (std::size_t i = 0; i < values.size(); ++i) sweep.channels.push_back({options.channels[i], values[i], {}, {}});
    sweep.sweeps_so_far = static_cast<std::uint64_t>(second + 1);
    sweep.digital_inputs = inputs;
    page->write(sweep);
  }
};

TEST(LivePage, LatestHasEachChannelsValueAndTextTheInputsAndTheState) {
  PageOfSweeps scene({3, 0});
  EXPECT_EQ(json::parse(scene.page->latest_json())["sweeps"], 0);
  scene.add(0, {0.1f, std::nullopt});
  scene.add(2, {1.5f, std::nullopt});
  const json latest = json::parse(scene.page->latest_json());
  EXPECT_EQ(latest["channels"][0]["channel"], 3);
  EXPECT_EQ(latest["channels"][0]["value"], 1.5);
  EXPECT_EQ(latest["channels"][0]["text"], "  1.50");
  EXPECT_TRUE(latest["channels"][1]["value"].is_null());
  EXPECT_EQ(latest["channels"][1]["text"], "------");
  EXPECT_EQ(latest["digital_inputs"], json::array({true, false, true}));
  EXPECT_EQ(latest["digital_outputs"], json::array({false, false}));
  EXPECT_EQ(latest["sweeps"], 3);
  EXPECT_EQ(latest["rate"], 1.0);
  EXPECT_FALSE(latest["control"]);
}

TEST(LivePage, HistoryOfTheChannelsAskedAfterATimeAsJsonAndCsv) {
  PageOfSweeps scene({0, 5});
  scene.add(0, {0.1f, 5.0f});
  scene.add(1, {0.2f, std::nullopt});
  scene.add(2, {0.3f, 7.0f});
  const std::int64_t after_first = 1'800'000'000'000;
  const json history = json::parse(scene.page->history_json(after_first, std::vector<int>{5}));
  EXPECT_EQ(history["channels"], json::array({5}));
  ASSERT_EQ(history["points"].size(), 2u);
  EXPECT_EQ(history["points"][0], json::array({after_first + 1000, nullptr}));
  EXPECT_EQ(history["points"][1], json::parse("[1800000002000, [7.0, 7.0, 7.0]]"));

  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(scene.page->history_csv(after_first, std::nullopt),
            "time,ch0_volts,ch0_volts_min,ch0_volts_max,ch5_volts,ch5_volts_min,ch5_volts_max\n"
            "2027-01-15T08:00:01.000Z,0.2,0.2,0.2,,,\n"
            "2027-01-15T08:00:02.000Z,0.3,0.3,0.3,7,7,7\n");
  EXPECT_FALSE(scene.page->positions(std::vector<int>{4}));
}

TEST(LivePage, ASwitchIsTakenOnlyFromThePagesOwnOrigin) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    bool tls;
    bool same;
  };
  const Case cases[] = {
      {{{"Host", "plant-pc:9100"}, {"Origin", "http://plant-pc:9100"}}, false, true},
      {{{"host", "Plant-PC:9100"}, {"origin", "http://plant-pc:9100"}}, false, true},
      {{{"Host", "plant-pc:9100"}, {"Origin", "https://plant-pc:9100"}}, true, true},
      {{{"Host", "plant-pc:9100"}, {"Origin", "http://plant-pc:9100"}}, true, false},
      {{{"Host", "plant-pc:9100"}, {"Origin", "http://attacker.example"}}, false, false},
      {{{"Host", "plant-pc:9100"}, {"Origin", "null"}}, false, false},
      {{{"Host", "plant-pc:9100"}, {"Referer", "http://plant-pc:9100/"}}, false, true},
      {{{"Host", "plant-pc:9100"}, {"Referer", "http://plant-pc:91000/"}}, false, false},
      {{{"Host", "plant-pc:9100"}, {"Referer", "http://plant-pc:9100.attacker.example/"}}, false, false},
      {{{"Host", "plant-pc:9100"}}, false, false},
      {{{"Origin", "http://plant-pc:9100"}}, false, false},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = "POST";
    request.headers = c.headers;
    EXPECT_EQ(same_origin(request, c.tls), c.same) << (c.headers.size() > 1 ? c.headers[1].second : "");
  }
}

}  // namespace
}  // namespace adc8::recorder
