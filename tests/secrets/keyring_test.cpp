#include "mailfilter/secrets/keyring.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "tests/support/keyring_session.h"
#include "tests/support/temp_dir.h"

namespace secrets {
namespace {

// First in the file: libsecret keeps the first bus it reaches for the whole process, so
// the test without a bus must run before any test that starts the keyring.
TEST(KeyringWithoutService, IsReportedSoCallersKeepToTheAccountFile) {
  testsupport::TempDir dir;
  std::string savedBus =
      getenv("DBUS_SESSION_BUS_ADDRESS") ? getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  for (const auto& [key, value] : testsupport::NoKeyringEnvironment(dir.Path()))
    setenv(key.c_str(), value.c_str(), 1);
  std::string why;
  std::unique_ptr<Keyring> keyring = OpenSecretServiceKeyring("/install/a", &why);
  EXPECT_EQ(keyring, nullptr);
  EXPECT_EQ(why.rfind("no Secret Service is running: ", 0), 0u) << why;
  setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (testsupport::KeyringSession::Shared(&error) == nullptr)
      GTEST_SKIP() << "no test keyring: " << error;
    // The daemon makes its keyring file a moment before it owns its bus name; on a busy
    // machine the first attempts may find no Secret Service yet.
    std::string why;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(keyring_ = OpenSecretServiceKeyring("/install/a", &why)) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(keyring_, nullptr) << why;
  }
  std::unique_ptr<Keyring> keyring_;
};

TEST_F(KeyringTest, StoresLooksUpAndClearsByAccountAndKind) {
  const std::string account = "P|Work|mail.example|al";
  std::string error;
  ASSERT_TRUE(keyring_->Store(account, SecretKind::Password, "pw 1|*", &error)) << error;
  ASSERT_TRUE(keyring_->Store(account, SecretKind::RefreshToken, "rt-1", &error)) << error;
  ASSERT_TRUE(keyring_->Store("I|Work|mail.example|al", SecretKind::Password, "other", &error));
  EXPECT_EQ(keyring_->Lookup(account, SecretKind::Password, &error), "pw 1|*");
  EXPECT_EQ(keyring_->Lookup(account, SecretKind::RefreshToken, &error), "rt-1");
  EXPECT_EQ(keyring_->Lookup("I|Work|mail.example|al", SecretKind::Password, &error), "other");
  // Storing again replaces, never adds a second item.
  ASSERT_TRUE(keyring_->Store(account, SecretKind::Password, "pw 2", &error));
  EXPECT_EQ(keyring_->Lookup(account, SecretKind::Password, &error), "pw 2");

  std::vector<std::string> accounts = keyring_->Accounts(&error);
  EXPECT_NE(std::find(accounts.begin(), accounts.end(), account), accounts.end());

  ASSERT_TRUE(keyring_->Clear(account, SecretKind::Password, &error)) << error;
  EXPECT_EQ(keyring_->Lookup(account, SecretKind::Password, &error), std::nullopt);
  EXPECT_EQ(keyring_->Lookup(account, SecretKind::RefreshToken, &error), "rt-1");
  EXPECT_EQ(keyring_->Lookup("P|Home|mail.example|al", SecretKind::Password, &error), std::nullopt);
}

TEST_F(KeyringTest, AnotherInstallNeitherSeesNorDropsTheItems) {
  std::string error, why;
  std::unique_ptr<Keyring> other = OpenSecretServiceKeyring("/install/b", &why);
  ASSERT_NE(other, nullptr) << why;
  ASSERT_TRUE(keyring_->Store("P|A|s|u", SecretKind::Password, "mine", &error)) << error;
  EXPECT_EQ(other->Lookup("P|A|s|u", SecretKind::Password, &error), std::nullopt);
  std::vector<std::string> seen = other->Accounts(&error);
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "P|A|s|u"), seen.end());
  EXPECT_TRUE(other->Clear("P|A|s|u", SecretKind::Password, &error));
  EXPECT_EQ(keyring_->Lookup("P|A|s|u", SecretKind::Password, &error), "mine");
}

}  // namespace
}  // namespace secrets
