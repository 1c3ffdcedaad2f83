/*
 * Sends requests through https::request to loopback peers and checks what goes out, what comes
 * back and which exception a failure raises. Most tests script a Server, call a real host name
 * that the hooks lead to it, and compare the answer with the server's log. Small raw-socket peers
 * cover the cases where TLS or a proxy tunnel never completes. The central distinction is between
 * NotSent, for failures before the request went out, and AfterSend, for later ones. Hooks and
 * proxy variables outlast a single call, so tests without a Server clear them by hand.
 */
#include "https/https.h"
#include "https/testing.h"
#include "httpskit/server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using httpskit::Answer;
using httpskit::Server;

namespace {

// A TCP listener that completes the TCP handshake (through the backlog) but
// never speaks TLS.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, so the kernel picks a free port, which getsockname reads back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An HTTP proxy on loopback that reads one CONNECT request, writes `reply`
// and then either closes or stays silent until it is destroyed.
class FakeProxy {
 public:
  // The socket is listening before the thread starts, so a client can connect as soon as the
  // constructor returns. One connection is served; a second would never be accepted.
  FakeProxy(std::string reply, bool close_after) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, reply = std::move(reply), close_after] {
      // Fails when the destructor shuts the socket down, which lets the thread end even if no
      // client ever came.
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      std::string got;
      char buf[512];
      // A read may return any part of the request, so the bytes are collected until the blank line
      // that ends the headers. A closed or failed connection also ends the loop.
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(peer, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      if (!reply.empty()) (void)::write(peer, reply.data(), reply.size());
      // Whatever the client sends, such as its TLS hello, is read and thrown away until the client
      // closes its side.
      if (!close_after) {
        while (::read(peer, buf, sizeof buf) > 0) {
        }
      }
      ::close(peer);
    });
  }
  // The shutdown wakes a thread still blocked in accept, so the join can return. A thread in the
  // silent read loop ends when its client disconnects, so the client call has to be over by then.
  ~FakeProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Returns the message of the expected exception so that the caller can check its text. Another
// std::exception, or none, is recorded as a test failure and gives an empty string, and the test
// carries on. E is caught first because it may itself derive from std::exception.
template <class E>
std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong exception type: " << e.what();
    return {};
  }
  ADD_FAILURE() << "no exception";
  return {};
}

}  // namespace

TEST(Https, RequestAndAnswerKeepHeaderNamesAndBodies) {
  // The kit server picks HTTP/2 whenever the client offers it, as the real
  // services do; header names keep their case only over HTTP/1.1.
  Server server;
  Answer a;
  a.status = 201;
  a.headers = {{"X-Upload-Content-Type", "image/jpeg"}, {"Content-Type", "application/json"}};
  a.body = "{\"ok\": true}";
  server.on("POST", "/v1/messages", a);

  // The encoded space in the query and the two-byte UTF-8 character in the body are compared byte
  // for byte below, so any re-encoding by the client would show.
  const auto r = https::request("POST", "https://api.anthropic.com/v1/messages?x=a%20b",
                                {{"x-api-key", "k1"}, {"Anthropic-Version", "2023-06-01"},
                                 {"Content-Type", "application/json"}},
                                std::string("{\"a\":\"\xC3\xA1\"}"), 10);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "{\"ok\": true}");
  // Compared by hand because https::header finds names whatever their case and would hide a
  // changed one.
  bool exact = false;
  for (const auto& [n, v] : r.headers)
    if (n == "X-Upload-Content-Type" && v == "image/jpeg") exact = true;
  EXPECT_TRUE(exact) << "answer header names keep their case";
  EXPECT_EQ(https::header(r, "x-upload-content-type"), "image/jpeg");
  EXPECT_EQ(https::header(r, "missing"), "");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& q = reqs[0];
  EXPECT_EQ(q.host, "api.anthropic.com");
  EXPECT_EQ(q.target, "/v1/messages?x=a%20b");
  EXPECT_EQ(q.body, "{\"a\":\"\xC3\xA1\"}");
  EXPECT_EQ(q.header("content-type"), "application/json");
  // The same check for the request side, since Request::header ignores case as well.
  bool sent_exact = false;
  for (const auto& [n, v] : q.headers)
    if (n == "Anthropic-Version" && v == "2023-06-01") sent_exact = true;
  EXPECT_TRUE(sent_exact) << "request header names keep their case";
  EXPECT_EQ(q.header("x-api-key"), "k1");
  // An Expect header would ask the server for an interim reply before the body is sent.
  EXPECT_FALSE(q.has_header("Expect"));
}

TEST(Https, BodyWithoutContentTypeIsFormEncodedForEveryMethod) {
  Server server;
  // A default Answer is status 200 with no headers and an empty body.
  for (const char* m : {"POST", "PUT", "PATCH", "DELETE"}) server.on(m, "/x", Answer{});
  for (const char* m : {"POST", "PUT", "PATCH", "DELETE"}) {
    // The log is emptied on every pass, so the count of 1 below concerns this method alone.
    server.clear_requests();
    https::request(m, "https://www.googleapis.com/x", {}, std::string("a=1&b=2"), 10);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << m;
    EXPECT_EQ(reqs[0].method, m);
    EXPECT_EQ(reqs[0].body, "a=1&b=2") << m;
    // No headers were passed, so the client itself must have added this type because there is a
    // body.
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded") << m;
  }
  // A bodiless request keeps a Content-Type it was given.
  server.on("GET", "/z", Answer{});
  server.clear_requests();
  https::request("GET", "https://www.googleapis.com/z", {{"Content-Type", "application/json"}},
                 std::nullopt, 10);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/json");
  // Without a body: nothing claims a content type; uploads say Content-Length 0.
  for (const char* m : {"GET", "DELETE", "POST", "PUT"}) {
    server.clear_requests();
    server.on(m, "/y", Answer{});
    https::request(m, "https://www.googleapis.com/y", {}, std::nullopt, 10);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << m;
    EXPECT_FALSE(reqs[0].has_header("Content-Type")) << m;
    EXPECT_EQ(reqs[0].body, "") << m;
    // Only POST and PUT are held to an explicit zero length; for GET and DELETE the test leaves it
    // open.
    if (std::string(m) == "POST" || std::string(m) == "PUT") {
      EXPECT_EQ(reqs[0].header("Content-Length"), "0") << m;
    }
  }
}

TEST(Https, RedirectsComeBackAsAnswers) {
  Server server;
  for (int status : {301, 302, 303, 307, 308}) {
    server.clear_requests();
    Answer a;
    a.status = status;
    a.headers = {{"Location", "https://www.googleapis.com/elsewhere"}, {"Range", "bytes=0-9"}};
    // Registering the same route again replaces the answer of the previous pass, so each pass sees
    // its own status.
    server.on("PUT", "/upload", a);
    // The target exists on purpose: a client that followed the redirect would get a 200 here and
    // leave a second entry in the log.
    server.on("GET", "/elsewhere", Answer{});
    const auto r = https::request("PUT", "https://www.googleapis.com/upload", {},
                                  std::string(10, 'z'), 10);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(https::header(r, "location"), "https://www.googleapis.com/elsewhere");
    EXPECT_EQ(server.requests().size(), 1u) << "redirect " << status << " was followed";
  }
}

TEST(Https, FailuresBeforeSendingAreNotSent) {
  {
    // No Server is alive in this test to clear the hooks, so each block that sets one resets them
    // itself.
    https::test_hooks::reset();
    https::test_hooks::connect_to("api.openai.com", httpskit::closed_port());
    const auto text = failure_of<https::NotSent>([] {
      https::request("GET", "https://api.openai.com/v1/models?key=SECRETKEY",
                     {{"Authorization", "Bearer SECRETTOKEN"}}, std::nullopt, 5);
    });
    // The message has to name the host but must leave out the path, the key in the query and the
    // bearer token.
    EXPECT_NE(text.find("api.openai.com"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_EQ(text.find("/v1/models"), std::string::npos) << text;
    https::test_hooks::reset();
  }
  {
    // TCP connects, TLS never answers: a connect time-out.
    SilentListener silent;
    // The TCP connection succeeds, so the one-second limit has to cover the TLS handshake as well
    // for this call to end.
    https::test_hooks::connect_to("api.openai.com", silent.port());
    const auto text = failure_of<https::NotSent>(
        [] { https::request("GET", "https://api.openai.com/v1/models", {}, std::nullopt, 1); });
    // This must be the text for a connect time-out, which differs from the one for a missing
    // answer in FailuresAfterSendingAreAfterSend.
    EXPECT_NE(text.find("hết thời gian chờ kết nối"), std::string::npos) << text;
    https::test_hooks::reset();
  }
  {
    // Plain HTTP is refused outright.
    const auto text = failure_of<https::NotSent>(
        [] { https::request("GET", "http://127.0.0.1:1/", {}, std::nullopt, 1); });
    EXPECT_FALSE(text.empty());
  }
  // A line break inside a value would start a second header, X-B. That is an error in the
  // arguments, so it raises invalid_argument and not one of the transport's exceptions.
  EXPECT_THROW(https::request("GET", "https://api.openai.com/", {{"X-A", "a\r\nX-B: b"}},
                              std::nullopt, 1),
               std::invalid_argument);
}

TEST(Https, CertificateFromUnknownAuthorityIsRefused) {
  Server server(Server::Trust::Untrusted);
  // The route is there so that a client which wrongly accepted the certificate would get a 200,
  // and failure_of would report the missing exception.
  server.on("GET", "/v1/models", Answer{});
  const auto text = failure_of<https::NotSent>(
      [] { https::request("GET", "https://api.openai.com/v1/models", {}, std::nullopt, 5); });
  EXPECT_NE(text.find("chứng chỉ"), std::string::npos) << text;
  // An empty log shows that the handshake failed before any HTTP request got through.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Https, CertificateForAnotherHostIsRefused) {
  // The CA is trusted here, so only the host name can fail the check. The hook for the extra host
  // has to come after this line because the constructor resets all hooks; the destructor removes
  // it again.
  Server server;
  // The test certificate does not name this host.
  https::test_hooks::connect_to("example.org", server.port());
  const auto text = failure_of<https::NotSent>(
      [] { https::request("GET", "https://example.org/", {}, std::nullopt, 5); });
  EXPECT_NE(text.find("example.org"), std::string::npos) << text;
  EXPECT_TRUE(server.requests().empty());
}

TEST(Https, FailuresAfterSendingAreAfterSend) {
  Server server;
  Answer hang;
  // The server logs the request and then waits, so the client's one-second limit runs out after
  // sending, not while connecting.
  hang.hang = true;
  server.on("POST", "/v1/chat/completions", hang);
  const auto text = failure_of<https::AfterSend>([] {
    https::request("POST", "https://api.openai.com/v1/chat/completions",
                   {{"Content-Type", "application/json"}}, std::string("{}"), 1);
  });
  EXPECT_NE(text.find("hết thời gian chờ trả lời"), std::string::npos) << text;
  // Exactly one entry also shows that the client did not repeat the POST after the time-out.
  EXPECT_EQ(server.requests().size(), 1u);

  Answer drop;
  drop.drop = true;
  // The server announces twice this length and sends half of it, so the client has a status and
  // headers but a body cut short. It must throw and not return the part it got.
  drop.body = std::string(4000, 'a');
  server.on("GET", "/cut", drop);
  failure_of<https::AfterSend>(
      [] { https::request("GET", "https://api.openai.com/cut", {}, std::nullopt, 5); });
}

TEST(Https, SlowAnswerWithinTheTimeoutArrives) {
  Server server;
  Answer slow;
  slow.delay_s = 0.3;
  slow.body = "late";
  server.on("GET", "/slow", slow);
  EXPECT_EQ(https::request("GET", "https://www.googleapis.com/slow", {}, std::nullopt, 5).body,
            "late");
}

TEST(Https, TimeoutBoundsEachWaitNotTheWholeAnswer) {
  // Every pause is shorter than the time-out, the whole answer much longer,
  // and the bytes come slower than one a second.
  Server server;
  // Three bytes with 1.1 seconds before each take about 3.3 seconds, well over the 1.5 second
  // time-out, yet no single wait exceeds it. A limit on the whole transfer would fail here.
  Answer trickle;
  trickle.trickle_s = 1.1;
  trickle.body = "abc";
  server.on("GET", "/trickle", trickle);
  EXPECT_EQ(https::request("GET", "https://www.googleapis.com/trickle", {}, std::nullopt, 1.5).body,
            "abc");
}

TEST(Https, ConcurrentRequestsEachGetTheirOwnAnswer) {
  Server server;
  // The handler can run on several threads at once; it touches only its argument and a local, so
  // it needs no lock.
  server.on("GET", "/echo", [](const httpskit::Request& r) {
    Answer a;
    a.body = r.header("X-N");
    return a;
  });
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        // k stays below 10, so every number is unique: thread 0 sends 0 to 4 and thread 7 sends 70
        // to 74. An answer delivered to the wrong caller therefore cannot match.
        const std::string n = std::to_string(i * 10 + k);
        const auto r =
            https::request("GET", "https://www.googleapis.com/echo", {{"X-N", n}}, std::nullopt, 10);
        if (r.status == 200 && r.body == n) ++good;
      }
    });
  for (auto& t : threads) t.join();
  // Eight threads with five requests each make 40.
  EXPECT_EQ(good.load(), 40);
}

TEST(Https, TunnelThatNeverReachesTheServerIsNotSent) {
  // Hooks left from elsewhere could lead the host past the proxy, so they are cleared first.
  https::test_hooks::reset();
  // The values are copied into strings because the pointer from getenv may not survive the
  // unsetenv calls. Both spellings are removed for the test, since an exception list could make
  // the client bypass the proxy.
  const std::string saved_no_proxy = std::getenv("no_proxy") ? std::getenv("no_proxy") : "";
  const std::string saved_NO_PROXY = std::getenv("NO_PROXY") ? std::getenv("NO_PROXY") : "";
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  // In all three cases the TLS session with the target is never set up, so the POST cannot have
  // left the client and NotSent is the right type.
  struct Case {
    std::string reply;
    bool close_after;
  } cases[] = {
      {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", true},  // tunnel refused
      {"", true},                                                        // proxy hangs up
      {"HTTP/1.1 200 Connection established\r\n\r\n", false},          // TLS never answers
  };
  for (const auto& c : cases) {
    // Each case needs a new proxy because one instance serves a single connection, and its port
    // must be known before the variable is set.
    FakeProxy proxy(c.reply, c.close_after);
    ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
    // The one-second limit is what ends the third case, where the tunnel opens but nothing answers
    // the TLS hello.
    const auto text = failure_of<https::NotSent>([] {
      https::request("POST", "https://oauth2.googleapis.com/token", {}, std::string("a=1"), 1);
    });
    EXPECT_NE(text.find("oauth2.googleapis.com"), std::string::npos) << c.reply << text;
    EXPECT_EQ(text.find("/token"), std::string::npos) << text;
  }
  ::unsetenv("https_proxy");
  // A variable that was unset or empty was saved as an empty string and stays unset.
  if (!saved_no_proxy.empty()) ::setenv("no_proxy", saved_no_proxy.c_str(), 1);
  if (!saved_NO_PROXY.empty()) ::setenv("NO_PROXY", saved_NO_PROXY.c_str(), 1);
}
