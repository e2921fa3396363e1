#include "bench/install_folder.h"

#include "bench/child_run.h"
#include "bench/mail_corpus.h"
#include "mailfilter/store/account_store.h"
#include "mailfilter/store/filter_settings.h"
#include "mailfilter/store/sender_list_store.h"
#include "mailfilter/store/settings_store.h"

namespace bench {
namespace {

void AddSenders(store::SenderListStore& lists, const char* fileName,
                const std::vector<std::string>& senders) {
  store::SenderRules rules;
  for (const std::string& sender : senders) {
    const size_t at = sender.find('@');
    lists.Append(fileName, sender.substr(0, at), sender.substr(at + 1), rules);
  }
}

}  // namespace

bool MakeInstallFolder(const std::string& mailfilter, const std::string& folder,
                       const AccountSpec& account, std::string* error) {
  ChildRun setup = RunChild({mailfilter, "setup", folder});
  if (!setup.exitedZero) {
    *error = "mailfilter setup: " + setup.output;
    return false;
  }
  store::AppState app;
  app.installPath = folder;
  app.settingsPath = folder + "/Settings.ini";
  store::SettingsStore::LoadSettings(app);
  app.workingSettings.pop3Port = account.pop3Port;
  app.workingSettings.imapPort = account.imapPort;
  app.workingSettings.securityLevel = 2;  // Normal
  app.workingSettings.newSenderAction = store::kAddToFriends;
  app.workingSettings.decodedReading = account.decodedReading ? 1 : 0;
  app.spamWordList = TheSenderSetting().spamWords;
  app.extensionList = {"exe", "scr", "pif", "bat", "vbs"};
  store::SettingsStore::SaveSettings(app);

  store::MailAccount mailbox;
  mailbox.protocolLetter = account.kind;
  mailbox.name = account.kind == 'P' ? "bench pop3" : "bench imap";
  mailbox.server = "127.0.0.1";
  mailbox.userName = account.user;
  mailbox.password = account.password;
  if (store::AccountStore(folder).Append(mailbox) != store::AppendResult::Ok) {
    *error = "the account could not be stored";
    return false;
  }
  store::SenderListStore lists(folder);
  AddSenders(lists, store::SenderListStore::kFriendFile, TheSenderSetting().friends);
  AddSenders(lists, store::SenderListStore::kBlockedFile, TheSenderSetting().blocked);
  return true;
}

}  // namespace bench
