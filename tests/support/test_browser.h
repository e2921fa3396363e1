// The browser of the sign-in tests: opens an authorization address the way a user's
// browser would, following the provider's redirect to the client's loopback listener.
#pragma once

#include <string>

namespace testsupport {

// GET address (trusting the shared test CA), then the redirect target. The HTTP status of
// the last answer, or -1 when a request failed; *finalBody gets its body when given.
long FollowAuthorization(const std::string& address, std::string* finalBody = nullptr);

// One GET of address without following redirects (a forged or stray browser request).
long FetchOnce(const std::string& address, std::string* body = nullptr);

}  // namespace testsupport
