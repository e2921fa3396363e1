#include "mailfilter/engine/mime/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mime {
namespace {

constexpr size_t kRoom = 1 << 20;

TEST(HtmlTextTest, VisibleTextAsAReaderSeesIt) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>V<b></b>ia<span>gra</span></p>", "Viagra"},
      {"<b>free</b> <i>offer</i>", "free offer"},
      {"free\r\n   \t offer", "free offer"},
      {"&#70;&#x52;EE &amp; &lt;cheap&gt;", "FREE & <cheap>"},
      {"free&nbsp;offer", "free offer"},
      {"<p>one</p><p>two</p>two<br>three", "one\ntwo\ntwo\nthree"},
      {"<head><title>hidden title</title><style>.a{}</style></head><body>shown</body>", "shown"},
      {"<script>var free='x';</script>seen<style>p{color:red}</style>", "seen"},
      {"<!-- free money -->kept", "kept"},
      {"<img alt=\"free\" src=\"x\">", ""},
      // Broken markup as spam sends it: unclosed tags, stray brackets, bad entities.
      {"<div><p>unclosed <b>bold", "unclosed bold"},
      {"a < b > c &bogus; d", "a < b > c &bogus; d"},
      {"<meta charset=\"iso-8859-1\">gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HtmlVisibleText(c.html, kRoom), c.text);
  }
}

TEST(HtmlTextTest, StopsAtTheLimit) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<p>word</p>";
  std::string text = HtmlVisibleText(html, 1000);
  EXPECT_EQ(text.size(), 1000u);
  EXPECT_EQ(HtmlVisibleText(html, 0), "");
}

TEST(HtmlTextTest, DeepNestingIsReadWithoutRecursion) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div><span>";
  html += "bottom";
  std::string text = HtmlVisibleText(html, kRoom);
  // libxml2 stops nesting at its depth limit; whatever it gives, the call returns.
  EXPECT_LE(text.size(), std::string("bottom").size());
}

}  // namespace
}  // namespace mime
