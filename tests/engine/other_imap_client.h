// Another mail program on the same IMAP mailbox: one command at a time, each read to its
// tagged line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mailfilter/engine/connection.h"

namespace engine {

class OtherImapClient {
 public:
  OtherImapClient(int port, const std::string& user, const std::string& password) {
    std::string error;
    connection_ = ConnectTcp("127.0.0.1", port, 5000, TlsMode::None, &error);
    EXPECT_NE(connection_, nullptr) << error;
    Ask("LOGIN " + user + " " + password);
    Ask("SELECT INBOX");
  }
  ~OtherImapClient() { Ask("LOGOUT"); }
  OtherImapClient(const OtherImapClient&) = delete;
  OtherImapClient& operator=(const OtherImapClient&) = delete;

  // Sends command with a tag of its own; the reply up to its tagged line.
  std::string Ask(const std::string& command) {
    if (!connection_) return {};
    const std::string tag = "o" + std::to_string(++tags_);
    EXPECT_TRUE(connection_->Send(tag + " " + command + "\r\n"));
    std::string text;
    char buffer[4096];
    while (text.find("\n" + tag + " ") == std::string::npos && text.rfind(tag + " ", 0) != 0) {
      ReceiveResult got = connection_->Receive(buffer, sizeof buffer, 5000);
      if (got.status != ReceiveStatus::Data) break;
      text.append(buffer, got.length);
    }
    return text;
  }

 private:
  std::unique_ptr<Connection> connection_;
  int tags_ = 0;
};

}  // namespace engine
