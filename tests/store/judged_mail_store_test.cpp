// Remembering the kept messages of each mailbox by UID.
#include "mailfilter/store/judged_mail_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace store {
namespace {

JudgedMail Mail(std::string uid, std::optional<int64_t> score = 12) {
  JudgedMail mail;
  mail.uid = std::move(uid);
  mail.sender = "ann@example.com";
  mail.domain = "example.com";
  mail.subject = "Lunch";
  mail.date = "Thu, 24 Dec 2026 10:00:00 +0000";
  mail.size = 4321;
  mail.attachments = "pdf";
  mail.partExtensions = {"pdf", "exe"};
  mail.repeatKey = "ann@example.comLunch4321Thu";
  mail.spamScore = score;
  mail.fingerprint = "f1";
  mail.reason = "";
  return mail;
}

std::vector<std::string> Uids(std::vector<JudgedMail> mails) {
  std::vector<std::string> uids;
  for (const JudgedMail& mail : mails) uids.push_back(mail.uid);
  std::sort(uids.begin(), uids.end());
  return uids;
}

class JudgedMailStoreTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  JudgedMailStore store{dir.Path()};
  std::string Path() const { return dir.Path() + "/" + JudgedMailStore::kFileName; }
};

TEST_F(JudgedMailStoreTest, EveryFieldReadsBackAsWritten) {
  const MailboxKey box{"imap:ann@host", "1700"};
  JudgedMail unscored = Mail("8", std::nullopt);
  unscored.partExtensions.clear();
  unscored.restored = true;
  unscored.reason = "23004";
  ASSERT_TRUE(store.SaveMailbox(box, {Mail("7"), unscored}));
  std::vector<JudgedMail> back = store.Mailbox(box);
  std::sort(back.begin(), back.end(), [](auto& a, auto& b) { return a.uid < b.uid; });
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], Mail("7"));
  EXPECT_EQ(back[1], unscored);
}

// Nothing to read is no error, and reading creates no file.
TEST_F(JudgedMailStoreTest, NoFileRemembersNothing) {
  EXPECT_TRUE(store.Mailbox({"pop3:a@b", ""}).empty());
  EXPECT_TRUE(store.KeepOnlyAccounts({}));
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

TEST_F(JudgedMailStoreTest, FileIsOwnerOnlyAndLinksAreRefused) {
  ASSERT_TRUE(store.SaveMailbox({"pop3:a@b", ""}, {Mail("x")}));
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A file another program left readable by others is made owner-only at the next write.
  ::chmod(Path().c_str(), 0644);
  ASSERT_TRUE(store.SaveMailbox({"pop3:a@b", ""}, {Mail("y")}));
  ::stat(Path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  testsupport::TempDir other;
  const std::string target = other.Path() + "/elsewhere";
  testsupport::WriteFile(target, "not ours");
  testsupport::TempDir linked;
  std::filesystem::create_symlink(target, linked.Path() + "/" + JudgedMailStore::kFileName);
  JudgedMailStore throughLink(linked.Path());
  EXPECT_FALSE(throughLink.SaveMailbox({"pop3:a@b", ""}, {Mail("z")}));
  EXPECT_TRUE(throughLink.Mailbox({"pop3:a@b", ""}).empty());
  EXPECT_EQ(testsupport::ReadFile(target), "not ours");
}

// A save is the mailbox's whole state: messages left out are gone from the server or were
// deleted, and other mailboxes stay as they were.
TEST_F(JudgedMailStoreTest, SaveReplacesOneMailboxOnly) {
  const MailboxKey pop{"pop3:a@b", ""}, imap{"imap:a@b", "5"};
  ASSERT_TRUE(store.SaveMailbox(pop, {Mail("1"), Mail("2"), Mail("3")}));
  ASSERT_TRUE(store.SaveMailbox(imap, {Mail("1")}));
  ASSERT_TRUE(store.SaveMailbox(pop, {Mail("2"), Mail("4")}));
  EXPECT_EQ(Uids(store.Mailbox(pop)), (std::vector<std::string>{"2", "4"}));
  EXPECT_EQ(Uids(store.Mailbox(imap)), (std::vector<std::string>{"1"}));
  ASSERT_TRUE(store.SaveMailbox(pop, {}));
  EXPECT_TRUE(store.Mailbox(pop).empty());
}

// Only what differs is written: a save of the mailbox as it is leaves the file's bytes as
// they are, and a change of any one field of a message is saved, as is a UID saved twice
// (the last entry counts).
TEST_F(JudgedMailStoreTest, SaveWritesOnlyWhatDiffers) {
  const MailboxKey box{"imap:a@b", "5"};
  JudgedMail unscored = Mail("3", std::nullopt);
  unscored.partExtensions.clear();
  const std::vector<JudgedMail> mails = {Mail("1"), Mail("2"), unscored};
  ASSERT_TRUE(store.SaveMailbox(box, mails));
  const std::string bytes = testsupport::ReadFile(Path());
  ASSERT_TRUE(store.SaveMailbox(box, mails));
  EXPECT_EQ(testsupport::ReadFile(Path()), bytes);

  std::vector<void (*)(JudgedMail&)> changes = {
      [](JudgedMail& m) { m.sender = "bob@example.com"; },
      [](JudgedMail& m) { m.domain = "example.org"; },
      [](JudgedMail& m) { m.subject = "Dinner"; },
      [](JudgedMail& m) { m.date = "Fri, 25 Dec 2026"; },
      [](JudgedMail& m) { m.size = 1; },
      [](JudgedMail& m) { m.attachments = "zip"; },
      [](JudgedMail& m) { m.partExtensions = {"pdf"}; },
      [](JudgedMail& m) { m.partExtensions.clear(); },
      [](JudgedMail& m) { m.repeatKey = "other"; },
      [](JudgedMail& m) { m.spamScore = std::nullopt; },
      [](JudgedMail& m) { m.spamScore = 13; },
      [](JudgedMail& m) { m.fingerprint = "f2"; },
      [](JudgedMail& m) { m.reason = "23004"; },
      [](JudgedMail& m) { m.restored = true; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    std::vector<JudgedMail> changed = mails;
    changes[i](changed[0]);
    ASSERT_TRUE(store.SaveMailbox(box, changed));
    std::vector<JudgedMail> back = store.Mailbox(box);
    std::sort(back.begin(), back.end(), [](auto& a, auto& b) { return a.uid < b.uid; });
    EXPECT_EQ(back, changed) << "change " << i;
    ASSERT_TRUE(store.SaveMailbox(box, mails));
  }
  JudgedMail later = Mail("2");
  later.subject = "Later";
  ASSERT_TRUE(store.SaveMailbox(box, {Mail("1"), Mail("2"), later}));
  std::vector<JudgedMail> back = store.Mailbox(box);
  std::sort(back.begin(), back.end(), [](auto& a, auto& b) { return a.uid < b.uid; });
  EXPECT_EQ(back, (std::vector<JudgedMail>{Mail("1"), later}));
}

// UIDs name other messages under a new UIDVALIDITY: the mailbox is forgotten, not mixed.
TEST_F(JudgedMailStoreTest, NewUidValidityForgetsTheMailbox) {
  ASSERT_TRUE(store.SaveMailbox({"imap:a@b", "5"}, {Mail("1"), Mail("2")}));
  EXPECT_TRUE(store.Mailbox({"imap:a@b", "6"}).empty());
  ASSERT_TRUE(store.Remember({"imap:a@b", "6"}, Mail("9")));
  EXPECT_EQ(Uids(store.Mailbox({"imap:a@b", "6"})), (std::vector<std::string>{"9"}));
  EXPECT_TRUE(store.Mailbox({"imap:a@b", "5"}).empty());
}

// A large mailbox is read in two halves at once: together they are every message of the
// account once, whatever the order of the UIDs as text, and none of another account.
TEST_F(JudgedMailStoreTest, LargeMailboxReadsBackWhole) {
  std::vector<JudgedMail> mails, others;
  std::vector<std::string> uids;
  for (int i = 1; i <= 3001; ++i) {
    mails.push_back(Mail(std::to_string(i)));
    mails.back().subject = "subject " + std::to_string(i);
    uids.push_back(std::to_string(i));
    if (i % 3 == 0) others.push_back(Mail(std::to_string(i)));
  }
  std::sort(uids.begin(), uids.end());
  ASSERT_TRUE(store.SaveMailbox({"imap:other@b", "1"}, others));
  ASSERT_TRUE(store.SaveMailbox({"imap:a@b", "5"}, mails));
  std::vector<JudgedMail> back = store.Mailbox({"imap:a@b", "5"});
  EXPECT_EQ(Uids(back), uids);
  for (const JudgedMail& mail : back) EXPECT_EQ(mail.subject, "subject " + mail.uid);
  std::optional<std::string> validity;
  EXPECT_EQ(Uids(store.MailboxOf("imap:a@b", &validity)), uids);
  EXPECT_EQ(store.Mailbox({"imap:other@b", "1"}).size(), others.size());
}

// Read before the server names the UIDVALIDITY: the messages come with the one they were
// remembered under, and an account never remembered says so.
TEST_F(JudgedMailStoreTest, MailboxOfNamesTheUidValidityItWasRememberedUnder) {
  std::optional<std::string> validity = "stale";
  EXPECT_TRUE(store.MailboxOf("imap:a@b", &validity).empty());  // no file
  EXPECT_EQ(validity, std::nullopt);
  ASSERT_TRUE(store.SaveMailbox({"imap:a@b", "5"}, {Mail("1"), Mail("2")}));
  ASSERT_TRUE(store.SaveMailbox({"pop3:a@b", ""}, {Mail("7")}));
  EXPECT_EQ(Uids(store.MailboxOf("imap:a@b", &validity)), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(validity, "5");
  EXPECT_EQ(Uids(store.MailboxOf("pop3:a@b", &validity)), (std::vector<std::string>{"7"}));
  EXPECT_EQ(validity, "");
  EXPECT_TRUE(store.MailboxOf("imap:new@b", &validity).empty());
  EXPECT_EQ(validity, std::nullopt);
  ASSERT_TRUE(store.SaveMailbox({"imap:a@b", "6"}, {}));  // a new UIDVALIDITY, nothing kept
  EXPECT_TRUE(store.MailboxOf("imap:a@b", &validity).empty());
  EXPECT_EQ(validity, "6");
}

TEST_F(JudgedMailStoreTest, RememberAddsOrReplacesOneMessage) {
  const MailboxKey box{"imap:a@b", "5"};
  ASSERT_TRUE(store.SaveMailbox(box, {Mail("1")}));
  JudgedMail restored = Mail("1");
  restored.restored = true;
  ASSERT_TRUE(store.Remember(box, restored));
  ASSERT_TRUE(store.Remember(box, Mail("2")));
  std::vector<JudgedMail> back = store.Mailbox(box);
  ASSERT_EQ(back.size(), 2u);
  for (const JudgedMail& mail : back) EXPECT_EQ(mail.restored, mail.uid == "1");
}

TEST_F(JudgedMailStoreTest, AccountsNoLongerConfiguredAreForgotten) {
  ASSERT_TRUE(store.SaveMailbox({"pop3:a@b", ""}, {Mail("1")}));
  ASSERT_TRUE(store.SaveMailbox({"imap:c@d", "3"}, {Mail("1")}));
  ASSERT_TRUE(store.SaveMailbox({"imap:e@f", "3"}, {Mail("1")}));
  // Every remembered account still there: nothing goes.
  ASSERT_TRUE(store.KeepOnlyAccounts({"imap:e@f", "imap:c@d", "pop3:a@b", "imap:x@y"}));
  EXPECT_EQ(store.Accounts().size(), 3u);
  ASSERT_TRUE(store.KeepOnlyAccounts({"imap:c@d"}));
  EXPECT_EQ(store.Accounts(), (std::vector<std::string>{"imap:c@d"}));
  EXPECT_TRUE(store.Mailbox({"pop3:a@b", ""}).empty());
  EXPECT_EQ(store.Mailbox({"imap:c@d", "3"}).size(), 1u);
}

TEST_F(JudgedMailStoreTest, RestoredCopiesAreRememberedByTheirId) {
  EXPECT_FALSE(store.WasRestored(4));
  ASSERT_TRUE(store.MarkRestored(4));
  ASSERT_TRUE(store.MarkRestored(4));
  EXPECT_TRUE(store.WasRestored(4));
  EXPECT_FALSE(store.WasRestored(5));
  // Forgetting accounts keeps what was restored: the copies stay put back.
  ASSERT_TRUE(store.KeepOnlyAccounts({}));
  EXPECT_TRUE(store.WasRestored(4));
}

// A file that is no database of ours is left alone and remembers nothing.
TEST_F(JudgedMailStoreTest, ForeignFileIsNotTouched) {
  testsupport::WriteFile(Path(), "plain text, no database");
  EXPECT_TRUE(store.Mailbox({"pop3:a@b", ""}).empty());
  EXPECT_FALSE(store.SaveMailbox({"pop3:a@b", ""}, {Mail("1")}));
  EXPECT_EQ(testsupport::ReadFile(Path()), "plain text, no database");
}

}  // namespace
}  // namespace store
