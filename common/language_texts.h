// Language texts shared by both programs.
//
// Every text the user sees has a numeric language id and a built-in English default. A
// language is one private-profile file "<install>/Language/<name>.ini" with one section
// "Vantrel"; each key is an id in decimal, each value at most 999 characters, "*" marking
// a line break and "**" a literal "*" (ExpandLineBreaks).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lang {

// A window as the texts reach it: its title and its controls by control id.
class TextTarget {
 public:
  virtual ~TextTarget() = default;
  virtual void SetTitle(const std::string& text) = 0;
  virtual void SetControlText(int controlId, const std::string& text) = 0;
};

class LanguageTexts {
 public:
  // The mail filter's variant: the language name is read from the registry value
  // "Language" before every lookup (keeping the previous name when the read fails);
  // the control id 8004 stands for the window title.
  static LanguageTexts ForMailFilter(std::string installPath);
  // The popup shield's variant: the language name is held in memory and changed by
  // SetLanguageName; the control id 8006 stands for the window title.
  static LanguageTexts ForPopupShield(std::string installPath, std::string languageName);

  LanguageTexts(const LanguageTexts& other);
  LanguageTexts& operator=(const LanguageTexts& other);

  // The language's text for id, or def.
  std::string GetText(int id, const std::string& def) const;
  // The popup shield's lookup, whose key is already decimal text.
  std::string GetText(const std::string& key, const std::string& def) const;

  // For k in [0, count): the text of id firstId + k with defaults[k] as default goes to
  // controlIds[k], or to the window title when controlIds[k] is TitleControlId().
  void ApplyControlTexts(TextTarget& window, const std::vector<std::string>& defaults, int firstId,
                         const std::vector<int>& controlIds, int count) const;

  int TitleControlId() const { return titleId_; }
  std::string LanguageName() const;
  std::string LanguageFilePath() const;
  void SetInstallPath(std::string installPath);
  void SetLanguageName(std::string name);  // the popup shield's language dialog

 private:
  LanguageTexts(std::string installPath, std::string languageName, bool fromRegistry, int titleId);
  void RefreshLanguageName() const;

  mutable std::mutex mutex_;
  std::string installPath_;
  mutable std::string languageName_;
  bool fromRegistry_;
  int titleId_;
};

// "*" becomes CR LF and "**" becomes "*"; every other character is kept.
void ExpandLineBreaks(std::string& text);
std::string ExpandedLineBreaks(std::string text);

}  // namespace lang
