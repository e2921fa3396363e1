// The least a client can do to download a mailbox over one plain connection: log in, then
// POP3 every RETR sent ahead of the replies (the server offers PIPELINING), IMAP one
// "UID FETCH 1:* (BODY.PEEK[])", received 64 KB at a time
// and thrown away. Nothing is judged, kept or deleted: the yardstick of the check cycle.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct Download {
  bool ok = false;
  int messages = 0;
  uint64_t bytes = 0;  // every byte received, replies included
  std::string error;
};

Download BarePop3Download(int port, const std::string& user, const std::string& password);
Download BareImapDownload(int port, const std::string& user, const std::string& password);

}  // namespace bench
