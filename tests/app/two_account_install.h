// The fixture of the command tests that check real mailboxes: an install folder made by
// `mailfilter setup` with a POP3 account "Pop box" (alice) and an IMAP account "Imap box"
// (bob) on a private Dovecot at 127.0.0.1, and the built program run in that folder with
// an environment of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dovecot_server.h"
#include "tests/support/imap_relay.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

class TwoAccountInstall : public ::testing::Test {
 protected:
  // Starts the server and sets up the folder with a Settings.ini of the server's ports
  // and then settingsTail. Skips when dovecot is not installed: callers return when
  // IsSkipped() or HasFatalFailure().
  void SetUpInstall(const std::string& settingsTail) {
    if (!testsupport::DovecotAvailable()) GTEST_SKIP() << "dovecot is not installed";
    std::string error;
    const std::vector<testsupport::DovecotServer::User> users = {{"alice", "secret"},
                                                                 {"bob", "pass word"}};
    server_ = withoutUidPlus_
                  ? testsupport::DovecotServer::StartAdvertising(users, kNoUidPlus, &error)
                  : testsupport::DovecotServer::Start(users, &error);
    ASSERT_TRUE(server_) << error;
    if (withoutUidPlus_) relay_ = std::make_unique<testsupport::ImapRelay>(server_->ImapPort());
    const int imapPort = relay_ ? relay_->Port() : server_->ImapPort();
    env_ = testsupport::IsolatedEnvironment(dir_.Path());
    install_ = dir_.File("install");
    auto setup = Run({"setup", install_});
    ASSERT_EQ(setup.exitCode, 0) << setup.err;
    testsupport::WriteFile(install_ + "/Settings.ini",
                           "[SETTINGS]\r\n10001=" + std::to_string(server_->Pop3Port()) +
                               "\r\n10002=" + std::to_string(imapPort) + "\r\n" + settingsTail);
    testsupport::WriteFile(
        install_ + "/JOVList.jov",
        "P|Pop box|127.0.0.1|alice|secret\r\nI|Imap box|127.0.0.1|bob|pass word\r\n");
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args) {
    return testsupport::RunProgram(testsupport::BuiltProgram("mailfilter"), args, env_);
  }

  // Dovecot's capabilities without UIDPLUS; it still names appended messages, which the
  // relay hides.
  static constexpr const char* kNoUidPlus = "IMAP4rev1 LITERAL+ SASL-IR ID ENABLE IDLE";

  // Set before SetUpInstall: the IMAP account talks to a server without UIDPLUS.
  bool withoutUidPlus_ = false;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::DovecotServer> server_;
  std::unique_ptr<testsupport::ImapRelay> relay_;
  std::map<std::string, std::string> env_;
  std::string install_;
};
