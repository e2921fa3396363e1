// `mailfilter quarantine`: the local copies of the messages the filter deleted.
//   list                one line per copy: id, saved, account, sender, subject, reason
//   restore ID          an IMAP copy goes back into its account's INBOX, unread
//   export ID FILE      the copy as an .eml file (the way back for a POP3 copy)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "mailfilter/app/commands.h"
#include "mailfilter/app/reason_text.h"
#include "mailfilter/app/terminal_person.h"
#include "mailfilter/engine/mime/header_display.h"
#include "mailfilter/engine/restored_copy.h"
#include "mailfilter/engine/session_factory.h"
#include "mailfilter/store/quarantine_files.h"
#include "mailfilter/store/quarantine_store.h"
#include "mailfilter/store/startup.h"

namespace app {
namespace {

int Fail(const std::string& line) {
  std::fprintf(stderr, "mailfilter: %s\n", line.c_str());
  return 1;
}

std::optional<uint64_t> ParseId(const char* text) {
  char* end = nullptr;
  unsigned long long id = std::strtoull(text, &end, 10);
  if (!*text || *end || id == 0 || text[0] == '-') return std::nullopt;
  return id;
}

std::string LocalTimeText(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string AccountOf(const store::QuarantineEntry& entry) {
  return entry.source.accountName.empty() ? entry.source.host : entry.source.accountName;
}

// Line breaks in a field would break the one-line-per-copy promise of the listing.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int List(const store::AppState& app, const store::QuarantineStore& quarantine) {
  for (const store::QuarantineEntry& e : quarantine.List()) {
    std::printf("%llu | %s | %s | %s | %s | %s\n", static_cast<unsigned long long>(e.id),
                LocalTimeText(e.savedAt).c_str(), OneLine(AccountOf(e)).c_str(),
                OneLine(mime::DisplayHeader(e.record.from)).c_str(),
                OneLine(mime::DisplayHeader(e.record.subject)).c_str(),
                OneLine(ReasonDisplayText(app.texts, e.record.reason)).c_str());
  }
  return 0;
}

int Restore(const store::AppState& app, const store::QuarantineStore& quarantine,
            const store::QuarantineEntry& entry) {
  const std::string id = std::to_string(entry.id);
  const engine::Protocol& protocol = engine::ProtocolForLetter(entry.source.kind);
  if (!protocol.appendToInbox)
    return Fail("copy " + id + " is from a " + std::string(protocol.name) +
                " mailbox, which cannot take a message back; " +
                "save it as a file with: mailfilter quarantine export " + id + " FILE");
  if (engine::WasPutBack(app.installPath, entry.id)) {
    std::printf("copy %s was put back into the INBOX of %s before; nothing appended\n", id.c_str(),
                AccountOf(entry).c_str());
    return 0;
  }
  std::string message, why;
  if (!quarantine.ReadCopy(entry, &message, &why)) return Fail(why);
  engine::SessionConfig config =
      engine::RestoreConfig(entry.source, app.installPath, app.Settings());
  TerminalPerson person(TerminalPerson::HaveTerminal());
  engine::AppendOutcome outcome = protocol.appendToInbox(config, message, person, {});
  if (!outcome.appended) return Fail("copy " + id + " not restored: " + outcome.status);
  engine::NotePutBack(app.installPath, config, entry, outcome);
  std::printf("copy %s is back in the INBOX of %s\n", id.c_str(), AccountOf(entry).c_str());
  // Put back, but not as the person's correction: the next check judges it as new mail.
  if (outcome.uid.empty())
    std::printf(
        "it could not be remembered as kept (%s): the next check judges it anew and may "
        "delete it again\n",
        outcome.unidentified.c_str());
  return 0;
}

int Export(const store::QuarantineStore& quarantine, const store::QuarantineEntry& entry,
           const std::string& file) {
  std::string why;
  if (!quarantine.Export(entry, file, &why)) return Fail(why);
  std::printf("copy %llu saved as %s\n", static_cast<unsigned long long>(entry.id), file.c_str());
  return 0;
}

int Usage() {
  std::fputs("Usage: mailfilter quarantine list | restore ID | export ID FILE\n", stderr);
  return 2;
}

}  // namespace

int RunQuarantineCommand(int argc, char** argv) {
  const std::string action = argc > 2 ? argv[2] : "";
  const bool known = (action == "list" && argc == 3) || (action == "restore" && argc == 4) ||
                     (action == "export" && argc == 5);
  if (!known) return Usage();

  store::AppState app;
  const store::StartupResult started = store::RunStartup(app);
  if (started == store::StartupResult::RegistryBusy) {
    std::fprintf(stderr, "mailfilter: %s\n", store::RegistryBusyText().c_str());
    return 1;
  }
  if (started == store::StartupResult::Refused) {
    std::fprintf(stderr, "%s\n",
                 app.texts.GetText(store::kCorruptedTextId, store::kCorruptedText).c_str());
    return 1;
  }
  store::QuarantineStore quarantine(app.installPath);
  // Copies in a folder another user may have changed are neither shown nor restored.
  std::string untrusted;
  if (::access(quarantine.FolderPath().c_str(), F_OK) == 0 &&
      !store::quarantine_files::IsTrustedFolder(quarantine.FolderPath(), &untrusted))
    return Fail(untrusted);
  if (action == "list") return List(app, quarantine);

  std::optional<uint64_t> id = ParseId(argv[3]);
  if (!id) return Fail(std::string("not a copy id: ") + argv[3]);
  std::optional<store::QuarantineEntry> entry = quarantine.Find(*id);
  if (!entry) return Fail("no copy " + std::to_string(*id) + " in the quarantine");
  if (action == "restore") return Restore(app, quarantine, *entry);
  return Export(quarantine, *entry, argv[4]);
}

}  // namespace app
