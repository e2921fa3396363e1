#include "bench/mail_corpus.h"

#include <cmath>
#include <ctime>
#include <random>

namespace bench {
namespace {

const char* const kSpamFirst[] = {"free",    "cheap",     "bonus",    "casino",     "winner",
                                  "prize",   "viagra",    "lottery",  "credit",     "crypto",
                                  "instant", "exclusive", "urgent",   "miracle",    "discount",
                                  "jackpot", "rolex",     "pharmacy", "loan",       "hot",
                                  "secret",  "limited",   "amazing",  "guaranteed", "risk-free"};
const char* const kSpamSecond[] = {
    "offer", "money",  "pills", "deal", "cash",   "access", "click", "now",   "gift",  "reward",
    "today", "income", "trial", "bid",  "profit", "spin",   "order", "claim", "watch", "dollars"};
const char* const kHam[] = {"meeting", "report", "minutes", "project",  "schedule", "draft",
                            "review",  "thanks", "please",  "attached", "agenda",   "budget",
                            "team",    "notes",  "weekend", "family",   "photos",   "question",
                            "the",     "and",    "for",     "with",     "about",    "tomorrow"};

std::string Pick(std::mt19937& random, const char* const* words, size_t count) {
  return words[random() % count];
}

std::string HamText(std::mt19937& random, size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text += Pick(random, kHam, std::size(kHam));
    text += random() % 11 == 0 ? "\r\n" : " ";
  }
  return text + "\r\n";
}

std::string SpamText(std::mt19937& random, size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text += Pick(random, kSpamFirst, std::size(kSpamFirst));
    text += ' ';
    text += Pick(random, kSpamSecond, std::size(kSpamSecond));
    text += random() % 6 == 0 ? "!\r\n" : " ";
  }
  return text + "\r\n";
}

// Base64-looking lines of 76 characters, as an attachment travels.
std::string AttachmentText(std::mt19937& random, size_t bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve(bytes + 80);
  while (text.size() < bytes) {
    for (int i = 0; i < 76; ++i) text += kAlphabet[random() % 64];
    text += "\r\n";
  }
  return text;
}

std::string DateDaysAgo(double days) {
  std::time_t when = std::time(nullptr) - static_cast<std::time_t>(days * 86400);
  std::tm tm{};
  gmtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

struct Shape {
  std::string from, subject, date, attachmentName;
  bool spamBody = false;
};

std::string Compose(std::mt19937& random, const Shape& shape, size_t size, size_t serial) {
  std::string head = "Return-Path: <" + shape.from + ">\r\nDate: " + shape.date +
                     "\r\nFrom: \"Sender\" <" + shape.from + ">\r\nTo: user@example.org\r\n" +
                     "Subject: " + shape.subject + "\r\nMessage-ID: <" + std::to_string(serial) +
                     "." + std::to_string(random()) + "@mail.example>\r\nMIME-Version: 1.0\r\n";
  // Spam travels as text; wanted mail above 16 KB carries an attachment.
  const bool attach = !shape.attachmentName.empty() || (size > 16 * 1024 && !shape.spamBody);
  auto text = [&](size_t bytes) {
    return shape.spamBody ? SpamText(random, bytes) : HamText(random, bytes);
  };
  if (!attach) {
    std::string body = text(size > head.size() + 64 ? size - head.size() - 64 : 64);
    return head + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body;
  }
  const std::string name = shape.attachmentName.empty()
                               ? "document" + std::to_string(serial % 97) + ".pdf"
                               : shape.attachmentName;
  const std::string text_part = text(600 + random() % 2400);
  const size_t used = head.size() + text_part.size() + 400;
  return head + "Content-Type: multipart/mixed; boundary=\"----=_NextPart_000_" +
         std::to_string(serial) + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n" +
         "------=_NextPart_000_" + std::to_string(serial) +
         "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + text_part + "\r\n" +
         "------=_NextPart_000_" + std::to_string(serial) +
         "\r\nContent-Type: application/octet-stream; name=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
         name + "\"\r\n\r\n" + AttachmentText(random, size > used ? size - used : 512) +
         "\r\n------=_NextPart_000_" + std::to_string(serial) + "--\r\n";
}

}  // namespace

const SenderSetting& TheSenderSetting() {
  static const SenderSetting setting = [] {
    SenderSetting s;
    std::mt19937 random(500);
    for (const char* first : kSpamFirst)
      for (const char* second : kSpamSecond)
        s.spamWords.push_back(std::string(first) + " " + second + ">" +
                              std::to_string(5 + random() % 46));
    for (int i = 0; i < 60; ++i)
      s.friends.push_back("friend" + std::to_string(i) + "@friends.example");
    for (int i = 0; i < 30; ++i)
      s.blocked.push_back("spammer" + std::to_string(i) + "@blocked.example");
    return s;
  }();
  return setting;
}

MailCorpus MakeMailCorpus(size_t count, uint32_t seed) { return MakeMailCorpus(count, seed, 0); }

MailCorpus MakeMailCorpus(size_t count, uint32_t seed, size_t messageBytes) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> logSize(std::log(2048.0), std::log(200.0 * 1024));
  MailCorpus corpus;
  std::string lastSpam;
  for (size_t i = 0; i < count; ++i) {
    const int kind = static_cast<int>(random() % 100);
    size_t size = static_cast<size_t>(std::exp(logSize(random)));
    if (kind >= 60) size = 2048 + size % (38 * 1024);  // spam: 2 KB to 40 KB
    if (messageBytes != 0) size = messageBytes;
    Shape shape;
    shape.date = DateDaysAgo((random() % 2880) / 1440.0);  // within the last two days
    shape.subject = HamText(random, 20 + random() % 30);
    shape.subject.resize(shape.subject.size() - 2);
    for (char& c : shape.subject)
      if (c == '\r' || c == '\n') c = ' ';
    if (kind < 30) {
      shape.from = "friend" + std::to_string(random() % 60) + "@friends.example";
    } else if (kind < 60) {
      // New senders: the "Add to friend list" action adds each at its first mail.
      shape.from = "person" + std::to_string(random() % 400) + "@mail" +
                   std::to_string(random() % 40) + ".example";
    } else {
      ++corpus.spamMeant;
      shape.from = "promo" + std::to_string(random() % 900) + "@offers.example";
      if (kind < 66) shape.from = "spammer" + std::to_string(random() % 30) + "@blocked.example";
      if (kind >= 66 && kind < 72) shape.attachmentName = "invoice.exe";
      if (kind >= 72 && kind < 76) shape.date = DateDaysAgo(10 + random() % 30);
      shape.spamBody = kind >= 76;
      if (shape.spamBody) shape.subject = SpamText(random, 40).substr(0, 40);
    }
    std::string message = Compose(random, shape, size, i);
    // Copies of one mail: the same sender, subject, size and date in one mailbox.
    if (kind >= 96 && !lastSpam.empty()) message = lastSpam;
    if (kind >= 76) lastSpam = message;
    corpus.bytes += message.size();
    corpus.messages.push_back(std::move(message));
  }
  return corpus;
}

}  // namespace bench
