// The least a client can do to download a mailbox over one plain connection: log in, then
// per message one RETR (POP3) or one FETCH BODY.PEEK[] (IMAP), received 64 KB at a time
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
