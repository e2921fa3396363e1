#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/profile_oracle.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ProfileDocument;
using testsupport::GetProfileString;
using testsupport::WriteProfileString;

struct Write {
  std::string section, key;
  std::optional<std::string> value;
  bool accepted = true;
};

struct Read {
  std::string section, key, def;
  size_t buffer;
  std::string expected;
};

struct Case {
  const char* name;
  std::optional<std::string> before;  // the file before the writes; none: no file
  std::vector<Write> writes;
  std::optional<std::string> after;  // the file after them; none: still no file
  std::vector<Read> reads;
};

const std::string kSettings =
    "; written by hand\r\n"
    "[SETTINGS]\r\n"
    "10001=110\r\n"
    "  10002 =  143  \r\n"
    "stray line\r\n"
    "\r\n"
    "[EXT]\r\n"
    "Count=1\r\n"
    "E1=exe\r\n";

const std::vector<Case> kCases = {
    {"reads ignore letter case and blanks around names and values",
     kSettings,
     {},
     kSettings,
     {{"settings", "10002", "x", 100, "143"},
      {" Settings ", " 10001", "x", 100, "110"},
      {"ext", "count", "0", 100, "1"},
      {"EXT", "e1", "", 260, "exe"}}},
    {"a missing file, section or key gives the default, cut like a value",
     kSettings,
     {},
     kSettings,
     {{"SPAMWORD", "WCount", "0", 100, "0"},
      {"SETTINGS", "10009", "5", 100, "5"},
      {"SETTINGS", "stray line", "d", 100, "d"},
      {"SETTINGS", "10009", "abcdef", 4, "abc"},
      {"SETTINGS", "10001", "x", 0, ""}}},
    {"values are cut to the buffer size less one",
     "[A]\r\nk=abcdef\r\nq=\"quoted\"\r\n",
     {},
     "[A]\r\nk=abcdef\r\nq=\"quoted\"\r\n",
     {{"A", "k", "", 7, "abcdef"},
      {"A", "k", "", 6, "abcde"},
      {"A", "k", "", 1, ""},
      {"A", "q", "", 100, "quoted"}}},
    {"the first of two sections or keys of one name is the one read and written",
     "[A]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n",
     {{"A", "K", "9"}},
     "[A]\r\nk=9\r\nk=2\r\n[a]\r\nk=3\r\n",
     {{"a", "k", "", 10, "9"}}},
    {"deleting the first of two lines of a key uncovers the second",
     "[A]\r\nk=1\r\nj=0\r\nK=2\r\n",
     {{"A", "k", std::nullopt}, {"A", "k", "3"}},
     "[A]\r\nj=0\r\nK=3\r\n",
     {{"A", "k", "", 10, "3"}}},
    {"a write changes only its own line and keeps the key's spelling",
     kSettings,
     {{"settings", "10002", "144"}},
     "; written by hand\r\n[SETTINGS]\r\n10001=110\r\n10002=144\r\nstray line\r\n\r\n"
     "[EXT]\r\nCount=1\r\nE1=exe\r\n",
     {{"SETTINGS", "10002", "", 100, "144"}}},
    {"a new key goes after the section's last line, before its blank lines",
     kSettings,
     {{"Settings", "10003", "3"}, {"ext", "E2", "dll"}},
     "; written by hand\r\n[SETTINGS]\r\n10001=110\r\n  10002 =  143  \r\nstray line\r\n"
     "10003=3\r\n\r\n[EXT]\r\nCount=1\r\nE1=exe\r\nE2=dll\r\n",
     {{"SETTINGS", "10003", "", 100, "3"}}},
    {"a new section goes at the end",
     kSettings,
     {{"SPAMWORD", "WCount", "1"}},
     kSettings + "[SPAMWORD]\r\nWCount=1\r\n",
     {{"spamword", "wcount", "0", 100, "1"}}},
    {"a write creates a missing file with CR LF line ends",
     std::nullopt,
     {{"SETTINGS", "10001", "110"}, {"SETTINGS", "10002", "143"}},
     "[SETTINGS]\r\n10001=110\r\n10002=143\r\n",
     {}},
    {"a file with LF line ends keeps them", "[A]\nk=1\n", {{"A", "j", "2"}}, "[A]\nk=1\nj=2\n", {}},
    {"writing no value deletes the key and nothing else",
     kSettings,
     {{"SETTINGS", "10001", std::nullopt}, {"EXT", "nothing", std::nullopt}},
     "; written by hand\r\n[SETTINGS]\r\n  10002 =  143  \r\nstray line\r\n\r\n"
     "[EXT]\r\nCount=1\r\nE1=exe\r\n",
     {{"SETTINGS", "10001", "gone", 100, "gone"}}},
    {"deleting then writing a key moves it to the end of its section",
     "[W]\r\nW1=a>1\r\nW2=b>2\r\nWCount=2\r\n\r\n[X]\r\n",
     {{"W", "WCount", "2"},
      {"W", "W1", std::nullopt},
      {"W", "W1", "c>3"},
      {"W", "W2", std::nullopt},
      {"W", "W2", "b>2"}},
     "[W]\r\nWCount=2\r\nW1=c>3\r\nW2=b>2\r\n\r\n[X]\r\n",
     {}},
    {"deleting a key of a missing file creates no file",
     std::nullopt,
     {{"SETTINGS", "10001", std::nullopt}},
     std::nullopt,
     {{"SETTINGS", "10001", "110", 100, "110"}}},
    {"a write whose line would read back differently is refused",
     "[A]\r\nk=1\r\n",
     {{"A", "k", "1\r\n10008=0", false},
      {"A", "a=b", "c", false},
      {"A", "[B]", "c", false},
      {"A]", "k", "c", false},
      {"A", "", "c", false}},
     "[A]\r\nk=1\r\n",
     {{"A", "k", "", 100, "1"}}},
    {"a file without a final line end gets one when written",
     "[A]\r\nk=1",
     {{"A", "k", "2"}},
     "[A]\r\nk=2\r\n",
     {}},
    // The first delete (of a key not there) is the write that a section without an index
    // answers by a pass over its lines; the others go through the index.
    {"a key written again and again after its second line took over keeps one line",
     "[A]\r\nk=1\r\nk=2\r\n",
     {{"A", "x", std::nullopt},
      {"A", "k", std::nullopt},
      {"A", "k", "3"},
      {"A", "k", std::nullopt},
      {"A", "k", "4"},
      {"A", "k", std::nullopt},
      {"A", "k", "5"}},
     "[A]\r\nk=5\r\n",
     {{"A", "k", "", 10, "5"}}},
};

// Built by appending: "W" + std::to_string(n) trips a false -Wrestrict of GCC 12 at -O3.
std::string Joined(std::initializer_list<std::string> parts) {
  std::string joined;
  for (const std::string& part : parts) joined.append(part);
  return joined;
}

std::optional<std::string> ContentOf(const std::string& path) {
  if (!testsupport::FileExists(path)) return std::nullopt;
  return testsupport::ReadFile(path);
}

// Every rule runs twice: key by key through the file, and batched in one document whose
// single save must give the very same bytes.
TEST(ProfileFileTest, RulesHoldKeyByKeyAndBatched) {
  testsupport::TempDir dir;
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string single = dir.File("single" + std::to_string(n) + ".ini");
    const std::string batched = dir.File("batched" + std::to_string(n++) + ".ini");
    if (c.before) testsupport::WriteFile(single, *c.before);
    if (c.before) testsupport::WriteFile(batched, *c.before);

    ProfileDocument document = ProfileDocument::Load(batched);
    for (const Write& w : c.writes) {
      EXPECT_EQ(WriteProfileString(single, w.section, w.key, w.value), w.accepted) << w.key;
      EXPECT_EQ(document.Set(w.section, w.key, w.value), w.accepted) << w.key;
    }
    EXPECT_EQ(ContentOf(single), c.after);
    if (c.after) {
      EXPECT_EQ(document.Text(), *c.after);
    }
    for (const Read& r : c.reads) {
      EXPECT_EQ(GetProfileString(single, r.section, r.key, r.def, r.buffer), r.expected)
          << r.section << "/" << r.key;
      EXPECT_EQ(document.Get(r.section, r.key, r.def, r.buffer), r.expected)
          << r.section << "/" << r.key;
    }
  }
}

// The way the settings are saved: every word deleted and written again, in a file that
// also holds other sections, blank lines and a longer old list. (Kept to a hundred words:
// the key-by-key reference flushes the whole file to disk once per write.)
TEST(ProfileFileTest, ListSaveIsOneReplacementOfTheKeyByKeyBytes) {
  testsupport::TempDir dir;
  std::string before = "[SETTINGS]\r\n10001=110\r\n\r\n[SPAMWORD]\r\nWCount=120\r\n";
  for (int n = 1; n <= 120; ++n)
    before += Joined({"W", std::to_string(n), "=old", std::to_string(n), ">1\r\n"});
  before += "\r\n\r\n[EXT]\r\nCount=0\r\n";
  const std::string single = dir.File("single.ini");
  const std::string batched = dir.File("batched.ini");
  testsupport::WriteFile(single, before);
  testsupport::WriteFile(batched, before);

  ProfileDocument document = ProfileDocument::Load(batched);
  auto write = [&](const std::string& key, const std::optional<std::string>& value) {
    ASSERT_TRUE(WriteProfileString(single, "SPAMWORD", key, value));
    ASSERT_TRUE(document.Set("SPAMWORD", key, value));
  };
  write("WCount", "100");
  for (int n = 1; n <= 100; ++n) {
    const std::string key = Joined({"W", std::to_string(n)});
    write(key, std::nullopt);
    write(key, Joined({"new ", std::to_string(n), ">", std::to_string(n % 7)}));
  }
  ASSERT_TRUE(document.Save());
  const std::string expected = testsupport::ReadFile(single);
  EXPECT_EQ(testsupport::ReadFile(batched), expected);
  EXPECT_NE(expected.find("W120=old120>1\r\nW1=new 1>1\r\n"), std::string::npos);
  EXPECT_NE(expected.find("W100=new 100>2\r\n\r\n\r\n[EXT]"), std::string::npos);

  const ProfileDocument reread = ProfileDocument::Load(batched);
  EXPECT_EQ(reread.Get("spamword", "w50", "", 32768), "new 50>1");
  EXPECT_EQ(reread.Get("spamword", "w110", "", 32768), "old110>1");
}

// Save writes the document in pieces straight from its buffers, a run of lines with
// their line ends at a time: line ends other than the first line's, a last line without
// one, lines longer than what is gathered for one write and lines written since the
// load must all come out as every line with the document's line end.
TEST(ProfileFileTest, SaveWritesEveryLineWithTheDocumentsLineEnd) {
  const std::string longValue(20000, 'x'), newValue(9000, 'y');
  std::string alternating = "[A]\n", alternatingSaved = "[A]\n";
  for (int n = 0; n < 3000; ++n) {
    alternating += Joined({"k", std::to_string(n), "=v\r\n\n"});
    alternatingSaved += Joined({"k", std::to_string(n), "=v\n", n < 2999 ? "\n" : ""});
  }
  alternatingSaved += "k=changed\n\n[B]\nnew=" + newValue + "\n";
  const std::vector<std::pair<std::string, std::string>> kFiles = {
      {"", "[A]\r\nk=changed\r\n[B]\r\nnew=" + newValue + "\r\n"},
      {"[A]\r\nk=1\nj=2\r\n\r\nlast",
       "[A]\r\nk=changed\r\nj=2\r\n\r\nlast\r\n[B]\r\nnew=" + newValue + "\r\n"},
      {alternating, alternatingSaved},
      {"[A]\r\nlong=" + longValue + "\r\nk=1\r\n",
       "[A]\r\nlong=" + longValue + "\r\nk=changed\r\n[B]\r\nnew=" + newValue + "\r\n"},
  };
  testsupport::TempDir dir;
  for (const auto& [file, saved] : kFiles) {
    SCOPED_TRACE(file.substr(0, 40));
    const std::string path = dir.File("Settings.ini");
    testsupport::WriteFile(path, file);
    ProfileDocument document = ProfileDocument::Load(path);
    ASSERT_TRUE(document.Set("A", "k", "changed"));
    ASSERT_TRUE(document.Set("B", "new", newValue));
    ASSERT_TRUE(document.Save());
    EXPECT_EQ(testsupport::ReadFile(path), saved);
    EXPECT_EQ(document.Text(), saved);
  }
}

// Documents loaded once are read from many threads at once (the language files); a
// section's index is built by the first lookup that needs it, and must be built once.
TEST(ProfileFileTest, ReadsFromManyThreadsAgree) {
  testsupport::TempDir dir;
  std::string file = "[A]\r\n";
  for (int n = 0; n < 2000; ++n)
    file += Joined({"k", std::to_string(n), "=", std::to_string(n * 3), "\r\n"});
  file += "[B]\r\nb=1\r\n";
  testsupport::WriteFile(dir.File("Texts.ini"), file);
  const ProfileDocument document = ProfileDocument::Load(dir.File("Texts.ini"));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int n = t; n < 2000; n += 8) {
        const std::string key = Joined({"k", std::to_string(n)});
        if (document.Get("a", key, "", 100) != std::to_string(n * 3)) ++wrong;
      }
      if (document.Get("B", "b", "", 100) != "1") ++wrong;
      const ProfileDocument copy = document;  // copies read the source too
      if (copy.Get("A", "k7", "", 100) != "21") ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST(ProfileFileTest, CopiesAreIndependentAndAMissingFileIsEmpty) {
  testsupport::TempDir dir;
  ProfileDocument empty = ProfileDocument::Load(dir.File("missing.ini"));
  EXPECT_EQ(empty.Text(), "");
  EXPECT_EQ(empty.Get("A", "k", "def", 100), "def");
  ASSERT_TRUE(empty.Set("A", "k", "1"));
  ProfileDocument copy = empty;
  ASSERT_TRUE(copy.Set("A", "k", "2"));
  EXPECT_EQ(empty.Get("A", "k", "", 100), "1");
  EXPECT_EQ(copy.Get("A", "k", "", 100), "2");
  EXPECT_EQ(copy.Path(), dir.File("missing.ini"));
  ASSERT_TRUE(copy.Save());
  EXPECT_EQ(testsupport::ReadFile(dir.File("missing.ini")), "[A]\r\nk=2\r\n");
}

}  // namespace
