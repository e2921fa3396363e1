// Incremental readers for server replies. Each takes bytes as they arrive, says whether it
// needs more, and stops exactly at the end of its reply so that bytes after it stay with
// the caller. Every limit is a parameter: a hostile or broken server can make a reader
// refuse or discard, never grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class ReadState {
  NeedMore,  // the reply has not ended yet
  Complete,  // the reply has ended; the rest of the input is not the reader's
  TooLong,   // a limit was passed where draining makes no sense: give up the connection
};

// One line up to and including its LF (the CR before it stays in the text).
class LineReader {
 public:
  explicit LineReader(size_t maxLine);
  // Takes bytes up to the end of the line; returns how many were taken.
  size_t Feed(std::string_view bytes);
  ReadState State() const { return state_; }
  const std::string& Line() const { return line_; }

 private:
  size_t maxLine_;
  std::string line_;
  ReadState state_ = ReadState::NeedMore;
};

// The body of a POP3 multi-line reply (RFC 1939 section 3): everything up to and
// including the end marker LF "." CR LF. Only the new bytes and the four before them are
// searched, so a long message costs one pass over its bytes, not one per receive.
class Pop3MultiLineReader {
 public:
  // The text starts with the status line already read, so a marker whose LF ends that
  // line ("+OK\r\n.\r\n", an empty message) is found too. Past maxBytes the text is let
  // go and the rest is drained to the marker, so the conversation can go on.
  Pop3MultiLineReader(std::string statusLine, int64_t maxBytes);
  size_t Feed(std::string_view bytes);
  ReadState State() const { return state_; }
  bool Oversized() const { return oversized_; }
  std::string& Text() { return text_; }
  int64_t ByteCount() const { return count_; }

 private:
  void Keep(std::string_view piece);

  int64_t maxBytes_;
  std::string text_;
  std::string tail_;  // the last (up to) four bytes taken, for a marker split across feeds
  int64_t count_ = 0;
  bool oversized_ = false;
  ReadState state_ = ReadState::NeedMore;
};

// Where the end marker LF "." CR LF ends within chunk, given the bytes taken just before
// it (only their last four matter); npos when the chunk does not finish it.
size_t FindPop3EndMarker(std::string_view before, std::string_view chunk);

// An IMAP reply (RFC 3501 section 2.2.2) up to and including the tagged line that
// completes tag, with every literal {n} (or LITERAL+ {n+}) taken as exactly n bytes so
// that nothing inside a message can end the reply early.
struct ImapReplyLimits {
  size_t maxLine = 64 * 1024;     // one line outside literals
  int64_t maxLiteral = 64 << 20;  // larger literals are drained, not kept
  size_t maxText = 1 << 20;       // the reply's text outside literals
};

class ImapReplyReader {
 public:
  // stopAtContinuation: a "+" line at the start of the reply also completes it (the
  // server's go-ahead for a synchronising literal).
  ImapReplyReader(std::string tag, ImapReplyLimits limits, bool stopAtContinuation = false);
  // A reader that completes at the end of the first response, untagged (with its literals)
  // or tagged: for commands sent ahead, whose untagged responses may come before the
  // tagged completion of an earlier command.
  static ImapReplyReader OneResponse(std::string tag, ImapReplyLimits limits);
  // Ready for the response after the one just read, keeping the room of its buffers.
  void NextResponse();
  size_t Feed(std::string_view bytes);
  ReadState State() const { return state_; }

  const std::string& Text() const { return text_; }
  std::string& Text() { return text_; }
  // The tagged line that completed the reply, CR LF included.
  const std::string& TaggedLine() const { return taggedLine_; }
  // "OK" from the tagged line ("tag OK ..."); case-insensitive as RFC 3501 wants.
  bool TaggedOk() const;
  bool Continuation() const { return continuation_; }
  // The count of the first literal; -1 when the reply held none.
  int64_t FirstLiteralSize() const { return firstLiteral_; }
  bool LiteralDrained() const { return drained_; }
  const std::string& Why() const { return why_; }

 private:
  size_t FeedLine(std::string_view bytes);
  size_t FeedLiteral(std::string_view bytes);
  void EndOfLine();
  void Fail(const char* why);

  std::string tag_;
  ImapReplyLimits limits_;
  bool stopAtContinuation_;
  bool oneResponse_ = false;
  std::string text_;
  std::string line_;  // the current line (or line fragment after a literal)
  bool atLineStart_ = true;
  bool inLiteral_ = false;
  bool drainingLiteral_ = false;
  int64_t literalLeft_ = 0;
  int64_t firstLiteral_ = -1;
  bool drained_ = false;
  bool continuation_ = false;
  std::string taggedLine_;
  std::string why_;
  ReadState state_ = ReadState::NeedMore;
};

// The literal count a line announces at its end ("... {123}\r\n" or "{123+}\r\n"); -1
// when it announces none, -2 when the count is not a number we can hold.
int64_t AnnouncedLiteral(std::string_view line);

}  // namespace engine
