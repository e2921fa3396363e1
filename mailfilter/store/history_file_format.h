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

}  // namespace store::history_format
