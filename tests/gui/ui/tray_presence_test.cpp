// The tray's menu, its "Start at login" entry, the tooltip of the last checks and which
// check results are worth a notification.
#include "mailfilter/ui/tray_presence.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <filesystem>

#include "mailfilter/engine/protocol.h"
#include "mailfilter/ui/mailbox_notices.h"
#include "tests/gui/ui/ui_fixture.h"

namespace {

using engine::SessionFailure;
using engine::SessionReport;

SessionReport Report(const std::string& name, char kind, SessionFailure failure, size_t judged,
                     size_t deleted, const std::string& status = "") {
  SessionReport r;
  r.accountName = name;
  r.protocol = &engine::ProtocolForLetter(kind);
  r.failure = failure;
  r.started = failure == SessionFailure::None || failure == SessionFailure::Login;
  r.judged = judged;
  r.spam = deleted;
  r.deleted = deleted;
  r.status = status;
  return r;
}

class MailboxNotices : public uitest::UiTest {};

TEST_F(MailboxNotices, OnlyDeletionsAndFailuresTheUserMustMendAreNotified) {
  struct Case {
    SessionReport report;
    std::optional<std::string> summary;
  };
  const Case cases[] = {
      {Report("Demo", 'P', SessionFailure::None, 5, 3), "3 messages deleted from Demo mailbox"},
      {Report("Demo", 'P', SessionFailure::None, 5, 1), "1 message deleted from Demo mailbox"},
      {Report("Demo", 'P', SessionFailure::None, 5, 0), std::nullopt},
      {Report("Work", 'I', SessionFailure::Login, 0, 0,
              "Faild due to incorrect user name or password"),
       "Work: the user name or password was refused"},
      {Report("Work", 'I', SessionFailure::Certificate, 0, 0,
              "Connection Error\ncertificate has expired"),
       "Work: the server's certificate was refused"},
      // A server that is down or busy mends itself: the tooltip says it, no notification.
      {Report("Work", 'I', SessionFailure::Connection, 0, 0, "Connection Error"), std::nullopt},
      {Report("Work", 'I', SessionFailure::Protocol, 0, 0, "Server is busy"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.accountName + " " + c.report.status);
    std::optional<ui::Notice> notice = ui::NoticeFor(c.report, app.texts);
    ASSERT_EQ(notice.has_value(), c.summary.has_value());
    if (notice) {
      EXPECT_EQ(notice->summary, *c.summary);
    }
  }
  EXPECT_NE(ui::NoticeFor(cases[4].report, app.texts)->body.find("certificate has expired"),
            std::string::npos);
}

TEST_F(MailboxNotices, TheTooltipKeepsTheLastCheckOfEveryMailbox) {
  ui::LastChecks checks;
  EXPECT_EQ(checks.Tooltip(), "Vantrel Mail Filter\nNo check yet");
  std::tm at{};
  at.tm_year = 126;
  at.tm_mon = 11;
  at.tm_mday = 24;
  at.tm_hour = 21;
  at.tm_min = 40;
  at.tm_isdst = -1;
  const std::time_t when = std::mktime(&at);
  checks.Update({Report("Demo", 'P', SessionFailure::None, 5, 3),
                 Report("Work", 'I', SessionFailure::Login, 0, 0,
                        "Faild due to incorrect user name or password\nsecond line")},
                when);
  EXPECT_EQ(checks.Tooltip(),
            "Vantrel Mail Filter\nWork (IMAP) 21:40: login refused - Faild due to incorrect user "
            "name or password\nDemo (POP3) 21:40: 5 judged, 3 deleted");
  // A mailbox still busy with the check before keeps its line; the others are replaced.
  SessionReport busy = Report("Demo", 'P', SessionFailure::None, 0, 0, "Still busy");
  busy.started = false;
  checks.Update({busy, Report("Work", 'I', SessionFailure::None, 2, 0)}, when + 300);
  EXPECT_EQ(checks.Tooltip(),
            "Vantrel Mail Filter\nWork (IMAP) 21:45: 2 judged, 0 deleted\nDemo (POP3) 21:40: 5 "
            "judged, 3 deleted");
}

class TrayPresenceTest : public uitest::UiTest {};

TEST_F(TrayPresenceTest, TheMenuReachesItsHandlersAndStartAtLoginWritesTheAutostartEntry) {
  std::vector<std::string> calls;
  const std::string entry = dir.File("config/autostart/mailfilter.desktop");
  ui::TrayPresence tray(
      {[&] { calls.push_back("configuration"); }, [&] { calls.push_back("check"); },
       [&] { calls.push_back("history"); }, [&] { calls.push_back("quit"); }},
      ui::AutostartEntry(entry), app.texts);
  std::vector<std::string> texts;
  for (QAction* action : tray.Menu().actions())
    if (!action->isSeparator()) texts.push_back(action->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Configuration...", "Check Now", "Mail History...",
                                             "Start at login", "Quit"}));
  for (QAction* action : tray.Menu().actions())
    if (!action->isCheckable() && !action->isSeparator()) action->trigger();
  EXPECT_EQ(calls, (std::vector<std::string>{"configuration", "check", "history", "quit"}));

  emit tray.Icon().activated(QSystemTrayIcon::Trigger);
  emit tray.Icon().activated(QSystemTrayIcon::DoubleClick);
  emit tray.Icon().activated(QSystemTrayIcon::Context);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "configuration"), 3);

  ASSERT_FALSE(tray.StartAtLogin()->isChecked());
  tray.StartAtLogin()->trigger();
  ASSERT_TRUE(std::filesystem::exists(entry));
  const std::string text = testsupport::ReadFile(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=mailfilter\n"), std::string::npos);
  tray.StartAtLogin()->trigger();
  EXPECT_FALSE(std::filesystem::exists(entry));

  // An entry made before is shown as checked; one the session hides is not.
  testsupport::WriteFile(entry, "[Desktop Entry]\nExec=mailfilter\n");
  EXPECT_TRUE(
      ui::TrayPresence({}, ui::AutostartEntry(entry), app.texts).StartAtLogin()->isChecked());
  testsupport::WriteFile(entry, "[Desktop Entry]\nExec=mailfilter\nHidden=true\n");
  EXPECT_FALSE(
      ui::TrayPresence({}, ui::AutostartEntry(entry), app.texts).StartAtLogin()->isChecked());
}

TEST_F(TrayPresenceTest, ACheckSetsTheTooltipAndSendsOneNoticePerMailbox) {
  ui::TrayPresence tray({}, ui::AutostartEntry(dir.File("autostart.desktop")), app.texts);
  tray.CheckFinished({Report("Demo", 'P', SessionFailure::None, 4, 2),
                      Report("Work", 'I', SessionFailure::Certificate, 0, 0,
                             "Connection Error\ncertificate is not trusted"),
                      Report("Home", 'P', SessionFailure::None, 1, 0)});
  EXPECT_EQ(tray.Sent(), (std::vector<std::string>{"2 messages deleted from Demo mailbox",
                                                   "Work: the server's certificate was refused"}));
  const std::string tip = tray.Icon().toolTip().toStdString();
  EXPECT_NE(tip.find("Demo (POP3) "), std::string::npos) << tip;
  EXPECT_NE(tip.find(": 4 judged, 2 deleted"), std::string::npos) << tip;
  EXPECT_NE(tip.find("Work (IMAP) "), std::string::npos) << tip;
  EXPECT_NE(tip.find("Home (POP3) "), std::string::npos) << tip;
}

// In German the menu and the notices read German; a language chosen while the program
// runs reaches the menu the next time it opens.
TEST_F(TrayPresenceTest, TheMenuAndTheNoticesFollowTheLanguage) {
  ui::TrayPresence tray({}, ui::AutostartEntry(dir.File("autostart.desktop")), app.texts);
  EXPECT_EQ(tray.Menu().actions().front()->text(), "Configuration...");
  UseShippedLanguage("German");
  emit tray.Menu().aboutToShow();
  std::vector<std::string> texts;
  for (QAction* action : tray.Menu().actions())
    if (!action->isSeparator()) texts.push_back(action->text().toStdString());
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Konfiguration...", "Jetzt prüfen", "E-Mail-Verlauf...",
                                      "Bei der Anmeldung starten", "Beenden"}));
  tray.CheckFinished({Report("Demo", 'P', SessionFailure::None, 4, 3),
                      Report("Eins", 'P', SessionFailure::None, 4, 1),
                      Report("Work", 'I', SessionFailure::Login, 0, 0, "Faild")});
  EXPECT_EQ(tray.Sent(),
            (std::vector<std::string>{"3 Nachrichten aus dem Postfach Demo gelöscht",
                                      "1 Nachricht aus dem Postfach Eins gelöscht",
                                      "Work: Benutzername oder Passwort wurde abgelehnt"}));
}

// A mailbox name that looks like a format is shown as it is.
TEST_F(MailboxNotices, AMailboxNameIsNeverReadAsAFormat) {
  std::optional<ui::Notice> notice =
      ui::NoticeFor(Report("%s %d %n", 'P', SessionFailure::None, 2, 2), app.texts);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->summary, "2 messages deleted from %s %d %n mailbox");
}

}  // namespace
