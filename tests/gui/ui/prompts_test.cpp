// The engine's questions on the screen: asked from an engine thread, shown on the GUI
// thread while that thread waits; and the texts of the two prompts.
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <thread>

#include "mailfilter/ui/control_texts.h"
#include "mailfilter/ui/credentials_prompt.h"
#include "mailfilter/ui/gui_person.h"
#include "mailfilter/ui/new_user_prompt.h"
#include "mailfilter/ui/resources.h"
#include "tests/gui/ui/ui_fixture.h"

namespace uitest {
namespace {

// Runs question on a thread of its own, as a mail session does, while this (the GUI)
// thread keeps taking events.
template <class Result>
Result AskFromEngineThread(std::function<Result()> question) {
  std::atomic<bool> done{false};
  Result result{};
  std::thread engine([&] {
    result = question();
    done = true;
  });
  for (int i = 0; i < 500 && !done; ++i) QTest::qWait(5);
  engine.join();
  return result;
}

using PersonTest = UiTest;

TEST_F(PersonTest, NewSenderAnswersComeBackToTheEngineThread) {
  ui::GuiPerson person(app.texts);
  struct Case {
    int button;  // 0: Esc
    engine::NewSenderAnswer answer;
  } cases[] = {{ui::NewUserPrompt::kFriend, engine::NewSenderAnswer::Friend},
               {ui::NewUserPrompt::kBlock, engine::NewSenderAnswer::Block},
               {ui::NewUserPrompt::kIgnore, engine::NewSenderAnswer::Ignore},
               {0, engine::NewSenderAnswer::Block}};
  for (const Case& c : cases) {
    std::thread::id shownOn;
    std::string question;
    ModalRecorder dialogs([&](QDialog& dialog) {
      shownOn = std::this_thread::get_id();
      auto& prompt = static_cast<ui::NewUserPrompt&>(dialog);
      question = prompt.findChild<QLabel*>()->text().toStdString();
      if (c.button == 0) {
        prompt.show();
        QTest::keyClick(&prompt, Qt::Key_Escape);
      } else {
        prompt.Button(c.button)->click();
      }
      return prompt.result();
    });
    auto answer = AskFromEngineThread<engine::NewSenderAnswer>(
        [&] { return person.AskNewSender("joe@example.test  has sent you an e-mail"); });
    EXPECT_EQ(answer, c.answer) << c.button;
    EXPECT_EQ(shownOn, std::this_thread::get_id());
    EXPECT_EQ(question, "joe@example.test  has sent you an e-mail");
    ASSERT_EQ(dialogs.Seen().size(), 1u);
    EXPECT_EQ(dialogs.Seen()[0].title, "New User");
  }
}

TEST_F(PersonTest, CredentialsShowTheCurrentValuesAndReturnTheTypedOnes) {
  ui::GuiPerson person(app.texts);
  std::string shownUser, shownPassword;
  ModalRecorder dialogs([&](QDialog& dialog) {
    auto& prompt = static_cast<ui::CredentialsPrompt&>(dialog);
    shownUser = prompt.UserNameEdit()->text().toStdString();
    shownPassword = prompt.PasswordEdit()->text().toStdString();
    EXPECT_EQ(prompt.PasswordEdit()->echoMode(), QLineEdit::Password);
    prompt.UserNameEdit()->setText("alice");
    prompt.PasswordEdit()->setText("secret");
    prompt.accept();
    return prompt.result();
  });
  auto answer = AskFromEngineThread<std::optional<engine::Credentials>>([&] {
    return person.AskCredentials("Work mail", {"al", "old"});
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->userName, "alice");
  EXPECT_EQ(answer->password, "secret");
  EXPECT_EQ(shownUser, "al");
  EXPECT_EQ(shownPassword, "old");
  EXPECT_EQ(dialogs.Seen()[0].title, "Work mail");
}

TEST_F(PersonTest, CancelledCredentialsAreNoAnswer) {
  ui::GuiPerson person(app.texts);
  ModalRecorder dialogs;  // Cancel
  EXPECT_FALSE(person.AskCredentials("Work mail", {"al", ""}).has_value());
}

TEST_F(PersonTest, MessageBoxesCarryTheirIcons) {
  ui::GuiPerson person(app.texts);
  ModalRecorder boxes([](QDialog&) { return int(QDialog::Accepted); });
  AskFromEngineThread<bool>([&] {
    person.ShowMessage("Can't login at this time\r\nServer refuses connection or invalid password",
                       "Login Faild", engine::MessageIcon::Error);
    person.ShowMessage("x", "y", engine::MessageIcon::Exclamation);
    person.ShowMessage("x", "y", engine::MessageIcon::Stop);
    person.ShowMessage("x", "y", engine::MessageIcon::Information);
    return true;
  });
  ASSERT_EQ(boxes.Seen().size(), 4u);
  EXPECT_EQ(boxes.Seen()[0].text,
            "Can't login at this time\nServer refuses connection or invalid password");
  EXPECT_EQ(boxes.Seen()[0].title, "Login Faild");
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes.Seen()[1].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes.Seen()[2].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes.Seen()[3].icon, QMessageBox::Information);
}

// The prompts and the "Login Faild" box carry the program's icon, not the desktop's
// generic one.
TEST_F(PersonTest, PromptsAndBoxesCarryTheProgramsIcon) {
  ui::UseProgramIconForAllWindows();
  const QImage program = ui::ProgramIcon().pixmap(32).toImage();
  ui::GuiPerson person(app.texts);
  std::vector<QImage> icons;
  ModalRecorder answers([&](QDialog& dialog) {
    icons.push_back(dialog.windowIcon().pixmap(32).toImage());
    return int(QDialog::Rejected);
  });
  AskFromEngineThread<bool>([&] {
    person.AskNewSender("joe@example.com  has sent you an e-mail");
    person.AskCredentials("Demo", {"joe", ""});
    person.ShowMessage("Can't login at this time", "Login Faild", engine::MessageIcon::Error);
    return true;
  });
  ASSERT_EQ(icons.size(), 3u);
  for (const QImage& icon : icons) {
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon, program);
  }
}

// Two mailboxes ask at once: the second prompt opens while the first still waits, and
// must not hide it.
TEST_F(PersonTest, APromptAskedWhileAnotherWaitsOpensBesideIt) {
  ui::GuiPerson person(app.texts);
  std::vector<QRect> places;
  std::vector<std::string> kinds;
  ModalRecorder answers([&](QDialog& dialog) {
    places.push_back(dialog.geometry());
    kinds.push_back(dialog.metaObject()->className());
    // The first prompt is still open when the second mailbox asks.
    if (places.size() == 1) person.AskCredentials("Work", {"ann", ""});
    if (places.size() == 2) person.AskNewSender("joe@example.com  has sent you an e-mail");
    return int(QDialog::Rejected);
  });
  AskFromEngineThread<bool>([&] {
    person.AskNewSender("bob@example.com  has sent you an e-mail");
    return true;
  });
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(kinds[1], "ui::CredentialsPrompt");
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(places[0].center().x() - screen.center().x()), 1);
  for (size_t i = 1; i < places.size(); ++i) {
    // Each one down and right of the one before, whose caption stays in sight.
    const QPoint step = places[i].center() - places[i - 1].center();
    EXPECT_LE(std::abs(step.x() - 40), 1) << step.x();
    EXPECT_LE(std::abs(step.y() - 40), 1) << step.y();
    EXPECT_GT(places[i].top(), places[i - 1].top());
    EXPECT_TRUE(screen.contains(places[i]));
  }
  // Once both are answered, the next prompt opens at the first place again.
  places.clear();
  AskFromEngineThread<bool>([&] {
    person.AskCredentials("Solo", {"x", ""});
    return true;
  });
  ASSERT_FALSE(places.empty());
  EXPECT_LE(std::abs(places[0].center().x() - screen.center().x()), 1);
}

TEST_F(PersonTest, AbandonReleasesAWaitingEngineThreadWithoutAnAnswer) {
  ui::GuiPerson person(app.texts);
  ModalRecorder dialogs;
  std::atomic<bool> done{false};
  engine::NewSenderAnswer answer = engine::NewSenderAnswer::Friend;
  // The GUI thread takes no events here, as while the program ends.
  std::thread engine([&] {
    answer = person.AskNewSender("q");
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  person.Abandon();
  engine.join();
  EXPECT_EQ(answer, engine::NewSenderAnswer::Ignore);
  EXPECT_TRUE(dialogs.Seen().empty());
  QTest::qWait(5);  // the queued question, once taken, asks nobody
  EXPECT_TRUE(dialogs.Seen().empty());
}

TEST_F(PersonTest, PromptTextsComeFromTheirIdsWithTheCurrentTextsAsDefaults) {
  UseLanguage("Test", "10000=Neuer Absender\r\n10001=Freund\r\n12001=Benutzer\r\n");
  ui::NewUserPrompt newUser(app.texts);
  newUser.show();
  EXPECT_EQ(newUser.windowTitle(), "Neuer Absender");
  EXPECT_EQ(newUser.Button(1)->text(), "Freund");
  EXPECT_EQ(newUser.Button(2)->text(), "Block");

  ui::CredentialsPrompt credentials(app.texts);
  credentials.SetCaption("Work mail");
  credentials.show();
  EXPECT_EQ(credentials.windowTitle(), "Work mail");  // 12000 is not in the file
  EXPECT_EQ(ui::FindControl(credentials, 1005)->property("text").toString(), "Benutzer");
  EXPECT_EQ(ui::FindControl(credentials, 1007)->property("text").toString(), "Password");
  EXPECT_TRUE(credentials.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
}  // namespace uitest
