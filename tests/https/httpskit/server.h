#pragma once
// Loopback HTTPS fake servers for tests. A Server listens on 127.0.0.1 with a
// certificate for "localhost", 127.0.0.1 and every real host name in HOSTS(),
// issued by a throw-away test CA made with the openssl program. A trusted
// server adds that CA to the transport and routes every host of HOSTS() to
// itself, so the modules' real https:// addresses reach it unchanged.
#include "https/https.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace httpskit {

// One request as the server received it.
struct Request {
  std::string method;
  std::string path;    // decoded, without the query
  std::string target;  // as sent: path and query, percent-encoding kept
  std::string host;    // the Host header
  https::Headers headers;  // names as sent; order is not kept
  std::string body;

  std::string header(const std::string& name) const;  // case-insensitive, "" when missing
  bool has_header(const std::string& name) const;
};

// A scripted answer.
struct Answer {
  int status = 200;
  https::Headers headers;  // "Content-Type" defaults to text/plain when a body is given
  std::string body;
  double delay_s = 0;  // wait before answering (cut short when the server stops)
  bool hang = false;   // never answer (until the server stops)
  bool drop = false;   // send status and headers promising the body, then close
  double trickle_s = 0;  // send the body one byte at a time, pausing this long before each

  static Answer json(int status, const std::string& body);
};

using Handler = std::function<Answer(const Request&)>;

// Host names the test certificate covers (besides localhost and 127.0.0.1).
const std::vector<std::string>& HOSTS();
// PEM file of the trusted test CA (made on first use).
std::string ca_file();
// A loopback port on which nothing listens.
int closed_port();
// The decoded value of form-encoded query parameter `key` of a request
// target ("+" read as a space); empty when absent.
std::string param(const std::string& target, const std::string& key);

class Server {
 public:
  enum class Trust { Trusted, Untrusted };
  // Untrusted: the certificate comes from a second CA that is never added.
  explicit Server(Trust trust = Trust::Trusted);
  // Stops the server and forgets every transport test hook.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const;
  // The answer for `method` and `path` (query ignored); a later call for the
  // same route replaces the earlier one. Unrouted requests get 404.
  void on(const std::string& method, const std::string& path, Answer answer);
  void on(const std::string& method, const std::string& path, Handler handler);
  // Answers given in turn; the last one repeats.
  void on_seq(const std::string& method, const std::string& path, std::vector<Answer> answers);

  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& method, const std::string& path) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace httpskit
