/*
 * Answers HTTPS requests on a loopback port from a table of scripted routes, with certificates
 * that the openssl program makes on first use. Constructing a Server binds the port, starts the
 * listening thread and then points the transport's test hooks at it. Each request is logged,
 * matched by method and path, and answered at once, late, in part or byte by byte. The test's
 * thread and httplib's threads share routes, log and stop flag under one mutex. Constructor and
 * destructor both reset the hooks, so a test must set its own hooks after building the Server.
 */
#include "httpskit/server.h"

#include "https/testing.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace httpskit {

namespace {

const char* const OPENSSL = "/usr/bin/openssl";

// Blocks until the command ends. waitForFinished also returns false when the program cannot be
// started, so that case, a time-out of 60 seconds, a crash and a non-zero exit code all end in the
// exception.
void openssl(const QStringList& args) {
  QProcess p;
  p.start(OPENSSL, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    throw std::runtime_error("openssl failed: " + p.readAllStandardError().toStdString());
}

// The members are file paths, not PEM text, and are usable only while the folder that holds the
// files exists.
struct CertSet {
  std::string ca;    // CA certificate (PEM)
  std::string cert;  // server certificate
  std::string key;   // server key
};

// Makes a CA and a server certificate signed by it in `dir`, files named
// after `tag`.
CertSet make_certs(const QString& dir, const QString& tag) {
  const QString ca_key = dir + "/" + tag + "-ca.key", ca = dir + "/" + tag + "-ca.pem";
  const QString key = dir + "/" + tag + ".key", csr = dir + "/" + tag + ".csr";
  const QString cert = dir + "/" + tag + ".pem", ext = dir + "/" + tag + ".ext";
  // -nodes leaves the private key unencrypted, so neither openssl nor the server needs a
  // passphrase.
  const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  openssl(QStringList{"req", "-x509"} + ec +
          QStringList{"-keyout", ca_key, "-out", ca, "-days", "3", "-subj",
                      "/CN=Orvan test CA " + tag, "-addext",
                      "basicConstraints=critical,CA:TRUE", "-addext",
                      "keyUsage=critical,keyCertSign,cRLSign"});
  openssl(QStringList{"req"} + ec +
          QStringList{"-keyout", key, "-out", csr, "-subj", "/CN=localhost"});
  // The client is led to another address but still checks the certificate against the host in the
  // URL, so every routed name has to be listed here.
  QString san = "subjectAltName=DNS:localhost,IP:127.0.0.1";
  for (const auto& h : HOSTS()) san += ",DNS:" + QString::fromStdString(h);
  QFile f(ext);
  if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write extension file");
  f.write((san + "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                 "extendedKeyUsage=serverAuth\nsubjectKeyIdentifier=hash\n"
                 "authorityKeyIdentifier=keyid\n")
              .toUtf8());
  // The file must be closed before openssl reads it, or buffered text might not be on disk yet.
  f.close();
  openssl({"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out",
           cert, "-days", "3", "-extfile", ext});
  auto s = [](const QString& q) { return QFile::encodeName(q).toStdString(); };
  return {s(ca), s(cert), s(key)};
}

// dir owns the files: its destructor deletes the folder, so the paths in both sets live exactly as
// long as this object.
struct Certs {
  QTemporaryDir dir;
  CertSet trusted, untrusted;
};

// If making the certificates throws, call_once does not count as done and the next call tries
// again. c is set only after both sets exist, so no caller sees a half-made one.
const Certs& certs() {
  static std::once_flag once;
  static std::unique_ptr<Certs> c;
  std::call_once(once, [] {
    auto made = std::make_unique<Certs>();
    if (!made->dir.isValid()) throw std::runtime_error("no temporary folder for certificates");
    made->trusted = make_certs(made->dir.path(), "trusted");
    made->untrusted = make_certs(made->dir.path(), "untrusted");
    c = std::move(made);
  });
  return *c;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal reads as many characters from b as a has, which
// would run past a shorter b.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Protocol choice of Google's and the AI providers' front ends: HTTP/2 when
// the client offers it, else HTTP/1.1. The kit itself speaks only HTTP/1.1,
// so a client that offers HTTP/2 gets no usable answer.
int prefer_h2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
              unsigned int inlen, void*) {
  // Each protocol name is preceded by its length, 2 and 8. sizeof also counts the closing zero of
  // the literal, hence the minus 1: 12 bytes are passed. The array is static because the chosen
  // pointer may point into it after the return.
  static const unsigned char prefs[] = "\x02h2\x08http/1.1";
  unsigned char* chosen = nullptr;
  // The order in prefs decides, not the client's: an offer of http/1.1 followed by h2 still yields
  // h2. With no common protocol the handshake goes on without ALPN.
  if (SSL_select_next_proto(&chosen, outlen, prefs, sizeof prefs - 1, in, inlen) !=
      OPENSSL_NPN_NEGOTIATED)
    return SSL_TLSEXT_ERR_NOACK;
  *out = chosen;
  return SSL_TLSEXT_ERR_OK;
}

// httplib can list the connection's addresses and ports among the request headers under these
// names. handle() drops them so that the log shows what the client sent.
bool is_local_info(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace

// The first match wins. A header with an empty value looks the same as a missing one here;
// has_header() tells them apart.
std::string Request::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return {};
}

bool Request::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return same_name(h.first, name); });
}

Answer Answer::json(int status, const std::string& body) {
  Answer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
  a.body = body;
  return a;
}

const std::vector<std::string>& HOSTS() {
  static const std::vector<std::string> hosts = {
      "oauth2.googleapis.com", "accounts.google.com",  "www.googleapis.com",
      "openidconnect.googleapis.com", "api.anthropic.com", "api.openai.com",
      "generativelanguage.googleapis.com"};
  return hosts;
}

std::string ca_file() { return certs().trusted.ca; }

int closed_port() {
  // Bind a port, then close it: nothing listens there afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then writes the chosen port into addr, which must
  // happen before the close.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// port and svr are set before the thread starts and are only read afterwards. The mutex guards
// stopping, routes and log.
struct Server::Impl {
  std::unique_ptr<httplib::SSLServer> svr;
  std::thread thread;
  // Set when listening returns, so the constructor's wait also ends if the server never gets to
  // run.
  std::atomic<bool> ended{false};
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  // A route has either a handler, which wins, or a non-empty list of answers with the index of the
  // next one.
  struct Route {
    std::vector<Answer> answers;
    size_t next = 0;
    Handler handler;
  };
  std::map<std::string, Route> routes;
  std::vector<Request> log;

  // Logs the request before looking for a route, so unrouted ones can be counted too. The handler
  // is copied and called without the lock, so it may use the Server's own methods and does not
  // hold up other requests.
  Answer pick(const Request& r) {
    Handler handler;
    {
      std::lock_guard lock(mutex);
      log.push_back(r);
      auto it = routes.find(r.method + " " + r.path);
      if (it == routes.end()) {
        Answer a;
        a.status = 404;
        a.body = "no route";
        return a;
      }
      Route& route = it->second;
      if (!route.handler) {
        // With two answers, next goes 0, 1, 2 and then stays at 2, while the index used goes 0, 1,
        // 1, so the last answer repeats.
        Answer a = route.answers[std::min(route.next, route.answers.size() - 1)];
        if (route.next < route.answers.size()) ++route.next;
        return a;
      }
      handler = route.handler;
    }
    return handler(r);
  }

  void handle(const httplib::Request& in, httplib::Response& out) {
    Request r;
    r.method = in.method;
    r.path = in.path;
    r.target = in.target;
    r.host = in.get_header_value("Host");
    for (const auto& [n, v] : in.headers)
      if (!is_local_info(n)) r.headers.emplace_back(n, v);
    r.body = in.body;
    Answer a = pick(r);
    // Waiting releases the mutex, so other requests are served meanwhile. hang takes precedence
    // over delay_s, and both waits end early once stopping is set.
    if (a.hang || a.delay_s > 0) {
      std::unique_lock lock(mutex);
      auto done = [&] { return stopping; };
      if (a.hang) stop_cv.wait(lock, done);
      else stop_cv.wait_for(lock, std::chrono::duration<double>(a.delay_s), done);
    }
    out.status = a.status;
    std::string type;
    for (const auto& [n, v] : a.headers) {
      // The last Content-Type given wins, whatever its case; other header names may repeat.
      if (same_name(n, "Content-Type")) type = v;
      else out.headers.emplace(n, v);
    }
    if (type.empty() && !a.body.empty()) type = "text/plain";
    if (!type.empty()) out.set_header("Content-Type", type);
    if (a.drop) {
      // Promise more than is sent, send half, then fail the write.
      const std::string body = a.body.empty() ? std::string(64, 'x') : a.body;
      // A body of 4000 bytes is announced as 8000 and 2000 are written; returning false then makes
      // httplib abandon the response. The lambda holds its own copy of the body because it runs
      // after handle() has returned.
      out.set_content_provider(body.size() * 2, type.empty() ? "text/plain" : type,
                               [body](size_t, size_t, httplib::DataSink& sink) {
                                 sink.write(body.data(), body.size() / 2);
                                 return false;
                               });
    } else if (a.trickle_s > 0 && !a.body.empty()) {
      const std::string body = a.body;
      const double pause = a.trickle_s;
      // httplib calls the provider again with a growing offset until the announced size is
      // reached, so "abc" takes three calls with offsets 0, 1 and 2.
      out.set_content_provider(body.size(), type.empty() ? "text/plain" : type,
                               [this, body, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::unique_lock lock(mutex);
                                 // The pause doubles as the stop check: the wait returns true only
                                 // when the server is stopping, and the response is then given up.
                                 if (stop_cv.wait_for(lock, std::chrono::duration<double>(pause),
                                                      [&] { return stopping; }))
                                   return false;
                                 // Writing can block on a slow client, so the mutex is released
                                 // first.
                                 lock.unlock();
                                 sink.write(body.data() + offset, 1);
                                 return true;
                               });
    } else {
      out.body = a.body;
    }
  }
};

// Everything that can throw on a failed start comes before the hooks are touched, and the hooks
// are set only when the port is being served.
Server::Server(Trust trust) : impl_(std::make_unique<Impl>()) {
  const Certs& c = certs();
  const CertSet& set = trust == Trust::Trusted ? c.trusted : c.untrusted;
  impl_->svr = std::make_unique<httplib::SSLServer>(set.cert.c_str(), set.key.c_str());
  if (!impl_->svr->is_valid()) throw std::runtime_error("test HTTPS server not valid");
  auto& svr = *impl_->svr;
  SSL_CTX_set_alpn_select_cb(svr.ssl_context(), prefer_h2, nullptr);
  // Each connection carries one request, so no test depends on a connection left open by an
  // earlier one.
  svr.set_keep_alive_max_count(1);
  svr.set_read_timeout(10, 0);
  // The lambdas keep this bare pointer, which stays valid because the destructor joins the thread
  // before Impl is freed.
  Impl* impl = impl_.get();
  auto h = [impl](const httplib::Request& in, httplib::Response& out) { impl->handle(in, out); };
  // httplib gets catch-all patterns and pick() does the real routing, so routes can be added while
  // the server runs.
  svr.Get(".*", h);
  svr.Post(".*", h);
  svr.Put(".*", h);
  svr.Patch(".*", h);
  svr.Delete(".*", h);
  svr.Options(".*", h);
  impl_->port = svr.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("test HTTPS server cannot bind");
  impl_->thread = std::thread([impl] {
    impl->svr->listen_after_bind();
    impl->ended = true;
  });
  while (!svr.is_running() && !impl_->ended) std::this_thread::yield();
  // The thread must be joined before throwing, since destroying a joinable std::thread terminates
  // the program.
  if (impl_->ended) {
    impl_->thread.join();
    throw std::runtime_error("test HTTPS server stopped at once");
  }

  https::test_hooks::reset();
  // An untrusted server is still routed to below, so clients reach it and fail at the certificate
  // check, not at connecting.
  if (trust == Trust::Trusted) https::test_hooks::add_ca_file(c.trusted.ca);
  for (const auto& host : HOSTS()) https::test_hooks::connect_to(host, impl_->port);
  https::test_hooks::connect_to("localhost", impl_->port);
}

// The flag is set under the mutex so that a handler about to sleep cannot miss the wake-up.
// Waiting handlers are woken before the join, which would otherwise never return while a hang
// answer is pending.
Server::~Server() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->svr->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  https::test_hooks::reset();
}

int Server::port() const { return impl_->port; }

void Server::on(const std::string& method, const std::string& path, Answer answer) {
  on_seq(method, path, {std::move(answer)});
}

// The handler must not be empty: pick() tells the two kinds of route apart by testing it, and this
// route has no answers to fall back on. It may run on several threads at once.
void Server::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[method + " " + path] = Impl::Route{{}, 0, std::move(handler)};
}

void Server::on_seq(const std::string& method, const std::string& path,
                    std::vector<Answer> answers) {
  // pick() computes answers.size() - 1, which would wrap around for an empty list.
  if (answers.empty()) throw std::invalid_argument("on_seq needs at least one answer");
  std::lock_guard lock(impl_->mutex);
  impl_->routes[method + " " + path] = Impl::Route{std::move(answers), 0, {}};
}

// Returns a copy, so the caller can inspect it while the server goes on logging.
std::vector<Request> Server::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<Request> Server::requests(const std::string& method, const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<Request> out;
  for (const auto& r : impl_->log)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

void Server::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

// QUrlQuery does not read "+" as a space, so it is rewritten first; a real plus arrives as %2B and
// is untouched. The query stays encoded until the value is picked out, so an encoded "&" does not
// split it: "/cb?q=a+b%2Bc" gives "a b+c" for q.
std::string param(const std::string& target, const std::string& key) {
  QString t = QString::fromStdString(target);
  t.replace('+', "%20");
  return QUrlQuery(QUrl(t).query(QUrl::FullyEncoded))
      .queryItemValue(QString::fromStdString(key), QUrl::FullyDecoded)
      .toStdString();
}

}  // namespace httpskit
