// The byte form of "history.jov": per record the date, "|", the sender, "|", the subject,
// "|", the reason, "|", the body mark "||-*-*-||", the body, one space, the end mark
// ">>==<JOVENDMSG>==<<" and CR LF. Nothing is quoted or escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/store/history.h"

namespace store::history_format {

inline constexpr std::string_view kBodyMark = "||-*-*-||";
inline constexpr std::string_view kEndMark = ">>==<JOVENDMSG>==<<";

// A record keeps at most this much of the message's searched text, so that one long mail
// does not make the history long; the quarantine keeps a deleted message whole.
inline constexpr size_t kBodyCapBytes = 64 * 1024;
// How far CapBody may move its cut back from kBodyCapBytes: over an unfinished UTF-8
// character (3 bytes) or an end mark the cut would split (its length less one).
inline constexpr size_t kBodyCutSlack = 3 + kEndMark.size() - 1;

// The first kBodyCapBytes of text at most, cut before a UTF-8 character the cut would
// split and before an end mark it would split, so the file's record still ends where it
// should and the "Mail Body" view shows whole characters.
std::string_view CapBody(std::string_view text);
// Whether a body of bodyBytes in the file may have been cut by CapBody: its length is
// then within kBodyCutSlack of the cap. A longer one was written whole (by an earlier
// version); a shorter one was never cut.
bool MayBeCut(uint64_t bodyBytes);

void AppendEncoded(const HistoryRecord& record, std::string* out);
std::string Encode(const std::vector<HistoryRecord>& records);

// Every record of a file's bytes, in file order.
//
// Line breaks inside a record come back as CR alone (an LF is dropped, so a CR LF becomes
// CR and an LF alone vanishes), as the file has always been read. The fields are found
// from both ends so that a "|" inside the subject or the body does not move the others:
// the date runs to the first "|", the sender to the next, the body begins after the first
// reason separator with the body mark ("|||-*-*-||"), the reason is what follows the last
// "|" before it and the subject what lies between. A sender holding "|" still shifts the
// fields, as the format cannot tell it apart. A file cut short inside its last record
// (an interrupted write of an older version) keeps that record as far as it goes.
std::vector<HistoryRecord> Decode(std::string_view bytes);

// One record's text (from its first byte up to, not including, the space before the end
// mark) split into its fields, every LF dropped from them.
HistoryRecord SplitRecord(std::string_view text);

// Where the body of a record's text begins (after "|||-*-*-||"), found as SplitRecord finds
// it; npos when the text holds no body mark.
size_t BodyStart(std::string_view text);

}  // namespace store::history_format
