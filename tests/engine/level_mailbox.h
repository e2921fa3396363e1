// A mailbox of seven messages whose verdicts differ from level to level, for whole check
// cycles against the test mail servers. Dated today, so the life time never expires them.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "mailfilter/store/app_state.h"
#include "mailfilter/store/sender_list_store.h"

namespace testmail {

// Today's date as a mail program writes it: English names whatever the locale.
inline std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d 08:00:00 +0000", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900);
  return text;
}

struct Mail {
  std::string from, subject, extra, body;
  std::string Text(int n) const {
    return "From: " + from + "\r\nTo: user@localhost\r\nSubject: " + subject +
           "\r\nDate: " + Today() + "\r\nMessage-ID: <" + std::to_string(n) + "@test.example>\r\n" +
           extra + "\r\n" + body + "\r\n";
  }
};

// With the spam words cheap 40, pills 20, offer 40: 0, 40, 80 and 60 points; a blocked
// sender, a program attachment and a sender on no list.
inline const std::vector<Mail> kMailbox = {
    {"ann@friends.example", "plain", "", "Hello there."},
    {"deals@spam.example", "sale", "", "Everything must go."},
    {"ann@friends.example", "forty", "", "cheap"},
    {"ann@friends.example", "program", "Content-Disposition: attachment; filename=\"a.exe\"\r\n",
     "see attached"},
    {"new@stranger.example", "hello", "", "Nice to meet you."},
    {"ann@friends.example", "eighty", "", "cheap offer"},
    {"ann@friends.example", "sixty", "", "cheap pills"},
};

// The rules the mailbox is made for, at the given level: those spam words, the zip
// extension, ann@friends.example a friend and spam.example blocked (written to the lists
// in the install folder), new senders added to the friends, a life time of 30 days.
inline void ConfigureRules(store::AppState& app, int level) {
  app.workingSettings.securityLevel = level;
  app.workingSettings.newSenderAction = store::kAddToFriends;
  app.workingSettings.mailLifeTimeDays = 30;
  app.workingSettings.timeoutMinutes = 1;
  app.extensionList = {"zip"};
  app.spam = store::SpamTable::FromWordList({"cheap>40", "pills>20", "offer>40"});
  store::SenderListStore lists(app.installPath);
  lists.Append(store::SenderListStore::kFriendFile, "ann", "friends.example", app.senders);
  lists.Append(store::SenderListStore::kBlockedFile, "*", "spam.example", app.senders);
}

}  // namespace testmail
