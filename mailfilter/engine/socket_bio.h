// An OpenSSL BIO over a non-blocking socket that never raises SIGPIPE.
//
// OpenSSL's own socket BIO writes with write(2), so a peer that has gone away kills the
// whole program with SIGPIPE. This one sends with MSG_NOSIGNAL instead and reports
// would-block as a retry, so SSL_get_error() gives WANT_READ/WANT_WRITE as usual.
#pragma once

#include <openssl/bio.h>

namespace engine {

// The BIO does not own fd: the connection closes it.
BIO* NewSocketBio(int fd);

}  // namespace engine
