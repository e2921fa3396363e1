// The smallest client of Firefox's remote control protocol (Marionette, on 127.0.0.1): it
// is how a test loads an extension as a temporary add-on, as about:debugging would.
#pragma once

#include <memory>
#include <string>

namespace shieldtest {

class MarionetteClient {
 public:
  // Connects and reads the server's greeting; nullptr when nothing answers.
  static std::unique_ptr<MarionetteClient> Connect(int port);
  ~MarionetteClient();

  // Sends one command with its parameters (a JSON object) and returns the reply's JSON
  // text ([1, id, error, result]); empty when the connection broke.
  std::string Command(const std::string& name, const std::string& parametersJson);
  // Whether a reply carries no error.
  static bool Succeeded(const std::string& reply);

 private:
  explicit MarionetteClient(int fd) : fd_(fd) {}
  std::string ReadPacket();

  int fd_;
  int nextId_ = 1;
};

// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace shieldtest
