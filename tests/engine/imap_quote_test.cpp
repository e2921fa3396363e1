#include "mailfilter/engine/imap/imap_quote.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(ImapQuoteTest, QuotedStringEscapesQuoteAndBackslash) {
  EXPECT_EQ(QuotedString("pass word"), "\"pass word\"");
  EXPECT_EQ(QuotedString(R"(a"b\c)"), R"("a\"b\\c")");
  EXPECT_EQ(QuotedString(""), "\"\"");
}

TEST(ImapQuoteTest, LoginPiecesForEachKindOfField) {
  struct Case {
    std::string user, password;
    bool literalPlus;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"bob", "pa ss\"\\", false, {"a001 LOGIN \"bob\" \"pa ss\\\"\\\\\"\r\n"}},
      {"bob", "p\xC3\xA4ss", false, {"a001 LOGIN \"bob\" {5}\r\n", "p\xC3\xA4ss\r\n"}},
      {"bob", "p\xC3\xA4ss", true, {"a001 LOGIN \"bob\" {5+}\r\np\xC3\xA4ss\r\n"}},
      {"x\r\ny", "pw", false, {"a001 LOGIN {4}\r\n", "x\r\ny \"pw\"\r\n"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildImapCommand("a001", "LOGIN", {c.user, c.password}, c.literalPlus).pieces,
              c.pieces)
        << c.password;
}

}  // namespace
}  // namespace engine
