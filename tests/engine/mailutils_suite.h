// The fixture of the tests against GNU mailutils: one server for all the tests of a suite,
// since a start costs far more than a test, with the test CA trusted. Each test begins
// with the users' mailboxes empty; tests skip where mailutils is not installed.
//
//   class MyTest : public MailutilsSuite {
//    protected:
//     static void SetUpTestSuite() { StartServer({{"alice", "secret"}}); }
//   };
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/mailutils_server.h"
#include "tests/support/test_ca.h"

class MailutilsSuite : public testing::Test {
 protected:
  static void StartServer(const std::vector<testsupport::MailutilsServer::User>& users) {
    testsupport::TrustTestCa();
    if (!testsupport::MailutilsAvailable()) return;
    for (const auto& user : users) users_.push_back(user.name);
    std::string error;
    server_ = testsupport::MailutilsServer::Start(users, &error).release();
    ASSERT_NE(server_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    users_.clear();
  }
  void SetUp() override {
    if (!testsupport::MailutilsAvailable()) GTEST_SKIP() << "mailutils is not installed";
    ASSERT_NE(server_, nullptr);
    for (const std::string& user : users_) server_->ClearMailbox(user);
  }

  static inline testsupport::MailutilsServer* server_ = nullptr;

 private:
  static inline std::vector<std::string> users_;
};
