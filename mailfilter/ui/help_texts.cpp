#include "mailfilter/ui/help_texts.h"

#include <initializer_list>

namespace ui {
namespace {

constexpr const char* kFriends = "(1) Users in the friend list.";
constexpr const char* kBlocked = "(2) Users in the blocked list.";
constexpr const char* kOthers = "(3) Others.";
constexpr const char* kNone = "Not allowed at all.";
constexpr const char* kSizeBig =
    "Mails with size greater than the max allowed size will be deleted.";
constexpr const char* kNoCheck = "No Check.";
constexpr const char* kAttachList =
    "Any mail that contains one or more attachment of type that is in the filter list the mail "
    "will be deleted.";
constexpr const char* kAttachExe =
    "Any mail that contains one or more attachment of type (scr) or (exe) only will be deleted.";
constexpr const char* kRepeatOne =
    "Max number of mail from the same user with the same subject is 1.";
constexpr const char* kRepeatTwo =
    "Max number of mail from the same user with the same subject is 2.";

std::string Threshold(int percent) {
  std::string n = std::to_string(percent);
  return "A threshold of " + n + "% is used. Mails with spam words that exceeds " + n +
         "% of the total mail body " + "will be deleted.";
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What one group of senders is checked for at a level.
struct Rules {
  int threshold;
  const char* size;
  const char* attachments;
};

// The group's four rules, numbered under it: "(1.1)" to "(1.4)" for group '1'.
std::string RulesText(char group, const Rules& rules, const char* repeat) {
  const std::string n = std::string("(") + group + ".";
  return Lines({n + "1) Spam words: ", Threshold(rules.threshold), n + "2) Mail Size: ", rules.size,
                n + "3) Attachments: ", rules.attachments,
                n + "4) Number of repeated mails: ", repeat});
}

// Very High lets nobody but friends through; the levels below it check the others too.
std::string LevelText(const char* title, const Rules& friends, const char* repeat,
                      std::optional<Rules> others) {
  return Lines({title, kFriends}) + RulesText('1', friends, repeat) +
         Lines({kBlocked, kNone, kOthers}) +
         (others ? RulesText('3', *others, repeat) : Lines({kNone}));
}

}  // namespace

std::optional<int> HelpTextId(int nodeCode) {
  switch (nodeCode) {
    case 0:
      return 16001;
    case 9:
      return 16002;
    case 10:
      return 16003;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return 16004 + (nodeCode - 11);
    case 16:
      return 16009;
  }
  return std::nullopt;
}

std::string EnglishHelpText(int textId) {
  switch (textId) {
    case 16001:
      return std::string("In this entry you can control the mail spam settings.") +
             " Here you can add new e-mail account, view, change or delete an existing e-mail "
             "account." +
             " please choose one of the sub entries.";
    case 16002:
      return std::string("Here you can choose among different levels of security.") +
             " Choosing higher level putting you in the safe side against spam mails.";
    case 16003:
      return "Under this entry you will find 5 levels of security, choose one of them and then "
             "click set level.";
    case 16004:
      return LevelText("Very High:", {20, kSizeBig, kAttachList}, kRepeatOne, std::nullopt);
    case 16005:
      return LevelText("High:", {40, kNoCheck, kAttachExe}, kRepeatOne,
                       Rules{30, kSizeBig, kAttachList});
    case 16006:
      return LevelText("Normal:", {60, kNoCheck, kAttachExe}, kRepeatOne,
                       Rules{50, kSizeBig, kAttachExe});
    case 16007:
      return LevelText("Low:", {80, kNoCheck, kAttachExe}, kRepeatOne,
                       Rules{75, kNoCheck, kAttachExe});
    case 16008:
      return LevelText("Very Low:", {100, kNoCheck, kAttachExe}, kRepeatTwo,
                       Rules{90, kNoCheck, kAttachExe});
    case 16009:
      return "Here you have two entries one for friends list & the other for the blocked list.";
  }
  return {};
}

std::string HelpText(const lang::LanguageTexts& texts, int textId) {
  std::string text = texts.GetText(textId, EnglishHelpText(textId));
  lang::ExpandLineBreaks(text);
  return text;
}

}  // namespace ui
