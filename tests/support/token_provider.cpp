#include "tests/support/token_provider.h"

#include <openssl/sha.h>
#include <strings.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tests/support/peer_stream.h"
#include "tests/support/test_ca.h"

namespace testsupport {
namespace {

constexpr int kIoTimeoutMs = 10000;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 &&
               Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::map<std::string, std::string> ParseForm(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    std::string pair = text.substr(at, end - at);
    size_t eq = pair.find('=');
    values[Unescape(pair.substr(0, eq))] =
        eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1));
    at = end + 1;
  }
  return values;
}

std::string S256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0, value = 0;
  for (unsigned char byte : digest) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      out += alphabet[(value >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  if (bits > 0) out += alphabet[(value << (6 - bits)) & 63];
  return out;
}

std::string ErrorBody(const char* error) { return nlohmann::json{{"error", error}}.dump(); }

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "200 OK";
    case 302:
      return "302 Found";
    case 400:
      return "400 Bad Request";
    case 401:
      return "401 Unauthorized";
    default:
      return "404 Not Found";
  }
}

}  // namespace

TokenProvider::TokenProvider() : TokenProvider(Options{}) {}

TokenProvider::TokenProvider(Options options) : options_(std::move(options)) {
  const TestCerts& certs = SharedTestCerts();
  tls_ = SSL_CTX_new(TLS_server_method());
  if (tls_ == nullptr || SSL_CTX_use_certificate_chain_file(tls_, certs.goodCert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_, certs.goodKey.c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("TokenProvider: cannot load the test certificate");
  httpsThread_ = std::thread([this] { Serve(&httpsListener_, true); });
  httpThread_ = std::thread([this] { Serve(&httpListener_, false); });
}

TokenProvider::~TokenProvider() {
  httpsListener_.Stop();
  httpListener_.Stop();
  httpsThread_.join();
  httpThread_.join();
  SSL_CTX_free(tls_);
}

std::string TokenProvider::AuthorizationEndpoint() const {
  return "https://127.0.0.1:" + std::to_string(httpsListener_.Port()) + "/authorize";
}
std::string TokenProvider::TokenEndpoint() const {
  return "https://127.0.0.1:" + std::to_string(httpsListener_.Port()) + "/token";
}
std::string TokenProvider::IntrospectionUrl() const {
  return "http://127.0.0.1:" + std::to_string(httpListener_.Port()) + "/introspect";
}

void TokenProvider::SetSignedInUser(const std::string& user) {
  std::lock_guard lock(mutex_);
  signedInUser_ = user;
}

std::string TokenProvider::IssueAccessToken(const std::string& user) {
  std::lock_guard lock(mutex_);
  return IssueLocked(user);
}

std::string TokenProvider::IssueRefreshToken(const std::string& user) {
  std::lock_guard lock(mutex_);
  std::string token = NewToken("rt");
  refresh_[token] = {user, false};
  return token;
}

std::string TokenProvider::IssueLocked(const std::string& user) {
  std::string token = NewToken("at");
  access_[token] = {user, true};
  return token;
}

void TokenProvider::ExpireAccessTokens() {
  std::lock_guard lock(mutex_);
  for (auto& [token, access] : access_) access.active = false;
}

void TokenProvider::RevokeRefreshTokens(const std::string& user) {
  std::lock_guard lock(mutex_);
  for (auto& [token, refresh] : refresh_)
    if (refresh.user == user) refresh.revoked = true;
}

int TokenProvider::CodeExchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}
int TokenProvider::Refreshes() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}
int TokenProvider::Introspections() const {
  std::lock_guard lock(mutex_);
  return introspections_;
}
std::string TokenProvider::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::string TokenProvider::NewToken(const char* prefix) {
  // Unpredictable enough for a test, and unique: a counter and the provider's address.
  return std::string(prefix) + "-" + std::to_string(++counter_) + "-" +
         std::to_string(reinterpret_cast<uintptr_t>(this) % 100000);
}

void TokenProvider::Serve(LoopbackListener* listener, bool tls) {
  while (true) {
    int fd = listener->Accept(SOCK_CLOEXEC);
    if (fd < 0) return;
    HandleConnection(fd, tls, listener->StopFd());
  }
}

void TokenProvider::HandleConnection(int fd, bool tls, int stopFd) {
  PeerStream stream(fd, stopFd);
  if (tls && !stream.AcceptTls(tls_, kIoTimeoutMs)) return;
  std::string request;
  size_t headEnd;
  while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
    if (stream.Read(&request, kIoTimeoutMs) != PeerRead::Data || request.size() > 65536) return;
  }
  std::string head = request.substr(0, headEnd);
  size_t length = 0;
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
      length = std::stoul(line.substr(15));
  }
  while (request.size() < headEnd + 4 + length) {
    if (stream.Read(&request, kIoTimeoutMs) != PeerRead::Data) return;
  }
  std::string body = request.substr(headEnd + 4, length);
  std::string requestLine = head.substr(0, head.find("\r\n"));
  size_t sp1 = requestLine.find(' ');
  size_t sp2 = requestLine.find(' ', sp1 + 1);
  std::string method = requestLine.substr(0, sp1);
  std::string target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard lock(mutex_);
    transcript_ += requestLine + "\n" + body + "\n";
  }
  Reply reply = Dispatch(method, target, body);
  std::string out = std::string("HTTP/1.1 ") + StatusText(reply.status) +
                    "\r\nConnection: close\r\nContent-Type: application/json\r\n";
  if (!reply.location.empty()) out += "Location: " + reply.location + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
  stream.Write(out);
}

TokenProvider::Reply TokenProvider::Dispatch(const std::string& method, const std::string& target,
                                             const std::string& body) {
  std::string path = target.substr(0, target.find('?'));
  std::string query =
      target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  if (method == "GET" && path == "/authorize") return Authorize(ParseForm(query));
  if (method == "POST" && path == "/token") return Token(ParseForm(body));
  if (method == "POST" && path == "/introspect") return Introspect(ParseForm(body));
  return {404, ErrorBody("not_found"), ""};
}

TokenProvider::Reply TokenProvider::Authorize(const std::map<std::string, std::string>& q) {
  auto get = [&](const char* key) {
    auto it = q.find(key);
    return it == q.end() ? std::string() : it->second;
  };
  std::string redirect = get("redirect_uri");
  // RFC 8252 7.3: only loopback redirects are registered for this client.
  if (get("client_id") != options_.clientId || redirect.rfind("http://127.0.0.1:", 0) != 0)
    return {400, ErrorBody("invalid_request"), ""};
  std::string separator = redirect.find('?') == std::string::npos ? "?" : "&";
  if (get("response_type") != "code" || get("code_challenge_method") != "S256" ||
      get("code_challenge").empty())
    return {302, "", redirect + separator + "error=invalid_request&state=" + Escape(get("state"))};
  std::lock_guard lock(mutex_);
  std::string code = NewToken("code");
  std::string user = get("login_hint").empty() ? signedInUser_ : get("login_hint");
  codes_[code] = {get("code_challenge"), redirect, user};
  return {302, "",
          redirect + separator + "code=" + Escape(code) + "&state=" + Escape(get("state"))};
}

TokenProvider::Reply TokenProvider::Token(const std::map<std::string, std::string>& f) {
  auto get = [&](const char* key) {
    auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
  };
  if (get("client_id") != options_.clientId ||
      (!options_.clientSecret.empty() && get("client_secret") != options_.clientSecret))
    return {401, ErrorBody("invalid_client"), ""};
  std::lock_guard lock(mutex_);
  std::string user;
  std::string refreshToken;
  if (get("grant_type") == "authorization_code") {
    ++exchanges_;
    auto it = codes_.find(get("code"));
    if (it == codes_.end() || it->second.redirectUri != get("redirect_uri") ||
        S256(get("code_verifier")) != it->second.challenge) {
      if (it != codes_.end()) codes_.erase(it);  // a code is good for one try only
      return {400, ErrorBody("invalid_grant"), ""};
    }
    user = it->second.user;
    codes_.erase(it);
    refreshToken = NewToken("rt");
    refresh_[refreshToken] = {user, false};
  } else if (get("grant_type") == "refresh_token") {
    ++refreshes_;
    auto it = refresh_.find(get("refresh_token"));
    if (it == refresh_.end() || it->second.revoked) return {400, ErrorBody("invalid_grant"), ""};
    user = it->second.user;
  } else {
    return {400, ErrorBody("unsupported_grant_type"), ""};
  }
  nlohmann::json answer = {{"access_token", IssueLocked(user)},
                           {"token_type", "Bearer"},
                           {"expires_in", options_.accessLifetime}};
  if (!refreshToken.empty()) answer["refresh_token"] = refreshToken;
  return {200, answer.dump(), ""};
}

TokenProvider::Reply TokenProvider::Introspect(const std::map<std::string, std::string>& f) {
  std::lock_guard lock(mutex_);
  ++introspections_;
  auto token = f.find("token");
  auto it = token == f.end() ? access_.end() : access_.find(token->second);
  if (it == access_.end() || !it->second.active) return {200, R"({"active":false})", ""};
  return {200, nlohmann::json{{"active", true}, {"username", it->second.user}}.dump(), ""};
}

}  // namespace testsupport
