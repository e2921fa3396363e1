// A web server on 127.0.0.1 for browser tests: serves fixed pages by path (a query string
// is ignored) until it is destroyed.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace shieldtest {

class TestPageServer {
 public:
  explicit TestPageServer(std::map<std::string, std::string> pages);
  ~TestPageServer();
  TestPageServer(const TestPageServer&) = delete;
  TestPageServer& operator=(const TestPageServer&) = delete;

  std::string Url(const std::string& path) const;
  // How many times the page has been asked for.
  int Requests(const std::string& path) const;

 private:
  void Serve();
  void Answer(int client);

  testsupport::LoopbackListener listener_;
  const std::map<std::string, std::string> pages_;
  std::map<std::string, std::atomic<int>> requests_;
  std::thread thread_;
  std::vector<std::thread> clients_;  // touched by thread_ only, until it has ended
};

}  // namespace shieldtest
