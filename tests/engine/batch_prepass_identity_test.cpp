// The batch parses and scores its messages on several threads before judging them one by
// one. Every message must come out as parsing and classifying it alone gives: the same
// fields, date, body and repeat key, and at every level the same verdict and reason,
// across stretches of the batch and whatever thread took it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/message_summary.h"
#include "mailfilter/engine/new_sender.h"
#include "mailfilter/store/filter_settings.h"
#include "tests/support/fetched_replies.h"

namespace engine {
namespace {

const std::vector<std::string> kWords = {"free", "money", "win", "ee", ""};
const std::vector<int32_t> kWeights = {30, 20, 25, 5, 50};

// Mail of every shape the parser cuts differently: with and without a Message-ID, a
// multipart body with named attachments, a quoted display name, no From at all, spam words
// in body and subject (overlapping ones too), POP3 replies and IMAP literals.
FetchedMessage Nth(int n) {
  const std::string id = std::to_string(n);
  std::string from;
  switch (n % 4) {
    case 0:
      from = "From: \"Name " + id + "\" <s" + id + "@d" + std::to_string(n % 7) + ".example>\r\n";
      break;
    case 1:
      from = "From: friend@home.example\r\n";
      break;
    case 2:
      from = "From: x" + id + "@blocked.example\r\n";
      break;
    default:
      break;  // no sender
  }
  std::string mail = from + "Subject: " + std::string(n % 5, '~') + (n % 3 ? "win free" : "hi") +
                     "\r\nDate: Thu, 0" + std::to_string(n % 9 + 1) +
                     " Mar 2004 10:11:12 +0100\r\n";
  if (n % 6 == 0) {
    mail += "Content-Type: multipart/mixed; boundary=\"----=_Part" + id + "\"\r\n\r\n------=_Part" +
            id + "\r\n\r\nfree money freeee\r\n------=_Part" + id +
            "\r\nContent-Disposition: attachment; filename=\"a.exe\"\r\n\r\nMZ\r\n------=_Part" +
            id + "\r\nContent-Disposition: attachment; filename=\"b.zip\"\r\n\r\nPK\r\n";
  } else {
    if (n % 2) mail += "Message-ID: <" + id + "@x>\r\n";
    mail += "\r\n" + std::string(n % 11, 'e') + " money " + std::string(n * 37 % 2000, 'q') +
            (n % 5 ? " free\r\n" : "\r\n");
  }
  if (n % 2)
    return testsupport::ImapReply("* " + id + " FETCH (FLAGS () BODY[] {" +
                                      std::to_string(mail.size()) + "}\r\n" + mail +
                                      ")\r\nA654 OK\r\n",
                                  static_cast<int64_t>(mail.size()));
  return testsupport::Pop3Reply(
      (n % 4 ? "+OK " + std::to_string(mail.size()) + " octets\r\n" : "+OK\r\n") + mail + ".\r\n");
}

TEST(BatchPrepassIdentityTest, SameAsParsingAndClassifyingEachAlone) {
  std::vector<FetchedMessage> messages;
  for (int n = 0; n < 700; ++n) messages.push_back(Nth(n));

  store::SenderRules senders;
  senders.Add(store::SenderList::Friends, "friend", "home.example");
  senders.Add(store::SenderList::Friends, "*", "d3.example");
  senders.Add(store::SenderList::Blocked, "*", "blocked.example");
  const std::vector<std::string> extensions = {"zip"};
  const SpamMatcher matcher(kWords);
  ClassifyContext context;
  context.sizeLimitOctets = 1500;
  context.extensionList = &extensions;
  context.senders = &senders;
  context.spam = &matcher;
  context.spamWeights = &kWeights;
  context.spamTotal = 130;
  // A new sender whose domain has an even digit becomes a friend; no state, so the order
  // of asking does not matter to this comparison.
  context.newSender = [](const std::string&, const std::string& domain) {
    return domain.size() > 1 && (domain[1] - '0') % 2 == 0 ? kNowFriend : kNotFriend;
  };

  std::set<std::string> reasons;
  // In stretches of uneven length, as the batch hands them over, and all in one.
  for (size_t stretch : {size_t{256}, size_t{1}, size_t{700}}) {
    SCOPED_TRACE(stretch);
    for (size_t first = 0; first < messages.size(); first += stretch) {
      std::vector<PreparedMessage> prepared =
          PrepareMessages(messages, first, stretch, {&matcher, &kWeights, true});
      ASSERT_EQ(prepared.size(), std::min(stretch, messages.size() - first));
      for (size_t k = 0; k < prepared.size(); ++k) {
        const FetchedMessage& fetched = messages[first + k];
        MessageSummary alone;
        alone.Read(fetched);
        alone.Parse();
        const PreparedMessage& p = prepared[k];
        SCOPED_TRACE(first + k);
        EXPECT_EQ(p.repeatKey, alone.MakeRepeatKey());
        EXPECT_EQ(p.date, alone.Date());
        EXPECT_EQ(p.body, alone.Body());
        EXPECT_EQ(p.fields.sender, alone.Sender());
        EXPECT_EQ(p.fields.domain, alone.Domain());
        EXPECT_EQ(p.fields.subject, alone.Subject());
        EXPECT_EQ(p.fields.size, alone.Size());
        EXPECT_EQ(p.fields.attachments, alone.Attachments());
        ASSERT_TRUE(p.spamScore);
        for (int32_t level :
             {store::kVeryHigh, store::kHigh, store::kNormal, store::kLow, store::kVeryLow}) {
          context.securityLevel = level;
          const Judgement expected = Classify(MessageFields::Of(alone), context);
          const Judgement got = Classify(p.fields, context, *p.spamScore);
          EXPECT_EQ(got.verdict, expected.verdict) << "level " << level;
          EXPECT_EQ(got.reason, expected.reason) << "level " << level;
          reasons.insert(expected.reason);
        }
      }
    }
  }
  // The mail above reaches every rule.
  EXPECT_EQ(reasons,
            (std::set<std::string>{"", "23003", "23004", "23005", "23006", "23007", "23008"}));
}

TEST(BatchPrepassIdentityTest, NoSpamWordsNoScoreAndBodyOnlyWhenAsked) {
  std::vector<FetchedMessage> messages = {Nth(1), Nth(2)};
  std::vector<PreparedMessage> prepared =
      PrepareMessages(messages, 0, 10, {nullptr, nullptr, false});
  ASSERT_EQ(prepared.size(), 2u);
  for (const PreparedMessage& p : prepared) {
    EXPECT_FALSE(p.spamScore);
    EXPECT_TRUE(p.body.empty());
    EXPECT_FALSE(p.date.empty());
  }
  EXPECT_TRUE(PrepareMessages(messages, 5, 10, {}).empty());
}

}  // namespace
}  // namespace engine
