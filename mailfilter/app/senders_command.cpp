// `mailfilter senders`: the new senders that wait for an answer (found under "Ask me"
// while nobody could be asked), and their answers: friend and block add the sender to
// that list, as the New User prompt's buttons do; ignore lets the next check delete the
// sender's kept mail without adding it to a list, as the prompt's Ignore would have.
#include <cstdio>
#include <ctime>
#include <string>

#include "mailfilter/app/commands.h"
#include "mailfilter/store/pending_senders.h"
#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/store/startup.h"

namespace app {
namespace {

std::string DateText(int64_t seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

int List(const store::PendingSenderStore& pending) {
  const auto senders = pending.List();
  if (senders.empty()) {
    std::puts("No new sender waits for an answer.");
    return 0;
  }
  for (const store::PendingSender& s : senders) {
    std::printf("%s\t%lld message%s kept, first seen %s in %s\n", s.Address().c_str(),
                static_cast<long long>(s.messages), s.messages == 1 ? "" : "s",
                DateText(s.firstSeen).c_str(), s.account.c_str());
  }
  return 0;
}

int Answer(const store::AppState& app, const std::string& answer, const std::string& address) {
  store::PendingSenderStore pending(app.installPath);
  std::optional<store::PendingSender> sender = pending.Find(address);
  if (!sender) {
    std::fprintf(stderr, "mailfilter: %s does not wait for an answer (see mailfilter senders)\n",
                 address.c_str());
    return 1;
  }
  if (answer == "ignore") {
    if (!pending.MarkIgnored(address)) {
      std::fprintf(stderr, "mailfilter: cannot write %s\n", store::PendingSenderStore::kFileName);
      return 1;
    }
    std::printf("%s ignored: the next check deletes the mail it kept\n", address.c_str());
    return 0;
  }
  const bool friends = answer == "friend";
  const char* file =
      friends ? store::SenderListStore::kFriendFile : store::SenderListStore::kBlockedFile;
  store::SenderRules rules;  // the running filter reads the file again before its next check
  if (store::SenderListStore(app.installPath).Append(file, sender->name, sender->domain, rules) <
      0) {
    std::fprintf(stderr, "mailfilter: cannot add %s to %s\n", address.c_str(), file);
    return 1;
  }
  pending.Remove(address);
  std::printf("%s added to the %s list\n", address.c_str(), friends ? "friend" : "blocked");
  return 0;
}

}  // namespace

int RunSendersCommand(int argc, char** argv) {
  const bool answering = argc == 4;
  const std::string answer = answering ? argv[2] : "";
  if (!(argc == 2 ||
        (answering && (answer == "friend" || answer == "block" || answer == "ignore")))) {
    std::fputs("Usage: mailfilter senders [friend|block|ignore ADDRESS]\n", stderr);
    return 2;
  }
  store::AppState app;
  if (store::RunStartup(app) == store::StartupResult::Refused) {
    std::fprintf(stderr, "mailfilter: %s\n",
                 app.texts.GetText(store::kCorruptedTextId, store::kCorruptedText).c_str());
    return 1;
  }
  if (!answering) return List(store::PendingSenderStore(app.installPath));
  return Answer(app, answer, argv[3]);
}

}  // namespace app
