#include "mailfilter/engine/imap/imap_quote.h"

namespace engine {

bool FitsQuotedString(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte == '\r' || byte == '\n' || byte >= 0x80) return false;
  }
  return true;
}

std::string QuotedString(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

ImapCommandPieces BuildImapCommand(std::string_view tag, std::string_view verb,
                                   const std::vector<std::string>& arguments, bool literalPlus) {
  ImapCommandPieces command;
  std::string piece = std::string(tag) + " " + std::string(verb);
  for (const std::string& argument : arguments) {
    piece += ' ';
    if (FitsQuotedString(argument)) {
      piece += QuotedString(argument);
      continue;
    }
    // Appended piece by piece: "{" + a temporary trips GCC 12's -Wrestrict at -O3.
    piece.append("{").append(std::to_string(argument.size()));
    piece.append(literalPlus ? "+}\r\n" : "}\r\n");
    if (!literalPlus) {
      command.pieces.push_back(std::move(piece));
      piece.clear();
    }
    piece += argument;
  }
  piece += "\r\n";
  command.pieces.push_back(std::move(piece));
  return command;
}

}  // namespace engine
