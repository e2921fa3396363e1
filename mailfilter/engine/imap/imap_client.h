// The IMAP commands (RFC 3501) over a conversation, with the program's fixed tags for
// the commands sent one at a time: a000 STARTTLS, a001 LOGIN, a003 CAPABILITY before the
// login (a010 after STARTTLS), a006 CAPABILITY after it, a008 ENABLE, A142 SELECT INBOX
// (EXAMINE for a dry run), A143 UID SEARCH, a002 NOOP, a007 UID EXPUNGE, A341 CLOSE (which
// makes the server expunge what STORE flagged), a004 LOGOUT, a005 APPEND, a009 UID FETCH
// of a header (the restore's look for the message it appended). Commands sent ahead of
// the replies of others (the FETCHes, the STOREs) carry a tag each, and each completion
// is matched by its tag: S1, S2, ... for the STOREs; Fn for a FETCH, n counting the
// messages fetched up to its first (F1, F2, ... F17, F81 for a set of 64, ...); R1, R2,
// ... for a message of a set asked for again on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mailfilter/engine/imap/imap_capabilities.h"
#include "mailfilter/engine/protocol_client.h"
#include "mailfilter/engine/reply_reader.h"

namespace engine {

class ImapClient : public ProtocolClient {
 public:
  using ProtocolClient::ProtocolClient;

  enum class Reply { Ok, Refused, Lost };  // Lost: the conversation has been ended
  // Sends command and reads its reply to the line tagged tag.
  Reply Command(const std::string& tag, const std::string& command, std::string* text = nullptr,
                std::string* taggedLine = nullptr);
  ImapReplyLimits Limits() const;

  // CAPABILITY after the login (RFC 3501 section 6.1.1): what the check may use.
  struct Capabilities {
    bool uidPlus = false;     // UIDPLUS (RFC 4315): UID EXPUNGE
    bool utf8Accept = false;  // UTF8=ACCEPT (RFC 6855): raw UTF-8 headers once enabled
  };
  Reply AskCapabilities();
  const Capabilities& Offered() const { return offered_; }
  // What SELECT or EXAMINE said of the mailbox.
  struct Mailbox {
    int exists = -1;           // the count of its EXISTS line, -1 when the reply has none
    uint32_t uidValidity = 0;  // 0 when the reply named none
    uint32_t uidNext = 0;      // the UID the next message will have at least; 0: not named
    std::string taggedLine;
  };
  // SELECT INBOX, or EXAMINE INBOX when readOnly (RFC 3501 section 6.3.2): a dry run
  // opens the mailbox so that nothing it does can change it.
  Reply OpenInbox(bool readOnly, Mailbox* mailbox);
  LoginResult OpenMailboxReadOnly() override;
  // UID SEARCH ALL: every message's UID, in ascending order, which is the order of the
  // sequence numbers (RFC 3501 section 2.3.1.1). criteria: other search keys instead of ALL.
  Reply SearchUids(std::vector<uint32_t>* uids, const std::string& criteria = "ALL");
  // UID EXPUNGE of the given UIDs (RFC 4315 section 2.1): only what this session marked,
  // not what another client flagged \Deleted; true when every command was completed OK.
  bool UidExpunge(const std::vector<uint32_t>& uids);
  // CLOSE, whose reply is read so the expunge has happened before the connection is
  // closed; true when it was the tagged OK.
  bool Close();
  void Noop() { Command("a002", "a002 NOOP\r\n"); }
  void Goodbye() override;
  // LOGOUT for a session that flagged nothing, whose logout changes nothing whatever the
  // server answers: the connection is closed without waiting for the reply.
  void LogoutUnanswered();
  // What the server sent about one message of a FETCH: its untagged responses, then the
  // tagged line, as a one-at-a-time exchange would have read them.
  struct FetchReply {
    std::string text;
    int64_t firstLiteral = -1;  // the octet count of its first literal
    bool drained = false;       // a literal past the size cap was let go
    bool taggedOk = false;
  };
  // uids[index]'s reply to "Fn UID FETCH set (UID FLAGS BODY.PEEK[])", BODY.PEEK so that
  // mail the filter keeps stays unread for the user's own client. The first messages go
  // one to a command, the rest in sets of UIDs, with the commands of the messages after
  // it sent ahead while its reply is read; false when the conversation ended.
  bool Fetch(size_t index, const std::vector<uint32_t>& uids, FetchReply* reply);
  // A tag of its own for a command sent ahead of the replies of others.
  std::string NextTag(char letter) { return letter + std::to_string(++tagsUsed_[letter]); }
  // A new login starts a new conversation: nothing sent before it is still awaited.
  void ForgetFetches();
  // Which messages (by index) the check fetches; unset: all of them.
  void SetWanted(std::function<bool(size_t index)> wanted) { wanted_ = std::move(wanted); }
  // One more UID FETCH of uid once the fetches of the check are done.
  bool FetchOne(uint32_t uid, FetchReply* reply);

  // APPEND to INBOX with no flags, so the message comes back unseen (RFC 3501 section
  // 6.3.11); false with *why as a line for the person.
  // uid, uidValidity: from the completion's APPENDUID code, where there is one.
  bool AppendToInbox(std::string_view message, std::string* why, std::string* uid = nullptr,
                     std::string* uidValidity = nullptr);

 protected:
  Answer ReadGreeting() override;
  Answer AskForTls() override;
  Answer LearnCapabilities() override;
  CredentialsAnswer SendCredentials() override;
  bool LoginDisabled() const override { return loginOffers_.loginDisabled; }
  SaslProtocol TokenProtocol() const override { return SaslProtocol::Imap; }
  bool InitialResponseAllowed() const override { return loginOffers_.saslIr; }
  bool MechanismOffered(SaslMechanism mechanism) const override;

 private:
  // FETCHes sent ahead of the reply being read (RFC 3501 section 5.5 lets a client send
  // commands without waiting); the server answers them in order, so each step reads the
  // replies of its own command while the server goes on with the next. A message is
  // complete with its command's tagged line: the messages of one set are held in memory
  // until it comes, so a set names no more messages than 4 MB of the largest seen (half
  // the texts a session keeps in memory before it spools them).
  static constexpr size_t kFetchWindow = 16;        // commands in flight
  static constexpr size_t kMessagesInFlight = 256;  // messages their sets name
  static constexpr size_t kSingleFetches = 16;      // the first messages: one a command
  static constexpr size_t kMaxSet = 64;             // UIDs of one set at most
  static constexpr int64_t kSetBytes = 4LL << 20;   // a set's messages at the largest seen
  // One FETCH sent and not yet completed: the messages it names.
  struct InFlight {
    std::vector<size_t> indices;
    std::vector<uint32_t> uids;
  };
  bool SendFetchesAhead(size_t index, const std::vector<uint32_t>& uids);
  // How many messages the next set names.
  size_t NextSetSize() const;
  // The command "tag UID FETCH set ..." of the messages sent names, noted in flight;
  // number: that of the tag a one-message command would have had for the first of them,
  // the others' following it.
  std::string NoteFetch(const std::string& tag, int number, InFlight sent);
  // Responses until the FETCH of index is completed; those of the FETCHes sent ahead are
  // kept for their own steps. false after EndAtOnce.
  bool ReadFetchReplies(size_t index);
  // The tagged line of the command tag completes its messages: each gets the line a
  // one-message command would have ended with; one the server sent nothing of, or
  // refused as part of a set, is asked for again on its own.
  bool CompleteFetch(const std::string& tag, const std::string& taggedLine);
  // What the server announced for the login: by its greeting, or by CAPABILITY when the
  // greeting did not say; forgotten with STARTTLS (RFC 3501 section 6.2.1).
  ImapLoginCapabilities loginOffers_;
  bool tlsStarted_ = false;
  Capabilities offered_;
  std::function<bool(size_t index)> wanted_;
  std::map<std::string, InFlight> fetchesInFlight_;  // by tag
  std::map<uint32_t, size_t> uidsInFlight_;          // the index of each UID in flight
  size_t messagesInFlight_ = 0;
  std::map<size_t, FetchReply> fetched_;  // by index, until its step takes it
  std::map<size_t, bool> completed_;      // by index: its tagged line has come
  std::map<size_t, int> tagNumbers_;      // by index: that of its one-message command
  int64_t largestSeen_ = 0;               // the largest literal any response announced
  size_t nextFetch_ = 0;                  // the index of the next message whose FETCH is to be sent
  std::map<char, int> tagsUsed_;          // by the tag's letter
};

// A response read by a reader that stops at every response: the tag of a tagged line
// (empty for "*" and "+" lines), and whether it says OK.
std::string ResponseTag(std::string_view response);
bool TaggedLineOk(std::string_view response);
// The value of the UID item of a "* n FETCH (...)" response, literals skipped; 0 when it
// has none.
uint32_t FetchResponseUid(std::string_view response);

// The message count of a SELECT reply: the number on the untagged EXISTS line; -1 when
// the reply has none.
int ExistsCount(const std::string& reply);

}  // namespace engine
