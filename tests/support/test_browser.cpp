#include "tests/support/test_browser.h"

#include <curl/curl.h>

#include "tests/support/test_ca.h"

namespace testsupport {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

long Get(const std::string& address, bool follow, std::string* body) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return -1;
  std::string received;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, SharedTestCerts().caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  long status = -1;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (body != nullptr) *body = received;
  return status;
}

}  // namespace

long FollowAuthorization(const std::string& address, std::string* finalBody) {
  return Get(address, true, finalBody);
}

long FetchOnce(const std::string& address, std::string* body) { return Get(address, false, body); }

}  // namespace testsupport
