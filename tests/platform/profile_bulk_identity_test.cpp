// RewriteNumberedKeys must leave exactly the document that the key-by-key writes leave
// (delete prefix + n, then write it), on files as people and older versions left them:
// blank lines and comments inside sections, a key twice, keys in other letter cases,
// keys beyond the count, the section twice or missing, LF-only files, values that
// cannot be written.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/profile_file.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ProfileDocument;

ProfileDocument Parsed(const std::string& text) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.File("Settings.ini"), text);
  return ProfileDocument::Load(dir.File("Settings.ini"));
}

ProfileDocument KeyByKey(ProfileDocument document, const std::string& section,
                         const std::string& prefix, const std::vector<std::string>& values) {
  for (size_t n = 1; n <= values.size(); ++n) {
    const std::string key = prefix + std::to_string(n);
    document.Set(section, key, std::nullopt);
    document.Set(section, key, values[n - 1]);
  }
  return document;
}

ProfileDocument InOnePass(ProfileDocument document, const std::string& section,
                          const std::string& prefix, const std::vector<std::string>& values) {
  document.RewriteNumberedKeys(section, prefix, values);
  return document;
}

struct Case {
  const char* name;
  std::string file;
  std::string section, prefix;
  std::vector<std::string> values;
};

const std::vector<Case> kCases = {
    {"keys in order, blank lines after the section",
     "[SPAMWORD]\r\nWCount=2\r\nW1=a>1\r\nW2=b>2\r\n\r\n\r\n[EXT]\r\nCount=0\r\n",
     "SPAMWORD",
     "W",
     {"x>1", "y>2", "z>3"}},
    {"comments and blank lines between the keys",
     "[SPAMWORD]\r\n; mine\r\nW1=a>1\r\n\r\nW2=b>2\r\n; end\r\n\r\n[X]\r\n",
     "SPAMWORD",
     "W",
     {"x>1", "y>2"}},
    {"a key twice: the second line takes the new value in place",
     "[EXT]\r\nE1=exe\r\nE2=scr\r\nE1=com\r\nCount=2\r\n",
     "EXT",
     "E",
     {"pif", "bat", "vbs"}},
    {"a key three times, in other letter cases and with blanks",
     "[ext]\r\n e1 = exe\r\nE1=scr\r\n  E1=com  \r\nOther=1\r\n",
     "Ext",
     "E",
     {"a", "b"}},
    {"keys beyond the count stay where they are",
     "[SPAMWORD]\r\nWCount=5\r\nW1=a\r\nW2=b\r\nW3=c\r\nW4=d\r\nW5=e\r\n",
     "SPAMWORD",
     "W",
     {"p", "q"}},
    {"the section twice: only the first is written",
     "[EXT]\r\nE1=exe\r\n[OTHER]\r\nk=v\r\n[ext]\r\nE1=scr\r\nE2=zip\r\n",
     "EXT",
     "E",
     {"one", "two", "three"}},
    {"a missing section is made at the end",
     "[SETTINGS]\r\n10001=110\r\n\r\n",
     "SPAMWORD",
     "W",
     {"free>10", "win>20"}},
    {"an empty file", "", "EXT", "E", {"exe"}},
    {"nothing to write leaves the document alone", "[EXT]\r\nE1=exe\r\n", "EXT", "E", {}},
    {"a value with a line break deletes the key and writes nothing",
     "[EXT]\r\nE1=exe\r\nE2=scr\r\nE3=zip\r\n",
     "EXT",
     "E",
     {"ok", "bad\r\nE9=x", "fine", "\n"}},
    {"only unwritable values in a missing section make no section",
     "[SETTINGS]\r\n10001=110\r\n",
     "EXT",
     "E",
     {"a\nb", "c\rd"}},
    {"LF-only file, quoted values, '=' and '>' inside values",
     "[SPAMWORD]\nW1=\"a\"\nW2=b=c>1\n\n",
     "SPAMWORD",
     "W",
     {"=>5", "\"quoted\">2", "a>b>3"}},
    {"lines above the first header and a key holding the prefix only",
     "top=1\r\n[SPAMWORD]\r\nW=none\r\nW10=ten\r\nW1=one\r\n",
     "SPAMWORD",
     "W",
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
    {"a prefix with blanks around it", "[EXT]\r\nE1=exe\r\n", "EXT", "  E", {"a", "b"}},
    {"a prefix that makes no writable key", "[EXT]\r\nE1=exe\r\n", "EXT", "[E", {"a"}},
    {"a section name that cannot be written", "[EXT]\r\nE1=exe\r\n", "EX]T", "E", {"a"}},
    // The first key written splits the blank and emptied lines off the end of the section;
    // a key deleted only later still holds them in place.
    {"the first written key splits off the end as far as a key not yet deleted",
     "[S]\r\nW1=a\r\n\r\nW2=b\r\n\r\n[T]\r\n",
     "S",
     "W",
     {"x", "y"}},
    {"a first value that cannot be written moves that split to the next key",
     "[S]\r\nW3=c\r\n\r\nW1=a\r\n\r\nW2=b\r\n\r\n",
     "S",
     "W",
     {"\n", "y", "z"}},
    {"no value can be written: only deletions",
     "[S]\r\nW1=a\r\n\r\nW2=b\r\n\r\n",
     "S",
     "W",
     {"\r", "\n"}},
    {"keys that only look numbered stay; blanks and letter case do not count",
     "[S]\r\nW01=zero\r\nW1x=x\r\nW 1=gap\r\n\tw2 \t= tabs\r\nW+3=plus\r\n"
     "W99999999999999999999999=big\r\n[W1=bracket\r\nW4\r\n",
     "S",
     "W",
     {"a", "b", "c", "d"}},
    {"an empty prefix numbers the keys themselves",
     "[N]\r\n1=one\r\n2=two\r\n10=ten\r\nx=1\r\n",
     "N",
     "",
     {"p", "q"}},
};

TEST(ProfileBulkIdentity, MessyFilesGiveTheKeyByKeyBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProfileDocument before = Parsed(c.file);
    const ProfileDocument expected = KeyByKey(before, c.section, c.prefix, c.values);
    const ProfileDocument actual = InOnePass(before, c.section, c.prefix, c.values);
    EXPECT_EQ(actual.Text(), expected.Text());
    // The index must be left as the calls leave it: later reads and writes agree too.
    for (size_t n = 0; n <= c.values.size() + 2; ++n) {
      const std::string key = c.prefix + std::to_string(n);
      EXPECT_EQ(actual.Get(c.section, key, "?", 300), expected.Get(c.section, key, "?", 300));
    }
    ProfileDocument expectedAgain = KeyByKey(expected, c.section, c.prefix, {"again"});
    ProfileDocument actualAgain = KeyByKey(actual, c.section, c.prefix, {"again"});
    EXPECT_EQ(actualAgain.Text(), expectedAgain.Text());
  }
}

// Files made of random lines of every kind, written with random lists several times
// over, as a settings file lives through many closes of the window.
std::string RandomFile(std::mt19937& random) {
  static const char* const kLines[] = {
      "[SPAMWORD]", "[spamword]", "[EXT]",    "[Other]", "",       "   ",
      "; comment",  "stray text", "W1=a>1",   "w1=b>2",  "W2=c",   " W3 = d",
      "W10=j",      "WCount=3",   "E1=exe",   "e2=scr",  "W=bare", "=x",
      "W2=again",   "W02=lead",   "\tW4\t=t", "W3x=no"};
  std::string file;
  const int lines = static_cast<int>(random() % 30);
  for (int i = 0; i < lines; ++i) {
    file += kLines[random() % std::size(kLines)];
    file += random() % 8 == 0 ? "\n" : "\r\n";
  }
  return file;
}

std::vector<std::string> RandomValues(std::mt19937& random) {
  static const char* const kValues[] = {"free>10", "", "a=b", "x\r\ny", "\"q\"", "win>3", "z"};
  std::vector<std::string> values(random() % 14);
  for (std::string& value : values) value = kValues[random() % std::size(kValues)];
  return values;
}

TEST(ProfileBulkIdentity, RandomFilesAndListsGiveTheKeyByKeyBytes) {
  std::mt19937 random(1999);
  for (int round = 0; round < 400; ++round) {
    const std::string file = RandomFile(random);
    SCOPED_TRACE("file:\n" + file);
    ProfileDocument expected = Parsed(file);
    ProfileDocument actual = expected;
    for (int save = 0; save < 3; ++save) {
      const std::string section = random() % 4 ? "SPAMWORD" : "ext";
      const std::string prefix = random() % 4 ? "W" : "e";
      const std::vector<std::string> values = RandomValues(random);
      expected = KeyByKey(std::move(expected), section, prefix, values);
      actual = InOnePass(std::move(actual), section, prefix, values);
      ASSERT_EQ(actual.Text(), expected.Text()) << "save " << save;
    }
  }
}

}  // namespace
