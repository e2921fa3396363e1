// History records shaped like the ones the batch writes: a 16-character date, an
// address, a subject, a reason for about a third of them, and a body of CR LF lines of a
// few hundred bytes to a few kilobytes (the first part of a message, or its text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mailfilter/store/history.h"

namespace bench {

std::vector<store::HistoryRecord> MakeHistoryRecords(size_t count, uint32_t seed);

}  // namespace bench
