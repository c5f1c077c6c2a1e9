// adc8log's --web-config: any text gives either a configuration whose TLS
// has its certificate and key and whose logins are bcrypt hashes, or one
// line of error (more only where the text itself holds a line end).
#include <string>

#include "fuzz/fuzz_pc.h"
#include "tools/adc8log/web_config.h"

using adc8::fuzz::check;
using namespace adc8::recorder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(adc8::fuzz::text_of(data, size));
  // Files named "missing..." are not there; every other file holds its name.
  const auto read = [](const std::string& path) -> std::string {
    if (path.find("missing") != std::string::npos) throw std::runtime_error("No such file or directory");
    return "PEM " + path;
  };
  WebConfig config;
  try {
    config = parse_web_config(text, "/etc/adc8log", read);
  } catch (const WebConfigError& error) {
    const std::string message = error.what();
    check(!message.empty(), "an empty error");
    check(text.find_first_of("\n\r") != std::string::npos || message.find('\n') == std::string::npos,
          "an error of more than one line", message);
    return 0;
  }
  if (config.tls) {
    check(!config.tls->cert_file.empty() && !config.tls->key_file.empty(), "TLS without certificate or key");
    check(config.tls->certificate_pem == "PEM " + config.tls->cert_file, "a certificate not read from its file");
    check(config.tls->client_ca_file.empty() || config.tls->client_auth != ClientAuth::none,
          "client CAs without a client_auth_type");
  }
  for (const auto& [user, hash] : config.basic_auth) {
    check(!user.empty() && user.find(':') == std::string::npos, "a user name that cannot be sent", user);
    check(hash.size() == 60 && hash.rfind("$2", 0) == 0, "a login that is no bcrypt hash", hash);
  }
  return 0;
}
