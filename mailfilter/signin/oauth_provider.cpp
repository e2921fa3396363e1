#include "mailfilter/signin/oauth_provider.h"

namespace signin {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsHttps(const std::string& address) { return address.rfind("https://", 0) == 0; }

}  // namespace

const std::vector<std::string>& ProviderNames() {
  static const std::vector<std::string> names = {"google", "microsoft", "generic"};
  return names;
}

std::optional<OAuthProvider> ProviderPreset(std::string_view name) {
  OAuthProvider p;
  p.name = std::string(name);
  if (name == "google") {
    p.authorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
    p.tokenEndpoint = "https://oauth2.googleapis.com/token";
    // The one scope Google's IMAP and POP3 servers accept.
    p.scopes = "https://mail.google.com/";
    // Without these Google gives no refresh token (or only at the first consent).
    p.extraAuthorizationParameters = {{"access_type", "offline"}, {"prompt", "consent"}};
    return p;
  }
  if (name == "microsoft") {
    // "common" serves both work and personal accounts.
    p.authorizationEndpoint = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
    p.tokenEndpoint = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
    p.scopes =
        "https://outlook.office.com/IMAP.AccessAsUser.All "
        "https://outlook.office.com/POP.AccessAsUser.All offline_access";
    return p;
  }
  if (name == "generic") return p;
  return std::nullopt;
}

std::string ProviderProblem(const OAuthProvider& provider) {
  if (provider.clientId.empty()) return "no client id is set for the provider";
  if (provider.authorizationEndpoint.empty()) return "no authorization address is set";
  if (provider.tokenEndpoint.empty()) return "no token address is set";
  // The code, the verifier and the tokens cross these; never in the clear.
  if (!IsHttps(provider.authorizationEndpoint) || !IsHttps(provider.tokenEndpoint))
    return "the provider's addresses must begin with https://";
  return "";
}

std::string FormEscape(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string FormUnescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string AuthorizationAddress(const OAuthProvider& provider, const std::string& redirectUri,
                                 const std::string& state, const std::string& codeChallenge,
                                 const std::string& loginHint) {
  std::vector<std::pair<std::string, std::string>> query = {{"response_type", "code"},
                                                            {"client_id", provider.clientId},
                                                            {"redirect_uri", redirectUri},
                                                            {"scope", provider.scopes},
                                                            {"state", state},
                                                            {"code_challenge", codeChallenge},
                                                            {"code_challenge_method", "S256"}};
  if (!loginHint.empty()) query.emplace_back("login_hint", loginHint);
  for (const auto& extra : provider.extraAuthorizationParameters) query.push_back(extra);
  std::string address = provider.authorizationEndpoint;
  char separator = address.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : query) {
    address += separator + FormEscape(key) + "=" + FormEscape(value);
    separator = '&';
  }
  return address;
}

}  // namespace signin
