/*
 * Turns the YAML text into a WebConfig, or throws a WebConfigError at the first thing it cannot
 * accept. load_web_config reads the file, works out its folder and hands both to parse_web_config
 * along with a reader, which is the only way the parser touches other files. The parser checks the
 * names in a mapping before it uses the values, then leaves the TLS section to tls_config and the
 * users to logins. The helpers pass the dotted key down with them, so that fail can put it in
 * front of the reason.
 */
#include "tools/adc8log/web_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <yaml-cpp/yaml.h>

namespace adc8::recorder {

namespace {

// A key or name from the file as an error line shows it: control
// characters as \xNN, so that the error stays one line.
std::string printable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    // Without the cast, a UTF-8 byte from 0x80 up would be negative where char is signed and be
    // escaped as a control character. As it is, such bytes pass unchanged, while a newline (0x0a)
    // becomes \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static const char digits[] = "0123456789abcdef";
      shown += std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

// Being noreturn, it lets client_auth and tls_version end in a call to it without a return value.
// An empty key leaves the reason alone, for errors that belong to no key.
[[noreturn]] void fail(const std::string& key, const std::string& reason) {
  throw WebConfigError(key.empty() ? reason : key + ": " + reason);
}

// The keys the exporters' format has but this server does not do: refused by
// name, so that a setting is never silently left out.
const std::set<std::string> unsupported_tls_keys = {"cipher_suites", "curve_preferences", "max_version",
                                                    "prefer_server_cipher_suites", "client_allowed_sans"};

// A mapping whose keys are all among `known`; a null node is an empty one.
void check_keys(const YAML::Node& node, const std::string& where, const std::set<std::string>& known,
                const std::set<std::string>& unsupported = {}) {
  if (node.IsNull()) return;
  if (!node.IsMap()) fail(where, "must be a mapping of keys to values");
  for (const auto& item : node) {
    if (!item.first.IsScalar()) fail(where, "a key must be a plain name");
    const std::string key = item.first.Scalar();
    const std::string named = where.empty() ? printable(key) : where + "." + printable(key);
    // Looked up before the known keys, so that these names get their own message and not "unknown
    // key".
    if (unsupported.count(key)) fail(named, "not supported by adc8log");
    if (!known.count(key)) fail(named, "unknown key");
  }
}

// A string value; an absent or null key is "".
std::string scalar(const YAML::Node& parent, const std::string& key, const std::string& where) {
  const YAML::Node node = parent[key];
  // The test for an absent key comes first, since yaml-cpp throws when asked the type of a node
  // that a const lookup did not find.
  if (!node || node.IsNull()) return "";
  if (!node.IsScalar()) fail(where + "." + key, "must be a single value");
  return node.Scalar();
}

// An empty name stays empty, which tls_config relies on to tell that a file was not given.
// "certs/a.pem" in "/etc/adc8" becomes "/etc/adc8/certs/a.pem"; an absolute name is kept, and an
// empty folder leaves the name relative to the working directory.
std::string in_folder(const std::string& file, const std::string& folder) {
  if (file.empty() || file.front() == '/' || folder.empty()) return file;
  return folder + "/" + file;
}

// Rethrows the reader's reason with the key and the path in front, so the error shows which
// setting led to the file.
std::string read_named(const ConfigFileReader& read, const std::string& path, const std::string& key) {
  try {
    return read(path);
  } catch (const std::runtime_error& failure) {
    fail(key, printable(path) + ": " + failure.what());
  }
}

// An absent client_auth_type arrives as "" and means none. Two of the names share require_any.
// Names match exactly, case included.
ClientAuth client_auth(const std::string& text, const std::string& key) {
  if (text.empty() || text == "NoClientCert") return ClientAuth::none;
  if (text == "RequestClientCert") return ClientAuth::request;
  if (text == "RequireAnyClientCert" || text == "RequireClientCert") return ClientAuth::require_any;
  if (text == "VerifyClientCertIfGiven") return ClientAuth::verify_if_given;
  if (text == "RequireAndVerifyClientCert") return ClientAuth::require_and_verify;
  fail(key, "'" + printable(text) + "' is none of NoClientCert, RequestClientCert, RequireAnyClientCert, "
            "VerifyClientCertIfGiven, RequireAndVerifyClientCert");
}

TlsVersion tls_version(const std::string& text, const std::string& key) {
  if (text.empty() || text == "TLS12") return TlsVersion::tls12;
  if (text == "TLS13") return TlsVersion::tls13;
  if (text == "TLS11") return TlsVersion::tls11;
  if (text == "TLS10") return TlsVersion::tls10;
  fail(key, "'" + printable(text) + "' is none of TLS10, TLS11, TLS12, TLS13");
}

std::optional<TlsServerConfig> tls_config(const YAML::Node& node, const std::string& folder,
                                          const ConfigFileReader& read) {
  const std::string where = "tls_server_config";
  check_keys(node, where, {"cert_file", "key_file", "client_auth_type", "client_ca_file", "min_version"},
             unsupported_tls_keys);
  // A section that is null or has no keys counts as not given, so the result holds no TLS
  // settings.
  if (node.IsNull() || node.size() == 0) return std::nullopt;
  TlsServerConfig tls;
  tls.cert_file = in_folder(scalar(node, "cert_file", where), folder);
  tls.key_file = in_folder(scalar(node, "key_file", where), folder);
  tls.client_ca_file = in_folder(scalar(node, "client_ca_file", where), folder);
  tls.client_auth = client_auth(scalar(node, "client_auth_type", where), where + ".client_auth_type");
  tls.min_version = tls_version(scalar(node, "min_version", where), where + ".min_version");
  // The settings are checked against each other before any file is read, so a contradiction is
  // reported even when the files are missing too.
  if (tls.cert_file.empty()) fail(where + ".cert_file", "missing (the server's certificate, PEM)");
  if (tls.key_file.empty()) fail(where + ".key_file", "missing (the server's private key, PEM)");
  if (!tls.client_ca_file.empty() && tls.client_auth == ClientAuth::none)
    fail(where + ".client_auth_type", "client_ca_file is given without a client_auth_type that asks for certificates");
  // Only the two modes that verify need a CA file; request and require_any pass without one.
  if (tls.client_ca_file.empty() &&
      (tls.client_auth == ClientAuth::verify_if_given || tls.client_auth == ClientAuth::require_and_verify))
    fail(where + ".client_ca_file", "missing, and client_auth_type checks certificates against it");
  tls.certificate_pem = read_named(read, tls.cert_file, where + ".cert_file");
  tls.key_pem = read_named(read, tls.key_file, where + ".key_file");
  if (!tls.client_ca_file.empty()) tls.client_ca_pem = read_named(read, tls.client_ca_file, where + ".client_ca_file");
  return tls;
}

// Checks the form only; no hash is computed. The length test must stay first, as it makes the
// fixed indexes below valid. "$2y$10$" takes 7 characters, and 53 more make 60.
bool bcrypt_hash(const std::string& hash) {
  // $2a$, $2b$ or $2y$, a two-digit cost, then 53 characters of salt and hash.
  if (hash.size() != 60 || hash[0] != '$' || hash[1] != '2' || hash[3] != '$' || hash[6] != '$') return false;
  if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
  if (!std::isdigit(static_cast<unsigned char>(hash[4])) || !std::isdigit(static_cast<unsigned char>(hash[5])))
    return false;
  // The digits '1' and '0' give 1 * 10 + 0 = 10. Costs 04 to 31 pass, the range bcrypt defines.
  const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
  if (cost < 4 || cost > 31) return false;
  for (std::size_t i = 7; i < hash.size(); ++i) {
    const char c = hash[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '/')) return false;
  }
  return true;
}

std::map<std::string, std::string> logins(const YAML::Node& node) {
  const std::string where = "basic_auth_users";
  std::map<std::string, std::string> users;
  // An absent key has to be caught here, or the mapping test below would refuse a file without
  // users.
  if (!node || node.IsNull()) return users;
  if (!node.IsMap()) fail(where, "must be a mapping of user names to bcrypt hashes");
  for (const auto& item : node) {
    if (!item.first.IsScalar() || item.first.Scalar().empty()) fail(where, "a user name must be a plain, non-empty name");
    const std::string user = item.first.Scalar();
    const std::string named = where + "." + printable(user);
    // Basic authentication sends "user:password" and splits at the first colon, so such a name
    // could never match.
    if (user.find(':') != std::string::npos) fail(named, "a user name cannot hold ':'");
    if (!item.second.IsScalar() || !bcrypt_hash(item.second.Scalar()))
      fail(named, "not a bcrypt hash ($2y$ or $2b$, as htpasswd -B makes)");
    // Iterating over the mapping yields a repeated key each time it occurs, and emplace does not
    // overwrite, so the second one is refused instead of one hash silently winning.
    if (!users.emplace(user, item.second.Scalar()).second) fail(named, "given twice");
  }
  return users;
}

}  // namespace

WebConfig parse_web_config(const std::string& text, const std::string& folder, const ConfigFileReader& read) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& failure) {
    // yaml-cpp counts lines from 0, hence the + 1.
    fail("", "not YAML: line " + std::to_string(failure.mark.line + 1) + ": " + printable(failure.msg));
  }
  check_keys(root, "", {"tls_server_config", "basic_auth_users", "http_server_config"});
  WebConfig config;
  // An empty file is valid and gives the defaults: no TLS and no logins.
  if (root.IsNull()) return config;
  const YAML::Node http = root["http_server_config"];
  if (http) {
    check_keys(http, "http_server_config", {"http2"}, {"headers"});
    // HTTP/2 is offered, never required: peers speak HTTP/1.1 here either way.
    if (http.IsMap() && http["http2"] && !http["http2"].IsNull()) {
      bool value = false;
      // decode reports a bad value by returning false, where as<bool>() would throw yaml-cpp's own
      // exception without the key. The decoded value is not kept.
      if (!YAML::convert<bool>::decode(http["http2"], value))
        fail("http_server_config.http2", "must be true or false");
    }
  }
  if (root["tls_server_config"]) config.tls = tls_config(root["tls_server_config"], folder, read);
  config.basic_auth = logins(root["basic_auth_users"]);
  return config;
}

WebConfig load_web_config(const std::string& path) {
  // Serves both for the configuration itself and, handed to the parser, for the PEM files it
  // names. Binary mode keeps the bytes as they are on disk.
  auto read = [](const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file) throw std::runtime_error(std::strerror(errno));
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw std::runtime_error(std::strerror(errno));
    return text.str();
  };
  std::string text;
  try {
    text = read(path);
  } catch (const std::runtime_error& failure) {
    // Changes the type so that callers see a WebConfigError here too; there is no key to name yet.
    throw WebConfigError(failure.what());
  }
  const std::size_t slash = path.rfind('/');
  // "web.yml" gives "", "/web.yml" gives "/" and "/etc/adc8/web.yml" gives "/etc/adc8". The root
  // needs its own case, because substr(0, 0) would be empty and in_folder would then leave names
  // relative to the working directory.
  const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  return parse_web_config(text, folder, read);
}

}  // namespace adc8::recorder
