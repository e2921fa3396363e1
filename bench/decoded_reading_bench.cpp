// The judging step alone, without the network: the batch's parse-and-score pass over the
// 5,000 messages of the benchmark mailbox, with and without the decoded reading, on the
// threads the batch uses. The check cycle benchmark gives the goal's figure (check time,
// side by side); this one shows what the decoded reading costs where it runs, apart from
// the download's noise.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_report.h"
#include "bench/mail_corpus.h"
#include "mailfilter/engine/batch_prepass.h"
#include "mailfilter/engine/spam_score.h"
#include "mailfilter/store/app_state.h"
#include "tests/support/fetched_replies.h"

namespace {

constexpr size_t kMessages = 5000;
constexpr size_t kStretch = 256;  // as the batch hands its messages over
constexpr int kRepeats = 7;

double JudgeAll(const std::vector<engine::FetchedMessage>& messages,
                const engine::PrepareOptions& options, size_t* deletedHint) {
  size_t scored = 0;
  const double seconds = bench::SecondsOf([&] {
    for (size_t first = 0; first < messages.size(); first += kStretch)
      for (const engine::PreparedMessage& p :
           engine::PrepareMessages(messages, first, kStretch, options))
        scored += p.spamScore && *p.spamScore > 0;
  });
  *deletedHint = scored;
  return seconds;
}

}  // namespace

int main() {
  const bench::MailCorpus corpus = bench::MakeMailCorpus(kMessages, 0);
  std::vector<engine::FetchedMessage> messages;
  for (const std::string& mail : corpus.messages) {
    std::string reply = "+OK ";
    reply.append(std::to_string(mail.size()))
        .append(" octets\r\n")
        .append(mail)
        .append("\r\n.\r\n");
    messages.push_back(testsupport::Pop3Reply(std::move(reply)));
  }
  const store::SpamTable table =
      store::SpamTable::FromWordList(bench::TheSenderSetting().spamWords);
  const engine::SpamMatcher matcher(table.expressions);
  const engine::PrepareOptions literal{&matcher, &table.weights, true, false, table.total};
  const engine::PrepareOptions decoded{&matcher, &table.weights, true, true, table.total};

  std::vector<double> withDecoded, without;
  size_t scoredLiteral = 0, scoredDecoded = 0;
  JudgeAll(messages, decoded, &scoredDecoded);  // warms GMime, iconv and the caches
  for (int i = 0; i < kRepeats; ++i) {
    without.push_back(JudgeAll(messages, literal, &scoredLiteral));
    withDecoded.push_back(JudgeAll(messages, decoded, &scoredDecoded));
  }
  const double a = bench::Median(withDecoded), b = bench::Median(without);
  std::printf(
      "parse and score: literal %s, with the decoded reading %s; messages with a "
      "score: %zu literal, %zu decoded\n",
      bench::Duration(b).c_str(), bench::Duration(a).c_str(), scoredLiteral, scoredDecoded);
  bench::ReportFigure("decoded reading, parse and score 5,000 messages",
                      bench::Duration(a) + " (" + bench::Ratio(a / b) + ")",
                      bench::Duration(b) + " (literal reading alone)");
  return 0;
}
