#include "mailfilter/engine/batch_prepass_ahead.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

#include "mailfilter/store/history_file_format.h"

namespace engine {
namespace {

constexpr unsigned kMaxWorkers = 4;
constexpr int kWorkerNice = 10;
// How far past the next addition Take looks for its message: a session hands the batch
// its downloads in order, at most dropping a few.
constexpr size_t kTakeLookAhead = 256;

void PutNumber(uint64_t value, std::string* out) {
  for (int shift = 0; shift < 64; shift += 8)
    out->push_back(static_cast<char>((value >> shift) & 0xff));
}

void PutText(std::string_view text, std::string* out) {
  PutNumber(text.size(), out);
  out->append(text);
}

// Reads what PutNumber and PutText wrote, in order; false once the bytes ran out.
class Unpacker {
 public:
  explicit Unpacker(std::string_view bytes) : rest_(bytes) {}
  bool Number(uint64_t* value) {
    if (rest_.size() < 8) return false;
    *value = 0;
    for (int k = 0; k < 8; ++k)
      *value |= uint64_t{static_cast<unsigned char>(rest_[static_cast<size_t>(k)])} << (8 * k);
    rest_.remove_prefix(8);
    return true;
  }
  bool Text(std::string* text) {
    uint64_t length = 0;
    if (!Number(&length) || length > rest_.size()) return false;
    text->assign(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return true;
  }

 private:
  std::string_view rest_;
};

// Everything of prepared but its body, which follows it in the piece.
std::string PackHead(const PreparedMessage& prepared) {
  const MessageFields& fields = prepared.fields;
  std::string head;
  PutText(fields.sender, &head);
  PutText(fields.domain, &head);
  PutText(fields.subject, &head);
  PutText(fields.attachments, &head);
  PutNumber(static_cast<uint64_t>(fields.size), &head);
  PutNumber(prepared.spamScore ? 1 : 0, &head);
  PutNumber(static_cast<uint64_t>(prepared.spamScore.value_or(0)), &head);
  PutText(prepared.date, &head);
  PutText(prepared.repeatKey, &head);
  PutNumber(prepared.partExtensions.size(), &head);
  for (const std::string& extension : prepared.partExtensions) PutText(extension, &head);
  return head;
}

bool UnpackHead(std::string_view head, PreparedMessage* prepared) {
  Unpacker in(head);
  MessageFields& fields = prepared->fields;
  uint64_t size = 0, scored = 0, score = 0, extensions = 0;
  if (!in.Text(&fields.sender) || !in.Text(&fields.domain) || !in.Text(&fields.subject) ||
      !in.Text(&fields.attachments) || !in.Number(&size) || !in.Number(&scored) ||
      !in.Number(&score) || !in.Text(&prepared->date) || !in.Text(&prepared->repeatKey) ||
      !in.Number(&extensions))
    return false;
  fields.size = static_cast<int64_t>(size);
  if (scored) prepared->spamScore = static_cast<int64_t>(score);
  prepared->partExtensions.resize(std::min<uint64_t>(extensions, head.size()));
  for (std::string& extension : prepared->partExtensions)
    if (!in.Text(&extension)) return false;
  return true;
}

// One message prepared as PrepareMessages would, on this thread.
PreparedMessage PrepareOne(const FetchedMessage& message, const PrepareOptions& options) {
  return std::move(PrepareMessages(std::vector<const FetchedMessage*>{&message}, options)[0]);
}

}  // namespace

bool PrepassRules::SameAs(const PrepassRules& other) const {
  const bool sameWords = spam == other.spam ||
                         (spam && other.spam && spam->Expressions() == other.spam->Expressions());
  return sameWords && weights == other.weights && spamTotal == other.spamTotal &&
         decodedReading == other.decodedReading && keepBody == other.keepBody;
}

PrepassAhead::PrepassAhead(PrepassRules rules, std::string spoolFolder)
    : rules_(std::move(rules)), spoolFolder_(std::move(spoolFolder)) {}

PrepassAhead::~PrepassAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  arrived_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PrepassAhead::StartWorkers() {
  started_ = true;
  const unsigned count = std::min(kMaxWorkers, std::max(1u, std::thread::hardware_concurrency()));
  try {
    for (unsigned t = 0; t < count; ++t) workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are do the work, and with none the batch
    // prepares every message itself.
  }
}

void PrepassAhead::Add(const FetchedMessage& message) {
  // A spooled message is copied as where its text is, not the text itself; and before the
  // lock, which the workers wait for. A text in memory is copied only while the copies
  // waiting stay within kMaxWaitingTextBytes: the session holds it already.
  const size_t textBytes = message.text.size() + message.reply->head.size();
  std::unique_lock lock(mutex_);
  const bool roomForText = waitingTextBytes_ + textBytes <= kMaxWaitingTextBytes;
  lock.unlock();
  Waiting waiting{0, roomForText ? message : FetchedMessage{}, textBytes};
  lock.lock();
  if (!started_) {
    lock.unlock();
    StartWorkers();
    lock.lock();
  }
  Entry entry;
  entry.size = message.size;
  entry.sequence = message.handle.sequence;
  // Workers far behind the download (a busy processor) are not given more: what waits for
  // them stays within bounds, and the batch prepares the messages they were not given.
  if (stopping_ || workers_.empty() || waiting_.size() >= kMaxWaiting || !roomForText)
    entry.state = Entry::kFailed;
  entries_.push_back(entry);
  if (entry.state == Entry::kFailed) return;
  waiting.index = entries_.size() - 1;
  waitingTextBytes_ += textBytes;
  waiting_.push_back(std::move(waiting));
  // A worker is woken for a whole hand-off, not for each message: the download's thread
  // spends its time on the download, not on waking threads.
  const bool wake = idle_ > 0 && waiting_.size() >= kHandOff;
  lock.unlock();
  if (wake) arrived_.notify_one();
}

void PrepassAhead::Finish() {
  std::unique_lock lock(mutex_);
  flushing_ = true;
  arrived_.notify_all();
  drained_.wait(lock, [this] { return (waiting_.empty() && busy_ == 0) || workers_.empty(); });
  stopping_ = true;
  lock.unlock();
  arrived_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void PrepassAhead::Work() {
  // Behind the download's thread and the server for the processor: the download is what the
  // check waits for, and what a worker leaves undone it does at the end all the same.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
  const PrepareOptions options = rules_.Options();
  std::vector<Waiting> handOff;
  std::vector<std::string> pieces;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    arrived_.wait(lock, [this] {
      return stopping_ || waiting_.size() >= kHandOff || (flushing_ && !waiting_.empty());
    });
    --idle_;
    if (waiting_.empty()) return;
    handOff.clear();
    while (!waiting_.empty() && handOff.size() < kHandOff) {
      handOff.push_back(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    busy_ += handOff.size();
    lock.unlock();
    pieces.assign(handOff.size(), {});
    std::vector<Entry> made(handOff.size());
    for (size_t k = 0; k < handOff.size(); ++k) {
      try {
        PreparedMessage prepared = PrepareOne(handOff[k].message, options);
        handOff[k].message = {};  // its text, where it was in memory, goes first
        DoneWithText(std::exchange(handOff[k].textBytes, 0));
        Pack(prepared, &pieces[k], &made[k]);
      } catch (const std::exception&) {
        // No room for it now: the batch prepares it again, and reports what it cannot.
        made[k].state = Entry::kFailed;
        handOff[k].message = {};
        DoneWithText(std::exchange(handOff[k].textBytes, 0));
      }
    }
    Store(handOff, pieces, made);
    lock.lock();
    busy_ -= handOff.size();
    if (busy_ == 0 && waiting_.empty()) drained_.notify_all();
  }
}

void PrepassAhead::DoneWithText(size_t textBytes) {
  if (textBytes == 0) return;
  std::lock_guard lock(mutex_);
  waitingTextBytes_ -= textBytes;
}

void PrepassAhead::Pack(const PreparedMessage& prepared, std::string* piece, Entry* entry) {
  *piece = PackHead(prepared);
  entry->headLength = static_cast<uint32_t>(piece->size());
  // The body as the history record will hold it.
  const std::string_view body = store::history_format::CapBody(prepared.body);
  entry->bodyLength = static_cast<uint32_t>(body.size());
  piece->append(body);
  entry->state = Entry::kHeld;
}

void PrepassAhead::Store(const std::vector<Waiting>& handOff, std::vector<std::string>& pieces,
                         std::vector<Entry>& made) {
  size_t bytes = 0;
  for (const std::string& piece : pieces) bytes += piece.size();
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    held = spoolFolder_.empty() || heldBytes_ + bytes <= kHeldBudget;
    if (held) heldBytes_ += bytes;
  }
  const bool spooled = !held && Spool(pieces, made);
  std::lock_guard lock(mutex_);
  if (!held && !spooled) heldBytes_ += bytes;  // no spool to be had: in memory after all
  for (size_t k = 0; k < handOff.size(); ++k) {
    Entry& entry = entries_[handOff[k].index];
    const int32_t sequence = entry.sequence;
    const int64_t size = entry.size;
    entry = made[k];
    entry.sequence = sequence;
    entry.size = size;
    if (entry.state != Entry::kHeld) continue;
    entry.offset = held_.size();
    held_.push_back(std::move(pieces[k]));
  }
}

// The hand-off's pieces in one append; false where the spool cannot be had or written.
bool PrepassAhead::Spool(const std::vector<std::string>& pieces, std::vector<Entry>& made) {
  std::string all;
  size_t bytes = 0;
  for (const std::string& piece : pieces) bytes += piece.size();
  all.reserve(bytes);
  for (const std::string& piece : pieces) all.append(piece);
  platform::SpoolPiece spooled;
  std::lock_guard lock(spoolMutex_);
  if (!spool_ && !spoolUnavailable_) {
    spool_ = platform::SpoolFile::Create(spoolFolder_);
    spoolUnavailable_ = !spool_;
  }
  // A full disk: these pieces and the ones after them stay in memory (more memory,
  // nothing lost).
  if (spoolUnavailable_ || !platform::SpoolFile::Append(spool_, all, &spooled)) {
    spoolUnavailable_ = true;
    return false;
  }
  uint64_t at = spooled.offset;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (made[k].state == Entry::kHeld) {
      made[k].offset = at;
      made[k].state = Entry::kSpooled;
    }
    at += pieces[k].size();
  }
  return true;
}

bool PrepassAhead::Take(const FetchedMessage& message, PreparedMessage* prepared) {
  std::lock_guard lock(mutex_);
  const size_t end = std::min(entries_.size(), cursor_ + kTakeLookAhead);
  size_t at = cursor_;
  while (at < end &&
         (entries_[at].sequence != message.handle.sequence || entries_[at].size != message.size))
    ++at;
  if (at == end) return false;
  cursor_ = at + 1;
  Entry& entry = entries_[at];
  *prepared = {};
  if (entry.state == Entry::kHeld) {
    std::string piece = std::exchange(held_[entry.offset], {});
    const std::string_view bytes(piece);
    if (!UnpackHead(bytes.substr(0, entry.headLength), prepared)) {
      *prepared = {};
      return false;
    }
    prepared->body.assign(bytes.substr(entry.headLength, entry.bodyLength));
    return true;
  }
  if (entry.state != Entry::kSpooled) return false;
  std::string head;
  if (!platform::SpoolPiece{spool_, entry.offset, entry.headLength}.Read(&head) ||
      !UnpackHead(head, prepared)) {
    *prepared = {};
    return false;
  }
  if (entry.bodyLength > 0)
    prepared->bodyPiece = {spool_, entry.offset + entry.headLength, entry.bodyLength};
  return true;
}

}  // namespace engine
