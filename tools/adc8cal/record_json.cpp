/*
 * Turns a calibration record into JSON and turns such JSON, perhaps edited by hand, back into the
 * bytes of a calibration file. The way out gives a number both as a value and as the text or bytes
 * it stands for, so the way in has to settle which of the two counts. It fills a blank record of
 * the kind from the JSON, builds the bytes, reads them back and compares the result with what was
 * asked for. Input that cannot be carried over exactly ends in an ImportError, and nothing is
 * written here: the caller gets the bytes.
 */
#include "tools/adc8cal/record_json.h"

#include <cmath>

#include "platform/cp437.h"
#include "tools/adc8cal/shown_text.h"
#include "rtdtemp/rtdtemp.h"
#include "voltdio/voltdio.h"

namespace adc8::adc8cal {

namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// Two lower-case digits a byte with one blank between, so the bytes 10 and 255 give "0a ff";
// from_hex takes this form back.
std::string to_hex(std::string_view bytes) {
  std::string hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) hex += ' ';
    // Without the cast a byte from 0x80 up could be negative where char is signed, and the shift
    // would give an index outside the digits.
    const auto b = static_cast<unsigned char>(bytes[i]);
    hex += hex_digits[b >> 4];
    hex += hex_digits[b & 0x0F];
  }
  return hex;
}

// Gives 0 to 15, or -1 for any other character, which from_hex tests for.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of hexadecimal digits, blanks between them allowed.
std::string from_hex(std::string_view hex, const std::string& what) {
  std::string bytes;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    // A pair must stand together: "3f" gives 3 * 16 + 15 = 63, while "3 f" and a lone last digit
    // are refused, the latter because low becomes -1 at the end of the text.
    const int high = hex_value(hex[i]);
    const int low = i + 1 < hex.size() ? hex_value(hex[i + 1]) : -1;
    if (high < 0 || low < 0) throw ImportError(what + ": \"" + shown_path(hex, 40) + "\" is not bytes in hexadecimal");
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return bytes;
}

// A value as a person would type it: the shortest decimal that the program
// holds as the same number (0.035 for the single nearest to it).
Json typed_json(Kind kind, double value) {
  // JSON has no form for infinity or NaN, so they go out as null; bytes_from_json takes null as
  // agreeing with a reading that is not finite.
  if (!std::isfinite(value)) return Json(nullptr);
  return Json(std::strtod(shown_number(kind, value).c_str(), nullptr));
}

// The reference points into `object`, which must outlive it. A member that is there but null
// counts as present.
const Json& member(const Json& object, const std::string& name, const std::string& what) {
  if (!object.is_object() || !object.contains(name)) throw ImportError(what + ": \"" + name + "\" is missing");
  return object.at(name);
}

std::string string_member(const Json& object, const std::string& name, const std::string& what) {
  const Json& value = member(object, name, what);
  if (!value.is_string()) throw ImportError(what + ": \"" + name + "\" is not a text");
  return value.get<std::string>();
}

// Only the members named are allowed: a misspelt one would be lost.
void only_members(const Json& object, std::initializer_list<std::string_view> names, const std::string& what) {
  // Names are compared exactly, so "Value" is refused where "value" is allowed. A member that is
  // absent passes here; reporting it is left to member().
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view name : names) known = known || key == name;
    if (!known) throw ImportError(what + ": unknown member \"" + shown_path(key, 40) + "\"");
  }
}

// An empty file of the kind, read by the program: its fields name those of
// every file of the kind.
Record blank_record(Kind kind) {
  // Text kinds are filled with zeros as words or lines, binary kinds with zero bytes. The result
  // of read_record is used without a test, so a blank file made here must be one that it accepts,
  // also for a kind added later.
  std::string bytes;
  switch (kind) {
    case Kind::pt100:
      for (int word = 0; word < rtdtemp::file_words; ++word) bytes += "0 ";
      break;
    case Kind::voltdio: bytes = std::string(voltdio::record_size, '\0'); break;
    case Kind::therm1:
    case Kind::voltmtr:
      for (int line = 0; line < console::channel_file_lines; ++line) bytes += "0\n";
      break;
    case Kind::mvmeter: bytes = std::string(mvmeter::file_size, '\0'); break;
  }
  return *read_record(kind, bytes).record;
}

std::string channel_what(int k) { return "channel " + std::to_string(k); }

}  // namespace

// Bytes below 0x80 pass unchanged, control characters included, which lets line ends go through as
// well. The others are looked up from the start of the upper half: byte 0x80 is entry 0.
std::string text_to_json(std::string_view cp437) {
  std::string utf8;
  for (char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) utf8 += c;
    else utf8 += utf8_encode(cp437_upper_half[b - 0x80]);
  }
  return utf8;
}

std::string text_from_json(std::string_view utf8) {
  std::string cp437;
  for (std::size_t i = 0; i < utf8.size();) {
    // The decoder moves i on past the character; the loop has no step of its own. U+FFFD is
    // refused like a character outside the code page, since it marks what could not be decoded.
    const char32_t c = detail::decode_utf8(utf8.data(), utf8.size(), i);
    const int code = c == U'\uFFFD' ? -1 : cp437_from_unicode(c);
    if (code < 0) throw ImportError("\"" + shown_path(utf8, 40) + "\" holds a character that code page 437 lacks");
    cp437 += static_cast<char>(code);
  }
  return cp437;
}

// A field gets "bytes" in a binary kind and "text" in the others, with "value" beside it only if
// it is a number. Parts of the layout that are empty are left out, and bytes_from_json reads their
// absence as empty again.
Json record_to_json(const Record& record) {
  const KindInfo& kind = info(record.kind);
  Json json;
  json["kind"] = kind.file_name;
  json["program"] = kind.program;
  Json channels = Json::array();
  for (int k = 0; k < adc8cal::channels; ++k) {
    Json channel;
    channel["channel"] = k;
    for (const Field& f : record.channels[static_cast<std::size_t>(k)]) {
      Json value;
      if (f.number) value["value"] = typed_json(record.kind, f.value);
      if (kind.binary) value["bytes"] = to_hex(f.bytes);
      else value["text"] = text_to_json(f.text);
      channel[f.name] = std::move(value);
    }
    channels.push_back(std::move(channel));
  }
  json["channels"] = std::move(channels);
  Json layout = Json::object();
  if (!record.separators.empty()) {
    layout["separators"] = Json::array();
    for (const std::string& s : record.separators) layout["separators"].push_back(text_to_json(s));
  }
  if (!record.line_ends.empty()) {
    layout["line_ends"] = Json::array();
    for (const std::string& e : record.line_ends) layout["line_ends"].push_back(text_to_json(e));
  }
  if (!record.after.empty()) layout["after"] = kind.binary ? to_hex(record.after) : text_to_json(record.after);
  if (!layout.empty()) json["layout"] = std::move(layout);
  return json;
}

// `current` is the record of the file now in place, or null if there is none; it must be of the
// same kind, as its fields are matched by position. Without it, a value that disagrees with its
// text or bytes is always an error.
std::string bytes_from_json(std::string_view json_text, Kind kind, const Record* current) {
  Json json;
  try {
    json = Json::parse(json_text);
  } catch (const Json::exception& error) {
    // The library's words without its "[json.exception...] " tag.
    std::string why = error.what();
    if (why.rfind('[', 0) == 0 && why.find("] ") != std::string::npos) why.erase(0, why.find("] ") + 2);
    throw ImportError("not JSON: " + clipped(shown_path(why, 200), 120));
  }
  const KindInfo& wanted = info(kind);
  if (!json.is_object()) throw ImportError("not a calibration file in JSON");
  // "program" is allowed because record_to_json writes it, but its content is not looked at;
  // "kind" alone decides.
  only_members(json, {"kind", "program", "channels", "layout"}, "the file");
  const std::string described = string_member(json, "kind", "the file");
  if (kind_named(described) != kind)
    throw ImportError("it describes " + shown_path(described, 40) + ", not " + wanted.file_name);

  // The blank supplies the field names and tells which are numbers. Its layout is cleared so that
  // only what the JSON gives remains. The fields' text or bytes are replaced below, but their
  // values are not, so later comparisons use the record read back.
  Record record = blank_record(kind);
  record.separators.clear();
  record.line_ends.clear();
  record.after.clear();
  const Json& channels = member(json, "channels", "the file");
  if (!channels.is_array() || channels.size() != adc8cal::channels)
    throw ImportError("\"channels\" must list the 8 channels");
  for (int k = 0; k < adc8cal::channels; ++k) {
    const Json& channel = channels[static_cast<std::size_t>(k)];
    const std::string what = channel_what(k);
    // Channels count from 0, so the third entry must say 2. A swapped or repeated channel is
    // refused instead of landing in the wrong place.
    if (!channel.is_object() || !channel.contains("channel") || channel["channel"] != k)
      throw ImportError(what + ": the channels must come in order, each with its \"channel\" number");
    for (const auto& [key, value] : channel.items()) {
      bool known = key == "channel";
      for (const Field& f : record.channels[static_cast<std::size_t>(k)]) known = known || key == f.name;
      if (!known) throw ImportError(what + ": unknown member \"" + shown_path(key, 40) + "\"");
    }
    for (Field& f : record.channels[static_cast<std::size_t>(k)]) {
      const std::string field_what = what + " " + f.name;
      const Json& value = member(channel, f.name, what);
      const char* form = wanted.binary ? "bytes" : "text";
      only_members(value, {"value", form}, field_what);
      // Only a number may come without its text or bytes. A null value alone is refused, as there
      // is no number to write.
      if (value.is_object() && !value.contains(form) && f.number) {
        // A number given as its value alone is written as the program writes it.
        const Json& given = member(value, "value", field_what);
        const std::optional<std::string> written =
            given.is_number() ? written_form(kind, f.name, given.get<double>()) : std::nullopt;
        if (!written)
          throw ImportError(field_what + ": the value " + shown_path(given.dump(), 40) + " cannot be held in " +
                            wanted.file_name);
        (wanted.binary ? f.bytes : f.text) = *written;
      } else if (wanted.binary) {
        f.bytes = from_hex(string_member(value, "bytes", field_what), field_what);
      } else {
        f.text = text_from_json(string_member(value, "text", field_what));
      }
    }
  }
  if (json.contains("layout")) {
    const Json& layout = json["layout"];
    only_members(layout, {"separators", "line_ends", "after"}, "layout");
    // A list that is not given leaves its vector empty, which the count checks below accept.
    const auto texts = [&](const char* name, std::vector<std::string>& into) {
      if (!layout.contains(name)) return;
      if (!layout[name].is_array()) throw ImportError(std::string("layout: \"") + name + "\" is not a list");
      for (const Json& text : layout[name]) {
        if (!text.is_string()) throw ImportError(std::string("layout: \"") + name + "\" holds a non-text");
        into.push_back(text_from_json(text.get<std::string>()));
      }
    };
    texts("separators", record.separators);
    texts("line_ends", record.line_ends);
    if (layout.contains("after")) {
      const std::string after = string_member(layout, "after", "layout");
      record.after = wanted.binary ? from_hex(after, "layout after") : text_from_json(after);
    }
  }
  // Either no separators or the full set: a partial list could not be matched to its places.
  if (!record.separators.empty() && record.separators.size() != 16)
    throw ImportError("layout: \"separators\" must hold 16 texts");
  if (!record.line_ends.empty() && record.line_ends.size() != console::channel_file_lines)
    throw ImportError("layout: \"line_ends\" must hold 56 texts");
  for (const auto& fields : record.channels) {
    for (const Field& f : fields) {
      // Only used for binary kinds: 4 bytes a field for voltdio, 6 otherwise. Three pairs of
      // digits in a voltdio field stop here, before record_bytes puts the fields together.
      const std::size_t size = wanted.kind == Kind::voltdio ? 4 : 6;
      if (wanted.binary && f.bytes.size() != size)
        throw ImportError(f.name + ": " + std::to_string(f.bytes.size()) + " bytes, not " + std::to_string(size));
    }
  }

  // The bytes, read back by the program: they must give every text and byte
  // the JSON holds, and each value given must be what the program reads.
  // Where a value and its text or bytes disagree, the file now there tells
  // which one was edited: the other one still stands as it is in the file.
  std::string bytes;
  // At most two passes: values may replace texts or bytes in pass 0 only, and pass 1 then checks
  // the rewritten file from the start. In pass 1 a remaining disagreement throws or is accepted,
  // so the loop ends.
  for (int pass = 0;; ++pass) {
    bytes = record_bytes(record);
    ReadResult loaded = read_record(kind, bytes);
    if (!loaded.record) throw ImportError(std::string(wanted.file_name) + " would not load: " + loaded.reason);
    const Record& back = *loaded.record;
    if (back.separators != record.separators || back.line_ends != record.line_ends || back.after != record.after)
      throw ImportError("its texts do not stand as the lines or words of a file: a text holds a blank or line end");
    bool rewritten = false;
    for (int k = 0; k < adc8cal::channels; ++k) {
      const auto c = static_cast<std::size_t>(k);
      const Json& channel = channels[c];
      for (std::size_t i = 0; i < back.channels[c].size(); ++i) {
        const Field& f = back.channels[c][i];
        Field& given_field = record.channels[c][i];
        const std::string what = channel_what(k) + " " + f.name;
        if (f.text != given_field.text)
          throw ImportError(what + ": the text holds a blank or line end where " + wanted.program + " ends it");
        // The member is sure to exist, since the loop that filled the record went through member()
        // for this name; a const Json must not be indexed by a missing one.
        const Json& value = channel[f.name];
        if (!f.number || !value.contains("value")) continue;
        const Json& given = value["value"];
        if (!given.is_null() && !given.is_number())
          throw ImportError(what + ": the value " + shown_path(given.dump(), 40) + " is not a number");
        // The given number is first brought to what the program can hold. Where that is a single,
        // 0.035 as a double would never equal the reading.
        const double held = given.is_null() ? NAN : as_held(kind, given.get<double>());
        // Finite numbers must match exactly; null, held as NAN, agrees with any reading that is
        // not finite.
        const bool agrees = std::isfinite(held) ? held == f.value : !std::isfinite(f.value);
        if (agrees) continue;
        const Field* now = current ? &current->channels[c][i] : nullptr;
        // Say the file has 0.035 as text and value. JSON with text 0.035 and value 0.04 has
        // form_as_now alone: the value was edited and the text is rewritten. With text 0.04 and
        // value 0.035 only value_as_now holds: the text was edited and stands.
        const bool form_as_now = now && now->text == f.text && now->bytes == f.bytes;
        const bool value_as_now = now && std::isfinite(held) && held == now->value;
        if (pass == 0 && form_as_now && !value_as_now) {
          const std::optional<std::string> written =
              given.is_number() ? written_form(kind, f.name, given.get<double>()) : std::nullopt;
          if (!written)
            throw ImportError(what + ": the value " + shown_path(given.dump(), 40) + " cannot be held in " +
                              wanted.file_name);
          (wanted.binary ? given_field.bytes : given_field.text) = *written;
          rewritten = true;
        } else if (value_as_now) {
          // A text edited by hand must say what the program reads from it.
          const std::optional<double> meant = wanted.binary ? std::nullopt : person_reading(f.text);
          // The edited text wins only if a person's reading of it, as the program would hold it,
          // equals what the program reads. Bytes have no such second reading and are taken as they
          // are.
          if (!wanted.binary && !(meant && as_held(kind, *meant) == f.value))
            throw ImportError(what + ": its text \"" + shown_text(f.text, 24) + "\" reads as " +
                              shown_number(kind, f.value) + " in " + wanted.program +
                              (meant ? ", not " + shown_number(kind, *meant) : std::string(", it is no number")));
        } else {
          // Reached when neither side matches the file, when there is no file to compare with, or
          // when a rewritten value still reads back differently.
          throw ImportError(what + ": its " + (wanted.binary ? "bytes" : "text \"" + shown_text(f.text, 24) + "\"") +
                            " read as " + shown_number(kind, f.value) + " in " + wanted.program + ", its value is " +
                            shown_path(given.dump(), 24));
        }
      }
    }
    // After a rewrite `bytes` is out of date, so it is built and checked again before it is
    // returned.
    if (!rewritten) break;
  }
  return bytes;
}

}  // namespace adc8::adc8cal
