#include "mailfilter/secrets/sign_in_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mailfilter/secrets/account_key.h"
#include "tests/support/temp_dir.h"

namespace secrets {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(AccountKey, NamesTheMailboxWithoutThePassword) {
  EXPECT_EQ(AccountKeyFromEntry('P', "Work|mail.example|al|secret"), "P|Work|mail.example|al");
  EXPECT_EQ(AccountKeyFromEntry('I', "|mail.example|al|*"), "I||mail.example|al");
  EXPECT_EQ(AccountKeyFromEntry('I', "broken"), "I|broken||");
  EXPECT_EQ(AccountDisplayName("P|Work|mail.example|al"), "Work");
  EXPECT_EQ(AccountDisplayName("I||mail.example|al"), "mail.example");
}

TEST(SignInList, IsOwnerOnlyWhateverTheUmask) {
  testsupport::TempDir dir;
  mode_t old = ::umask(0);
  std::string error;
  std::optional<SignInList> list = SignInList::Open(dir.Path(), &error);
  ::umask(old);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(ModeOf(dir.File(SignInList::kFileName)), 0600u);

  // An existing file readable by others is made owner-only when opened.
  list.reset();
  ::chmod(dir.File(SignInList::kFileName).c_str(), 0644);
  ASSERT_TRUE(SignInList::Open(dir.Path(), &error)) << error;
  EXPECT_EQ(ModeOf(dir.File(SignInList::kFileName)), 0600u);
}

TEST(SignInList, RefusesASymbolicLinkInItsPlace) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("elsewhere"), "");
  ::chmod(dir.File("elsewhere").c_str(), 0644);
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File(SignInList::kFileName).c_str()), 0);
  std::string error;
  EXPECT_FALSE(SignInList::Open(dir.Path(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ModeOf(dir.File("elsewhere")), 0644u);
}

TEST(SignInList, MissingFileMeansPasswordsForEveryAccount) {
  testsupport::TempDir dir;
  std::string error = "x";
  EXPECT_FALSE(SignInList::OpenExisting(dir.Path(), &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(testsupport::FileExists(dir.File(SignInList::kFileName)));
}

TEST(SignInList, KeepsMethodsProvidersAndSecretsAcrossOpens) {
  testsupport::TempDir dir;
  std::string error;
  {
    std::optional<SignInList> list = SignInList::Open(dir.Path(), &error);
    ASSERT_TRUE(list) << error;
    EXPECT_TRUE(list->SetAccount("P|Work|s|al", {SignInMethod::OAuthBearer, "microsoft", ""}));
    EXPECT_TRUE(list->SetAccount("I||s|bo", {SignInMethod::XOAuth2, "", "helper --user 'bo b'"}));
    EXPECT_TRUE(list->SetProvider({"microsoft", "https://a", "https://t", "s1 s2", "id", "sec"}));
    EXPECT_TRUE(list->SetSecret("P|Work|s|al", "refresh-token", "rt"));
  }
  std::optional<SignInList> list = SignInList::OpenExisting(dir.Path(), &error);
  ASSERT_TRUE(list) << error;
  std::optional<AccountSignIn> al = list->Account("P|Work|s|al");
  ASSERT_TRUE(al);
  EXPECT_EQ(al->method, SignInMethod::OAuthBearer);
  EXPECT_EQ(al->provider, "microsoft");
  EXPECT_EQ(list->Account("I||s|bo")->tokenCommand, "helper --user 'bo b'");
  EXPECT_FALSE(list->Account("P|Work|s|someone"));
  std::optional<ProviderSettings> ms = list->Provider("microsoft");
  ASSERT_TRUE(ms);
  EXPECT_EQ(ms->clientSecret, "sec");
  EXPECT_EQ(ms->scopes, "s1 s2");
  EXPECT_EQ(list->Secret("P|Work|s|al", "refresh-token"), "rt");
  EXPECT_TRUE(list->ClearSecret("P|Work|s|al", "refresh-token"));
  EXPECT_EQ(list->Secret("P|Work|s|al", "refresh-token"), std::nullopt);
}

TEST(SignInList, PruneDropsChangedAndDeletedAccounts) {
  testsupport::TempDir dir;
  std::string error;
  std::optional<SignInList> list = SignInList::Open(dir.Path(), &error);
  ASSERT_TRUE(list) << error;
  list->SetAccount("P|Work|s|al", {SignInMethod::XOAuth2, "google", ""});
  list->SetAccount("I|Old|s|al", {SignInMethod::XOAuth2, "google", ""});
  list->SetSecret("I|Gone|s|al", "refresh-token", "rt");
  list->SetProvider({"google", "", "", "", "id", ""});
  // "Old" was renamed (a changed account is a new record), "Gone" deleted.
  std::vector<std::string> dropped = list->Prune({"P|Work|s|al", "I|New|s|al"});
  EXPECT_EQ(dropped, (std::vector<std::string>{"I|Gone|s|al", "I|Old|s|al"}));
  EXPECT_TRUE(list->Account("P|Work|s|al"));
  EXPECT_FALSE(list->Account("I|Old|s|al"));
  EXPECT_EQ(list->Secret("I|Gone|s|al", "refresh-token"), std::nullopt);
  EXPECT_TRUE(list->Provider("google"));  // providers are not an account's
}

}  // namespace
}  // namespace secrets
