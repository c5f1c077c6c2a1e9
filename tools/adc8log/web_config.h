// adc8log's --web-config: TLS and basic-auth logins for the HTTP server, in
// the YAML form Prometheus exporters read (`promtool check web-config`).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace adc8::recorder {

// A file that cannot be used; what() is one line naming the key.
class WebConfigError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Which client certificates a TLS peer must show (client_auth_type).
enum class ClientAuth {
  none,                // NoClientCert
  request,             // RequestClientCert: asked for, not checked
  require_any,         // RequireAnyClientCert: one must be shown, not checked
  verify_if_given,     // VerifyClientCertIfGiven
  require_and_verify,  // RequireAndVerifyClientCert
};

enum class TlsVersion { tls10, tls11, tls12, tls13 };

struct TlsServerConfig {
  std::string cert_file;        // as written, resolved against the file's folder
  std::string key_file;
  std::string client_ca_file;   // empty: none
  ClientAuth client_auth = ClientAuth::none;
  TlsVersion min_version = TlsVersion::tls12;
  // The files' contents (PEM), read with the configuration.
  std::string certificate_pem;
  std::string key_pem;
  std::string client_ca_pem;
  friend bool operator==(const TlsServerConfig&, const TlsServerConfig&) = default;
};

struct WebConfig {
  std::optional<TlsServerConfig> tls;             // none: plain HTTP
  std::map<std::string, std::string> basic_auth;  // user -> bcrypt hash; empty: no login
  friend bool operator==(const WebConfig&, const WebConfig&) = default;
};

// Reads a file the configuration names; throws std::runtime_error with the reason.
using ConfigFileReader = std::function<std::string(const std::string& path)>;

// The configuration in `text`; relative file names are taken in `folder`.
// Throws WebConfigError ("tls_server_config.key_file: ...").
WebConfig parse_web_config(const std::string& text, const std::string& folder, const ConfigFileReader& read);

// The file at `path`, read with the files it names.
WebConfig load_web_config(const std::string& path);

}  // namespace adc8::recorder
