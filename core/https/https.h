#pragma once
// One HTTPS request per call over libcurl, always HTTP/1.1. Certificates are
// always verified against the system's trusted roots, peer and host name
// alike; redirects are never followed (a 3xx answer is returned like any
// other). Safe to call from several threads at once.
#include "support/usererror.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace https {

// Header names keep the case they were given or received in, and their order.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;
  Headers headers;  // of the final answer, as the server sent them
  std::string body;
};

// The request never reached the server: name look-up, refused connection,
// time-out while connecting or sending, TLS handshake or certificate failure.
struct NotSent : UserError {
  using UserError::UserError;
};

// The request was sent but no complete answer came back: time-out while
// waiting for or reading the answer, connection reset or closed early.
struct AfterSend : UserError {
  using UserError::UserError;
};

// Sends `method` to an https:// `url`. A present `body` (even empty) goes out
// with Content-Length and, unless `headers` name a Content-Type, as
// "application/x-www-form-urlencoded". `timeout_s` bounds connecting and each
// wait on the network (no byte moving for that long), not the whole exchange.
// The error texts are short Vietnamese descriptions naming the host only,
// never the path, the headers or the body. Header names or values holding a
// line break throw std::invalid_argument before anything is sent.
Response request(const std::string& method, const std::string& url, const Headers& headers,
                 const std::optional<std::string>& body, double timeout_s);

// Whether two header names are the same, compared without regard to ASCII case.
bool same_name(std::string_view a, std::string_view b);

// First value of the header `name` (compared without regard to case), or "".
std::string header(const Response& response, std::string_view name);
// The same over a header list.
std::string header(const Headers& headers, std::string_view name);

}  // namespace https
