// The decoded reading beside the literal one: encoded advertising that the literal cuts
// let through is deleted, encoded friendly mail is kept by both, and whatever the
// literal reading deletes the decoded one deletes too.
#include "mailfilter/engine/decoded_judgement.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/batch_processor.h"
#include "mailfilter/engine/classifier.h"
#include "mailfilter/engine/mime/decoded_reading.h"
#include "mailfilter/engine/new_sender.h"
#include "mailfilter/engine/protocol.h"
#include "mailfilter/store/filter_settings.h"
#include "tests/engine/answering_person.h"
#include "tests/support/fetched_replies.h"
#include "tests/support/temp_dir.h"

namespace engine {
namespace {

// A handful of words as a user types them in the window (UTF-8), ten points each. At
// Normal a message needs 30 points: three matches in the text, or a subject match and one
// in the text.
const std::vector<std::string> kWords = {"viagra", "free money", "casino",
                                         "Gratisgeld f\xC3\xBCr Sie",
                                         "\xD0\xB4\xD0\xB5\xD1\x88\xD0\xB5\xD0\xB2\xD0\xBE"};
const std::vector<int32_t> kWeights = {10, 10, 10, 10, 10};
constexpr int64_t kTotal = 50;

std::string Base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text;
  for (size_t at = 0; encoded[at];) {
    size_t n = std::min<size_t>(76, std::strlen(encoded + at));
    text.append(encoded + at, n);
    text += "\r\n";
    at += n;
  }
  g_free(encoded);
  return text;
}

std::string Mail(const std::string& headers, const std::string& body,
                 const std::string& subject = "Hello") {
  return "From: ann@example.org\r\nSubject: " + subject +
         "\r\nDate: Thu, 04 Mar 2004 10:11:12 +0100\r\nMessage-ID: <1@example.org>\r\n"
         "MIME-Version: 1.0\r\n" +
         headers + "\r\n" + body;
}

std::string Mixed(const std::string& parts) { return "--b\r\n" + parts + "--b--\r\n"; }

// As a POP3 session hands it over; lines are not dot-stuffed because none starts with ".".
FetchedMessage Pop3(const std::string& mail) {
  return testsupport::Pop3Reply("+OK " + std::to_string(mail.size()) + " octets\r\n" + mail +
                                "\r\n.\r\n");
}

const std::string kMixed = "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
const std::string kText = "Content-Type: text/plain; charset=utf-8\r\n\r\nSee the attachment.\r\n";

struct Case {
  const char* name;
  std::string mail;
  const char* decodedReason;  // what the decoded reading deletes it with
};

std::vector<Case> EncodedAdvertising() {
  const std::string pitch = "viagra and casino and free money, only today";
  return {
      {"base64 body", Mail("Content-Transfer-Encoding: base64\r\n", Base64(pitch)), "23006"},
      {"quoted-printable body",
       Mail("Content-Transfer-Encoding: quoted-printable\r\n",
            "vi=\r\nagra and cas=69no and free=20mon=\r\ney\r\n"),
       "23006"},
      {"RFC 2047 subject, B", Mail("", "Hi.\r\n", "=?UTF-8?B?dmlhZ3JhIHZpYWdyYQ==?="), "23006"},
      {"RFC 2047 subject, Q", Mail("", "Hi.\r\n", "=?ISO-8859-1?Q?ca=73ino_=E0_casino?="), "23006"},
      {"HTML split by tags and entities",
       Mail("Content-Type: text/html\r\n",
            "<p>vi<b></b>agra</p><p>&#99;asino</p><p>free <span>money</span></p>\r\n"),
       "23006"},
      {"Latin-1 body matched by the word typed in UTF-8",
       Mail("Content-Type: text/plain; charset=iso-8859-1\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n",
            "Gratisgeld f=FCr Sie! Gratisgeld f=FCr Sie! Gratisgeld f=FCr Sie!\r\n"),
       "23006"},
      {"KOI8-R in base64 inside a multipart",
       Mail(kMixed, Mixed("Content-Type: text/plain; charset=koi8-r\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n" +
                          Base64("\xC4\xC5\xDB\xC5\xD7\xCF \xC4\xC5\xDB\xC5\xD7\xCF "
                                 "\xC4\xC5\xDB\xC5\xD7\xCF"))),
       "23006"},
      {"RFC 2231 file name",
       Mail(kMixed, Mixed(kText + "--b\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Disposition: attachment; filename*=UTF-8''invoice.exe"
                                  "\r\n\r\nTVo=\r\n")),
       "23008"},
      {"Content-Type name alone",
       Mail(kMixed, Mixed(kText + "--b\r\nContent-Type: application/octet-stream; "
                                  "name=\"screen.scr\"\r\n\r\nTVo=\r\n")),
       "23008"},
      {"file name in capitals",
       Mail(kMixed, Mixed(kText + "--b\r\nContent-Type: application/octet-stream\r\n"
                                  "Content-Disposition: attachment; filename=\"INVOICE.EXE\"\r\n"
                                  "\r\nTVo=\r\n")),
       "23008"},
      {"RFC 2231 continuations in a nested multipart",
       Mail(kMixed,
            Mixed(kText + "--b\r\nContent-Type: multipart/mixed; boundary=\"c\"\r\n\r\n--c\r\n" +
                  "Content-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n"
                  " filename*0*=iso-8859-1''rechnung_%FC; filename*1=ber.EXE\r\n\r\nTVo=\r\n"
                  "--c--\r\n")),
       "23008"},
      {"attached message with a base64 pitch",
       Mail(kMixed,
            Mixed(kText + "--b\r\nContent-Type: message/rfc822\r\n\r\n" +
                  "Subject: fwd\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(pitch))),
       "23006"},
  };
}

std::vector<Case> EncodedFriendlyMail() {
  return {
      {"base64 letter",
       Mail("Content-Transfer-Encoding: base64\r\n",
            Base64("Dear Ann, the minutes of Monday are attached.")),
       ""},
      {"Latin-1 greeting",
       Mail("Content-Type: text/plain; charset=iso-8859-1\r\n",
            "Gr\xFC\xDF"
            "e aus Wien\r\n",
            "=?ISO-8859-1?Q?Gr=FC=DFe?="),
       ""},
      // In base64, so that the literal reading sees none of the words either.
      {"HTML newsletter with words out of sight",
       Mail("Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n",
            Base64("<html><head><title>viagra casino</title><style>.free money{}</style>"
                   "</head><body><!-- casino casino --><img alt=\"viagra\">Club news"
                   "<script>var s='free money';</script></body></html>")),
       ""},
      {"one word in an encoded subject", Mail("", "See you.\r\n", "=?UTF-8?Q?casino_night?="), ""},
      {"a named program in the text, documents attached",
       Mail(kMixed,
            Mixed("Content-Type: text/plain\r\n\r\nRun setup.exe from the share.\r\n"
                  "--b\r\nContent-Type: application/pdf\r\n"
                  "Content-Disposition: attachment; filename*=UTF-8''Rechnung%20M%C3%A4rz.PDF\r\n"
                  "\r\nJVBERg==\r\n--b\r\nContent-Type: application/zip; name=\"photos.ZIP\"\r\n"
                  "\r\nUEs=\r\n")),
       ""},
  };
}

class DecodedJudgementTest : public ::testing::Test {
 protected:
  DecodedJudgementTest() {
    senders_.Add(store::SenderList::Friends, "ann", "example.org");
    context_.securityLevel = store::kNormal;
    context_.extensionList = &extensions_;
    context_.senders = &senders_;
    context_.spam = &matcher_;
    context_.spamWeights = &kWeights;
    context_.spamTotal = kTotal;
  }

  Judgement Judge(const FetchedMessage& message, bool decoded) {
    PrepareOptions options{&matcher_, &kWeights, true, decoded, kTotal};
    std::vector<PreparedMessage> prepared = PrepareMessages({message}, 0, 1, options);
    return Classify(prepared[0].fields, context_, prepared[0].spamScore,
                    prepared[0].partExtensions);
  }

  store::SenderRules senders_;
  std::vector<std::string> extensions_ = {"exe", "zip"};
  SpamMatcher matcher_{kWords};
  ClassifyContext context_;
};

TEST_F(DecodedJudgementTest, EncodedAdvertisingTheLiteralReadingKeepsIsDeleted) {
  for (const Case& c : EncodedAdvertising()) {
    SCOPED_TRACE(c.name);
    const FetchedMessage message = Pop3(c.mail);
    EXPECT_EQ(Judge(message, false).verdict, kKeep);
    Judgement decoded = Judge(message, true);
    EXPECT_EQ(decoded.verdict, kDelete);
    EXPECT_EQ(decoded.reason, c.decodedReason);
  }
}

TEST_F(DecodedJudgementTest, EncodedFriendlyMailIsKeptByBoth) {
  for (const Case& c : EncodedFriendlyMail()) {
    SCOPED_TRACE(c.name);
    const FetchedMessage message = Pop3(c.mail);
    EXPECT_EQ(Judge(message, false).verdict, kKeep);
    EXPECT_EQ(Judge(message, true).verdict, kKeep);
  }
}

TEST_F(DecodedJudgementTest, ImapLiteralsAreReadAsWell) {
  const std::string mail = EncodedAdvertising()[0].mail;
  const FetchedMessage message = testsupport::ImapReply(
      "* 1 FETCH (BODY[] {" + std::to_string(mail.size()) + "}\r\n" + mail + ")\r\nA7 OK done\r\n",
      static_cast<int64_t>(mail.size()));
  EXPECT_EQ(Judge(message, false).verdict, kKeep);
  EXPECT_EQ(Judge(message, true).verdict, kDelete);
}

TEST_F(DecodedJudgementTest, VeryHighComparesTheListWithoutRegardToCase) {
  context_.securityLevel = store::kVeryHigh;
  context_.sizeLimitOctets = 1 << 20;
  extensions_ = {"Zip", "exe"};
  const FetchedMessage message = Pop3(EncodedFriendlyMail()[4].mail);  // photos.ZIP
  EXPECT_EQ(Judge(message, false).verdict, kKeep);
  EXPECT_EQ(Judge(message, true).reason, kReasonListedExtension);
}

TEST_F(DecodedJudgementTest, TheLiteralReadingIsUnchanged) {
  // The fields, the repeat key, the body kept for the history: all as without the decoded
  // reading, for every message above.
  std::vector<Case> all = EncodedAdvertising();
  for (Case& c : EncodedFriendlyMail()) all.push_back(c);
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    std::vector<FetchedMessage> message = {Pop3(c.mail)};
    PreparedMessage literal = PrepareMessages(message, 0, 1, {&matcher_, &kWeights, true})[0];
    PreparedMessage both =
        PrepareMessages(message, 0, 1, {&matcher_, &kWeights, true, true, kTotal})[0];
    EXPECT_EQ(both.repeatKey, literal.repeatKey);
    EXPECT_EQ(both.body, literal.body);
    EXPECT_EQ(both.date, literal.date);
    EXPECT_EQ(both.fields.sender, literal.fields.sender);
    EXPECT_EQ(both.fields.subject, literal.fields.subject);
    EXPECT_EQ(both.fields.attachments, literal.fields.attachments);
    EXPECT_EQ(both.fields.size, literal.fields.size);
    EXPECT_GE(*both.spamScore, *literal.spamScore);
  }
}

TEST(DecodedScoreTest, StrongerScoreFollowsTheSignOfTheTotal) {
  EXPECT_EQ(StrongerSpamScore(10, 30, 50), 30);
  EXPECT_EQ(StrongerSpamScore(30, 10, 50), 30);
  EXPECT_EQ(StrongerSpamScore(-10, -30, -50), -30);  // degree 60 beats degree 20
  EXPECT_EQ(StrongerSpamScore(5, 7, 0), 7);          // degree 0 either way
}

TEST(DecodedScoreTest, TextsAreScoredApartAndAddUp) {
  SpamMatcher matcher({"ab", "x"});
  const std::vector<int32_t> weights = {10, 1};
  // "a" + "b" across two parts is no match; each part's own matches count.
  EXPECT_EQ(matcher.ScoreTexts(weights, {"a", "b"}, ""), 0);
  EXPECT_EQ(matcher.ScoreTexts(weights, {"ab x", "ab"}, "x"), 10 + 1 + 10 + 2);
  EXPECT_EQ(matcher.ScoreTexts(weights, {}, "ab"), matcher.Score(weights, "", "ab"));
}

// The batch as the program runs it: Settings.ini key 10013 = 0 judges by the literal
// reading alone.
TEST(DecodedSettingTest, TheHiddenKeyTurnsTheDecodedReadingOff) {
  testsupport::TempDir dir;
  testsupport::IsolateEnvironment(dir.Path());
  store::AppState app;
  app.installPath = dir.Path();
  app.texts.SetInstallPath(dir.Path());
  app.workingSettings.securityLevel = store::kNormal;
  app.workingSettings.mailLifeTimeDays = 100000;
  app.spam = store::SpamTable::FromWordList({"viagra>10", "casino>10", "free money>10"});
  app.senders.Add(store::SenderList::Friends, "ann", "example.org");
  AnsweringPerson person;
  CycleState cycle;
  const std::vector<FetchedMessage> batch = {Pop3(EncodedAdvertising()[0].mail),
                                             Pop3(EncodedAdvertising()[7].mail)};
  const BatchAccount account{"Home", "pop.example.org", &ProtocolForLetter('P'), 0};
  BatchOptions dryRun;
  dryRun.dryRun = true;

  EXPECT_EQ(AppBatchProcessor(app, cycle, person, dryRun).JudgeBatch(account, batch).verdicts,
            (std::vector<uint8_t>{kDelete, kDelete}));
  app.workingSettings.decodedReading = 0;
  EXPECT_EQ(AppBatchProcessor(app, cycle, person, dryRun).JudgeBatch(account, batch).verdicts,
            (std::vector<uint8_t>{kKeep, kKeep}));
}

// Differential: random mail in random encodings, random words and weights (negative ones
// and negative totals too), every level. Whatever the literal verdict deletes, the
// verdict with the decoded reading beside it deletes as well.
std::string RandomText(std::mt19937& random, const std::vector<std::string>& pieces, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()] + (random() % 3 ? " " : "");
  return text;
}

std::string Encode(std::mt19937& random, const std::string& text, std::string* headers) {
  switch (random() % 5) {
    case 0:
      *headers += "Content-Transfer-Encoding: base64\r\n";
      return Base64(text);
    case 1: {
      *headers += "Content-Transfer-Encoding: quoted-printable\r\n";
      std::string qp;
      for (char c : text) qp += c == 'a' ? std::string("=61") : std::string(1, c);
      return qp + "\r\n";
    }
    case 2:
      *headers += "Content-Type: text/html\r\n";
      return "<p>" + text + "</p>\r\n";
    case 3:
      *headers += "Content-Type: text/plain; charset=iso-8859-1\r\n";
      return text + "\r\n";
    default:
      return text + "\r\n";
  }
}

TEST(DecodedDifferentialTest, DecodedVerdictDeletesWheneverTheLiteralOneDoes) {
  std::mt19937 random(20040304);
  const std::vector<std::string> pieces = {"free", "money", "ab",   "a",      "b",
                                           "<b>",  "=?",    "\xE9", "casino", "filename=\"x.exe\"",
                                           "re:",  "="};
  int literalDeletes = 0, decodedOnlyDeletes = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> words;
    std::vector<int32_t> weights;
    int64_t total = 0;
    for (int n = 1 + random() % 4; n > 0; --n) {
      words.push_back(RandomText(random, pieces, 1 + random() % 2));
      // Every other round without negative weights, where the batch may save itself the
      // decoded score when it cannot win.
      weights.push_back(static_cast<int32_t>(random() % 60) - (round % 2 ? 15 : 0));
      total += weights.back();
    }
    if (random() % 5 == 0) total = -total;  // a total out of step with the words
    std::string headers;
    const std::string body = Encode(random, RandomText(random, pieces, random() % 30), &headers);
    std::string subject = RandomText(random, pieces, random() % 4);
    if (random() % 2) {
      gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(subject.data()), subject.size());
      subject = std::string("=?UTF-8?B?") + b64 + "?=";
      g_free(b64);
    }
    const FetchedMessage message = Pop3(Mail(headers, body, subject));

    const SpamMatcher matcher(words);
    store::SenderRules senders;
    senders.Add(store::SenderList::Friends, "ann", "example.org");
    const std::vector<std::string> extensions = {"exe"};
    ClassifyContext context;
    context.sizeLimitOctets = 100000;
    context.extensionList = &extensions;
    context.senders = &senders;
    context.spam = &matcher;
    context.spamWeights = &weights;
    context.spamTotal = total;
    const std::vector<FetchedMessage> batch = {message};
    PreparedMessage literal = PrepareMessages(batch, 0, 1, {&matcher, &weights, false})[0];
    PreparedMessage decoded =
        PrepareMessages(batch, 0, 1, {&matcher, &weights, false, true, total})[0];
    // The stronger of the two scores, as if the decoded one were always worked out.
    std::string reply;
    const mime::DecodedReading full = mime::ReadDecoded(MessageTextOf(message, &reply));
    ASSERT_EQ(*decoded.spamScore,
              StrongerSpamScore(*literal.spamScore,
                                matcher.ScoreTexts(weights, full.texts, full.subject), total))
        << "round " << round;
    for (int32_t level :
         {store::kVeryHigh, store::kHigh, store::kNormal, store::kLow, store::kVeryLow}) {
      context.securityLevel = level;
      const Judgement l = Classify(literal.fields, context, literal.spamScore, {});
      const Judgement d =
          Classify(decoded.fields, context, decoded.spamScore, decoded.partExtensions);
      if (l.verdict == kDelete) {
        ++literalDeletes;
        ASSERT_EQ(d.verdict, kDelete) << "round " << round << " level " << level;
      } else if (d.verdict == kDelete) {
        ++decodedOnlyDeletes;
      }
    }
  }
  // Both kinds of outcome occur, so the rule was put to the test.
  EXPECT_GT(literalDeletes, 100);
  EXPECT_GT(decodedOnlyDeletes, 20);
}

}  // namespace
}  // namespace engine
