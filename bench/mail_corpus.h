// A mailbox as a filter meets it: messages from 2 KB to 200 KB (sizes spread evenly on a
// log scale, so most are small and a few are large), about six in ten of them wanted
// mail from friends and new senders, the rest spam of the kinds the rules catch: dense
// spam words, a blocked sender, a program attachment, an old date, copies of one mail.
// Larger wanted mail carries an attachment, as it does in life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct MailCorpus {
  std::vector<std::string> messages;  // raw RFC 822 text, CR LF lines
  uint64_t bytes = 0;
  int spamMeant = 0;  // messages made to be judged spam
};

struct SenderSetting {
  std::vector<std::string> spamWords;  // "expression>degree", 500 of them
  std::vector<std::string> friends;    // name@domain
  std::vector<std::string> blocked;
};

const SenderSetting& TheSenderSetting();
MailCorpus MakeMailCorpus(size_t count, uint32_t seed);
// The same mix of senders and kinds, every message about messageBytes long (spam too).
MailCorpus MakeMailCorpus(size_t count, uint32_t seed, size_t messageBytes);

}  // namespace bench
