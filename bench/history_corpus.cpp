#include "bench/history_corpus.h"

#include <random>
#include <string>

namespace bench {
namespace {

const char* const kWords[] = {"meeting",  "invoice", "the",      "report", "offer", "please",
                              "attached", "regards", "tomorrow", "free",   "win",   "project",
                              "account",  "update",  "price",    "order",  "and",   "for"};

std::string Words(std::mt19937& random, size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text += kWords[random() % std::size(kWords)];
    text += random() % 12 == 0 ? "\r\n" : " ";
  }
  return text;
}

}  // namespace

std::vector<store::HistoryRecord> MakeHistoryRecords(size_t count, uint32_t seed) {
  static const char* const kReasons[] = {
      "23003", "23004", "23006",
      "23008", "23009", "23006 Mail has exceeded its life time at the server\n"};
  std::mt19937 random(seed);
  std::vector<store::HistoryRecord> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    store::HistoryRecord record;
    record.date = std::string("Thu, ") + std::to_string(10 + i % 18) + " Mar 2004";
    record.from = std::string("sender") + std::to_string(random() % 5000) + "@example" +
                  std::to_string(random() % 300) + ".com";
    record.subject = Words(random, 20 + random() % 40);
    for (char& c : record.subject)
      if (c == '\r' || c == '\n') c = ' ';
    if (random() % 3 == 0) record.reason = kReasons[random() % std::size(kReasons)];
    record.body = std::string("Message-ID: <") + std::to_string(i) + "@example.com>\r\n" +
                  Words(random, 200 + random() % 2000) + "\r\n";
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace bench
