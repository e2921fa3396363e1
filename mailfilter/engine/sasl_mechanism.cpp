#include "mailfilter/engine/sasl_mechanism.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "platform/ascii_case.h"

namespace engine {
namespace {

// RFC 5801 4: in a GS2 authorization identity "," and "=" are written =2C and =3D.
std::string Gs2Name(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ',')
      out += "=2C";
    else if (c == '=')
      out += "=3D";
    else
      out += c;
  }
  return out;
}

std::string JsonText(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

}  // namespace

const char* SaslMechanismName(SaslMechanism mechanism) {
  switch (mechanism) {
    case SaslMechanism::XOAuth2:
      return "XOAUTH2";
    case SaslMechanism::OAuthBearer:
      return "OAUTHBEARER";
    case SaslMechanism::Password:
      break;
  }
  return "";
}

std::optional<SaslMechanism> SaslMechanismFromName(std::string_view name) {
  for (SaslMechanism m : {SaslMechanism::XOAuth2, SaslMechanism::OAuthBearer}) {
    if (platform::EqualsIgnoringCase(name, SaslMechanismName(m))) return m;
  }
  if (name.empty() || platform::EqualsIgnoringCase(name, "password"))
    return SaslMechanism::Password;
  return std::nullopt;
}

std::string SaslInitialResponse(SaslMechanism mechanism, const std::string& user,
                                const std::string& accessToken, const std::string& host, int port) {
  std::string raw;
  if (mechanism == SaslMechanism::XOAuth2) {
    raw = "user=" + user + "\x01" + "auth=Bearer " + accessToken + "\x01\x01";
  } else if (mechanism == SaslMechanism::OAuthBearer) {
    raw = "n,a=" + Gs2Name(user) + ",\x01";
    if (!host.empty()) raw += "host=" + host + "\x01";
    if (port > 0) raw += "port=" + std::to_string(port) + "\x01";
    raw += "auth=Bearer " + accessToken + "\x01\x01";
  }
  return Base64Encode(raw);
}

const char* SaslErrorAcknowledgement(SaslMechanism mechanism) {
  return mechanism == SaslMechanism::OAuthBearer ? "AQ==" : "";
}

bool SaslErrorChallenge::TokenRejected() const {
  return status == "invalid_token" || status == "401" || status == "400" || status.empty();
}

std::optional<SaslErrorChallenge> ParseSaslErrorChallenge(std::string_view base64Payload) {
  while (!base64Payload.empty() && (base64Payload.back() == ' ' || base64Payload.back() == '\r' ||
                                    base64Payload.back() == '\n'))
    base64Payload.remove_suffix(1);
  if (base64Payload.empty()) return SaslErrorChallenge{};
  std::optional<std::string> json = Base64Decode(base64Payload);
  if (!json) return std::nullopt;
  nlohmann::json object = nlohmann::json::parse(*json, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  SaslErrorChallenge challenge;
  challenge.status = JsonText(object, "status");
  challenge.scope = JsonText(object, "scope");
  challenge.schemes = JsonText(object, "schemes");
  return challenge;
}

std::string Base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  std::string out(3 * text.size() / 4, '\0');
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as data; drop what the "=" stood for.
  size_t padding = 0;
  if (!text.empty() && text.back() == '=')
    padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<size_t>(written) - padding);
  return out;
}

}  // namespace engine
