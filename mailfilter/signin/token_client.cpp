#include "mailfilter/signin/token_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/shared_library.h"

namespace signin {
namespace {

constexpr size_t kMaxAnswer = 256 * 1024;  // a token answer is a few kilobytes

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t bytes = size * count;
  if (body->size() + bytes > kMaxAnswer) return 0;  // makes curl stop with a write error
  body->append(data, bytes);
  return bytes;
}

// libcurl and the libraries it links (TLS, Kerberos, LDAP, SSH, ...) are opened at the
// first token request: a check that signs in with a password never loads them.
struct Curl {
  platform::SharedLibrary library{"libcurl.so.4"};
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;

  Curl() {
    library.Take(&globalInit, "curl_global_init");
    library.Take(&easyInit, "curl_easy_init");
    library.Take(&setopt, "curl_easy_setopt");
    library.Take(&perform, "curl_easy_perform");
    library.Take(&getinfo, "curl_easy_getinfo");
    library.Take(&cleanup, "curl_easy_cleanup");
    library.Take(&strerror, "curl_easy_strerror");
    library.Take(&slistAppend, "curl_slist_append");
    library.Take(&slistFreeAll, "curl_slist_free_all");
    // Once, before any other thread uses the library (it is not thread-safe).
    if (library.Usable()) globalInit(CURL_GLOBAL_DEFAULT);
  }
};

// The library, opened once; nullptr and *why when it cannot be used.
const Curl* OpenCurl(std::string* why) {
  static const Curl curl;
  if (curl.library.Usable()) return &curl;
  *why = "the HTTP library is missing: " + curl.library.Problem();
  return nullptr;
}

std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    if (!out.empty()) out += '&';
    out += FormEscape(key) + "=" + FormEscape(value);
  }
  return out;
}

std::string JsonString(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

TokenAnswer Post(const OAuthProvider& provider,
                 std::vector<std::pair<std::string, std::string>> fields,
                 const TokenRequestOptions& options) {
  TokenAnswer answer;
  std::string problem = ProviderProblem(provider);
  if (!problem.empty()) {
    answer.outcome = TokenOutcome::Refused;
    answer.problem = problem;
    return answer;
  }
  fields.emplace_back("client_id", provider.clientId);
  if (!provider.clientSecret.empty()) fields.emplace_back("client_secret", provider.clientSecret);
  std::string body = Form(fields);

  const Curl* lib = OpenCurl(&answer.problem);
  if (lib == nullptr) return answer;
  CURL* curl = lib->easyInit();
  if (curl == nullptr) {
    answer.problem = "the HTTP library could not start";
    return answer;
  }
  std::string received;
  char errorText[CURL_ERROR_SIZE] = "";
  curl_slist* headers = lib->slistAppend(nullptr, "Accept: application/json");
  lib->setopt(curl, CURLOPT_URL, provider.tokenEndpoint.c_str());
  // Never anything but HTTPS, also after a redirect: the body holds the code or the token.
  lib->setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib->setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib->setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  lib->setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // The mail connections trust what OpenSSL trusts, and OpenSSL reads these variables;
  // libcurl has its own compiled-in bundle, so hand them over explicitly.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0')
    lib->setopt(curl, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0')
    lib->setopt(curl, CURLOPT_CAPATH, dir);
  lib->setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  lib->setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  lib->setopt(curl, CURLOPT_HTTPHEADER, headers);
  lib->setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  lib->setopt(curl, CURLOPT_WRITEDATA, &received);
  lib->setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  lib->setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutMs));
  lib->setopt(curl, CURLOPT_NOSIGNAL, 1L);  // engine threads: no SIGALRM for DNS
  lib->setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");

  CURLcode code = lib->perform(curl);
  long status = 0;
  lib->getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  lib->slistFreeAll(headers);
  lib->cleanup(curl);
  // Wipe the request, which held the code, the verifier or the refresh token.
  std::fill(body.begin(), body.end(), '\0');
  if (code != CURLE_OK) {
    answer.problem = std::string("the token address could not be reached: ") +
                     (*errorText != '\0' ? errorText : lib->strerror(code));
    return answer;
  }
  return ParseTokenAnswer(status, received, static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace

TokenAnswer ParseTokenAnswer(long httpStatus, const std::string& body, int64_t now) {
  TokenAnswer answer;
  nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    answer.problem =
        "the token address answered " + std::to_string(httpStatus) + " without a token answer";
    return answer;
  }
  std::string error = JsonString(json, "error");
  if (httpStatus != 200 || !error.empty()) {
    // RFC 6749 5.2: invalid_grant is a grant that was revoked, expired or never valid.
    answer.outcome = error == "invalid_grant" ? TokenOutcome::SignInAgain : TokenOutcome::Refused;
    answer.problem = error.empty() ? "the token address answered " + std::to_string(httpStatus)
                                   : "the provider refused: " + error;
    std::string description = JsonString(json, "error_description");
    if (!description.empty()) answer.problem += " (" + description.substr(0, 200) + ")";
    return answer;
  }
  answer.accessToken = JsonString(json, "access_token");
  std::string type = JsonString(json, "token_type");
  if (answer.accessToken.empty() || (!type.empty() && type != "Bearer" && type != "bearer")) {
    answer.problem = "the token answer held no bearer access token";
    answer.accessToken.clear();
    return answer;
  }
  answer.refreshToken = JsonString(json, "refresh_token");
  auto expires = json.find("expires_in");
  if (expires != json.end() && expires->is_number_integer())
    answer.expiresAt = now + expires->get<int64_t>();
  else if (expires != json.end() && expires->is_string())
    answer.expiresAt = now + std::atoll(expires->get<std::string>().c_str());
  answer.outcome = TokenOutcome::Ok;
  return answer;
}

TokenAnswer ExchangeAuthorizationCode(const OAuthProvider& provider, const std::string& code,
                                      const std::string& verifier, const std::string& redirectUri,
                                      const TokenRequestOptions& options) {
  return Post(provider,
              {{"grant_type", "authorization_code"},
               {"code", code},
               {"redirect_uri", redirectUri},
               {"code_verifier", verifier}},
              options);
}

TokenAnswer RefreshAccessToken(const OAuthProvider& provider, const std::string& refreshToken,
                               const TokenRequestOptions& options) {
  return Post(provider, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}},
              options);
}

}  // namespace signin
