#include "mailfilter/ui/help_texts.h"

#include <vector>

namespace ui {
namespace {

constexpr const char* kFriends = "(1) Users in the friend list.";
constexpr const char* kBlocked = "(2) Users in the blocked list.";
constexpr const char* kOthers = "(3) Others.";
constexpr const char* kNone = "Not allowed at all.";
constexpr const char* kWords1 = "(1.1) Spam words: ";
constexpr const char* kSize1 = "(1.2) Mail Size: ";
constexpr const char* kAttach1 = "(1.3) Attachments: ";
constexpr const char* kRepeat1 = "(1.4) Number of repeated mails: ";
constexpr const char* kWords3 = "(3.1) Spam words: ";
constexpr const char* kSize3 = "(3.2) Mail Size: ";
constexpr const char* kAttach3 = "(3.3) Attachments: ";
constexpr const char* kRepeat3 = "(3.4) Number of repeated mails: ";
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

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The lines about "others" of the four levels below Very High.
struct OthersRules {
  int threshold;
  const char* size;
  const char* attachments;
};

std::string LevelText(const char* title, int ownThreshold, const char* ownAttach,
                      const char* repeat, const OthersRules* others) {
  std::vector<std::string> lines = {title,    kFriends, kWords1,  Threshold(ownThreshold),
                                    kSize1,   kSizeBig, kAttach1, ownAttach,
                                    kRepeat1, repeat,   kBlocked, kNone,
                                    kOthers};
  if (others == nullptr) {
    lines.push_back(kNone);
    return Lines(lines);
  }
  lines[5] = kNoCheck;  // below Very High the friends' mail size is not checked
  for (std::string line :
       {std::string(kWords3), Threshold(others->threshold), std::string(kSize3),
        std::string(others->size), std::string(kAttach3), std::string(others->attachments),
        std::string(kRepeat3), std::string(repeat)}) {
    lines.push_back(line);
  }
  return Lines(lines);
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
  static const OthersRules kHigh{30, kSizeBig, kAttachList};
  static const OthersRules kNormal{50, kSizeBig, kAttachExe};
  static const OthersRules kLow{75, kNoCheck, kAttachExe};
  static const OthersRules kVeryLow{90, kNoCheck, kAttachExe};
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
      return LevelText("Very High:", 20, kAttachList, kRepeatOne, nullptr);
    case 16005:
      return LevelText("High:", 40, kAttachExe, kRepeatOne, &kHigh);
    case 16006:
      return LevelText("Normal:", 60, kAttachExe, kRepeatOne, &kNormal);
    case 16007:
      return LevelText("Low:", 80, kAttachExe, kRepeatOne, &kLow);
    case 16008:
      return LevelText("Very Low:", 100, kAttachExe, kRepeatTwo, &kVeryLow);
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
