// The visible text of an HTML document: what a person reading the mail sees, so that a
// word split by markup (V<b></b>iagra) or written with entities (&#86;iagra) reads whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mime {

// html is UTF-8 (a <meta> charset inside is ignored: the part was converted already).
// Text of elements that are not shown (head, script, style, template) is left out; a run
// of white space becomes one space, and block elements and <br> end a line. At most
// maxBytes of text come back.
std::string HtmlVisibleText(std::string_view html, size_t maxBytes);

}  // namespace mime
