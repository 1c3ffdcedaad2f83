/*
 * Performs a single HTTPS exchange on a fresh libcurl handle and sorts failures by whether the
 * server may have received the request. request checks its arguments, sets up the handle and runs
 * the transfer, while callbacks record the answer, the bytes sent and the time of the last
 * movement in one Exchange. After a failure, that record and the TLS timing decide between NotSent
 * and AfterSend, so a caller can tell whether repeating the request might make it act twice. Calls
 * share only the one-time libcurl setup, the system root bundle and the test settings, which are
 * copied under a mutex.
 */
#include "https/https.h"
#include "https/testing.h"

#include "support/appinfo.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace https {

namespace {

std::once_flag global_once;

void init_curl() {
  // Requests that start together wait here until the one global setup has finished.
  std::call_once(global_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Test hooks; read once per request under the lock.
struct TestState {
  std::mutex mutex;
  std::string extra_pems;            // PEM text of the added CAs
  std::vector<std::string> connect;  // CURLOPT_CONNECT_TO entries
};

TestState& test_state() {
  static TestState state;
  return state;
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The system's root bundle, read once, for requests that also trust test CAs.
const std::string& system_bundle() {
  static const std::string bundle = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // The path libcurl was built with is preferred; the fixed one serves when it reports none.
    const char* path = info && info->cainfo ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
    return read_file(path);
  }();
  return bundle;
}

// Covers ASCII only and ignores the locale, unlike std::tolower, so header names compare alike on
// every system.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_line_break(std::string_view s) {
  // Either character alone counts, as each could end a header line early and begin another.
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return same_name(h.first, name); });
}

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

using Clock = std::chrono::steady_clock;

// Record of one transfer, shared by all four callbacks. They run on the thread inside
// curl_easy_perform, so it needs no lock.
struct Exchange {
  std::string body;
  Headers headers;
  bool header_out = false;   // the request line and headers went out
  curl_off_t data_out = 0;   // request body bytes that went out
  curl_off_t body_size = 0;
  bool got_answer = false;   // any byte of an answer came in
  Clock::time_point last_move = Clock::now();  // a byte last went out or came in
  Clock::duration stall_limit{};
  bool stalled = false;      // aborted: nothing moved for stall_limit

  // Any answer proves the request arrived, even if the server replied before taking the whole
  // body. Otherwise the headers and every body byte must be out: 100 of 200 bytes is not fully
  // sent, while without a body the headers suffice.
  bool fully_sent() const { return got_answer || (header_out && data_out >= body_size); }
};

size_t on_body(char* ptr, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  x->body.append(ptr, size * n);
  // libcurl treats any other count as a write error and ends the transfer.
  return size * n;
}

size_t on_header(char* ptr, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  // libcurl hands over one complete header line per call, without a terminating zero, so the
  // length must bound it.
  const std::string_view line(ptr, size * n);
  x->got_answer = true;
  if (line.substr(0, 5) == "HTTP/") {
    // This also discards the headers of a proxy's answer to CONNECT, leaving those of the last
    // answer.
    x->headers.clear();  // a new answer (after an interim 1xx) starts
  } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    if (!x->headers.empty()) {  // continuation of a folded header
      const std::string more = trim(line);
      // The parts are joined by a single space: "a" followed by a line "   b" becomes "a b".
      if (!more.empty()) x->headers.back().second += " " + more;
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Only the first colon separates, so "X: a:b" gives the value "a:b". Lines without one, such
    // as the blank line that ends the headers, are skipped.
    x->headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * n;
}

int on_debug(CURL*, curl_infotype type, char*, size_t size, void* user) {
  auto* x = static_cast<Exchange*>(user);
  // Text is libcurl's own commentary, not traffic; counting it would postpone the stall limit
  // though no byte moved. TLS records do count as movement, but not as request headers or body.
  if (type != CURLINFO_TEXT) x->last_move = Clock::now();
  if (type == CURLINFO_HEADER_OUT) x->header_out = true;
  else if (type == CURLINFO_DATA_OUT) x->data_out += static_cast<curl_off_t>(size);
  else if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN) x->got_answer = true;
  return 0;
}

// Called by libcurl at least once a second: ends the transfer once no byte
// has moved either way for longer than the time-out.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  // libcurl's own counters are ignored because last_move also covers headers and the handshake.
  if (Clock::now() - x->last_move <= x->stall_limit) return 0;
  // Lets request recognise this abort and report it as a time-out.
  x->stalled = true;
  return 1;
}

std::string host_of(const std::string& url) {
  std::string host;
  CURLU* u = curl_url();
  // A URL that cannot be parsed leaves the host empty, and describe then uses a general word for
  // the server. Both clean-up calls accept null, so the failure paths need no branches.
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* h = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) host = h;
    curl_free(h);
  }
  curl_url_cleanup(u);
  return host;
}

// Short Vietnamese description of a failure; names the host, never the
// path, the query, the headers or the body, nor libcurl's own (English) words.
// `reached`: the TLS handshake with the server itself was completed.
std::string describe(CURLcode code, bool sent, bool reached, const std::string& host) {
  const std::string h = host.empty() ? std::string("máy chủ") : host;
  // Cut off before the server was reached (by a proxy, for one).
  if (!reached &&
      (code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE))
    return "không mở được kết nối tới " + h;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "không phân giải được tên máy chủ " + h;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "không phân giải được tên máy chủ proxy";
    case CURLE_COULDNT_CONNECT:
      return "máy chủ " + h + " từ chối kết nối hoặc không tới được";
    case CURLE_OPERATION_TIMEDOUT:
      // The same code covers both phases; sent tells waiting for an answer from waiting for a
      // connection.
      return sent ? "hết thời gian chờ trả lời từ " + h : "hết thời gian chờ kết nối tới " + h;
    case CURLE_SSL_CONNECT_ERROR:
      return "bắt tay TLS với " + h + " thất bại";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
      return "chứng chỉ TLS của " + h + " không hợp lệ hoặc không đáng tin";
    case CURLE_SEND_ERROR:
      return "gửi yêu cầu tới " + h + " thất bại";
    case CURLE_RECV_ERROR:
      return "mất kết nối khi nhận trả lời từ " + h;
    case CURLE_GOT_NOTHING:
      return h + " đóng kết nối mà không trả lời";
    case CURLE_PARTIAL_FILE:
      return "trả lời từ " + h + " bị cắt ngang";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "chỉ hỗ trợ địa chỉ https://";
    case CURLE_URL_MALFORMAT:
      return "địa chỉ không hợp lệ";
    default:
      return std::string("lỗi mạng với ") + h + " (mã " + std::to_string(int(code)) + ")";
  }
}

// Tells whether the failure rules out that the server got the full request. request asks this only
// once the TLS handshake is known to be done.
bool never_sent(CURLcode code, bool sent) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return true;
    // These arise while the answer is awaited or read, so the request may have been acted on,
    // whatever the byte count says.
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return false;
    default:
      // Time-outs end up here, and the recorded progress decides: with half the body out the
      // request was not sent, with all of it out it may have arrived.
      return !sent;
  }
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

void append(ListPtr& list, const std::string& line) {
  // Returns the head of the list, or null with the old list untouched. The old pointer is
  // therefore given up only after success; resetting without the release would free nodes still in
  // use.
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (!next) throw std::bad_alloc();
  (void)list.release();
  list.reset(next);
}

}  // namespace

Response request(const std::string& method, const std::string& url, const Headers& headers,
                 const std::optional<std::string>& body, double timeout_s) {
  // The method goes into the request line as it is, where a blank or line break would split it.
  if (method.empty() || method.find_first_of(" \t\r\n") != std::string::npos)
    throw UserValueError("phương thức HTTP không hợp lệ");
  for (const auto& [name, value] : headers) {
    // A colon inside the name would end it early and move the rest into the value.
    if (name.empty() || has_line_break(name) || name.find(':') != std::string::npos ||
        has_line_break(value))
      throw UserValueError("tiêu đề HTTP không hợp lệ");
  }
  init_curl();

  std::string extra_pems;
  std::vector<std::string> connect;
  {
    TestState& t = test_state();
    // Copying the settings keeps the lock short, so running requests do not wait for each other.
    std::lock_guard lock(t.mutex);
    extra_pems = t.extra_pems;
    connect = t.connect;
  }

  EasyPtr easy(curl_easy_init());
  if (!easy) throw NotSent("không khởi tạo được kết nối mạng");
  CURL* c = easy.get();
  const std::string host = host_of(url);
  Exchange x;

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Any other scheme fails with CURLE_UNSUPPORTED_PROTOCOL before a connection is made.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/1.1 only: header names go out as given (HTTP/2 lowercases them).
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Stops libcurl from using signals for its time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, (std::string("OrvanAlbum/") + VERSION).c_str());

  // Time-out for connecting (TLS handshake included) and for each wait: the
  // transfer ends once nothing has moved for that long, however long it runs.
  const double t = std::isfinite(timeout_s) && timeout_s > 0 ? timeout_s : 60.0;
  const long t_ms = static_cast<long>(std::max(1.0, std::min(t * 1000.0, 1e9)));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, t_ms);
  x.stall_limit = std::chrono::milliseconds(t_ms);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
  // The progress callback runs only with this switched off; otherwise stalls would go unnoticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
  // The debug hook only counts what went out, to tell "never sent" apart.
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &x);
  // on_debug is called only in verbose mode. As it replaces the default output, nothing is
  // printed.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);

  curl_blob ca_blob{};
  // Declared outside the block because libcurl reads this memory during the transfer instead of
  // copying it.
  std::string ca_text;
  if (!extra_pems.empty()) {
    // The blob replaces the default roots, so the system's are put in front to keep ordinary
    // servers verifiable.
    ca_text = system_bundle() + "\n" + extra_pems;
    ca_blob.data = ca_text.data();
    ca_blob.len = ca_text.size();
    ca_blob.flags = CURL_BLOB_NOCOPY;
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca_blob);
  }
  // libcurl keeps only the pointer to this list, so it must last until the transfer ends.
  ListPtr connect_list;
  if (!connect.empty()) {
    for (const auto& entry : connect) append(connect_list, entry);
    curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_list.get());
    // An empty string turns off any proxy, including one from the environment, so the connection
    // goes straight to the given address.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }

  // These methods send "Content-Length: 0" even without a body; others, such as DELETE, then go
  // out with none.
  const bool bodiless_upload = !body && (method == "POST" || method == "PUT" || method == "PATCH");
  if (method == "GET" && !body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD" && !body) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // Changes only the method's word; whether a body follows is decided by the fields set below.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  static const char empty_body[] = "";
  if (body || bodiless_upload) {
    x.body_size = body ? static_cast<curl_off_t>(body->size()) : 0;
    // The explicit size lets a body contain zero bytes, which would otherwise end it.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, x.body_size);
    // The data is not copied and must stay in place during the transfer. A null pointer would make
    // libcurl look for a read callback, hence the static empty text.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? body->data() : empty_body);
  }

  ListPtr list;
  // In libcurl's notation "Name;" sends a header with an empty value, whereas "Name:" would remove
  // it.
  for (const auto& [name, value] : headers)
    append(list, value.empty() ? name + ";" : name + ": " + value);
  // The form without a value removes the form type that libcurl would add to a POST by itself.
  if (!has_header(headers, "Content-Type"))
    append(list, body ? "Content-Type: application/x-www-form-urlencoded" : "Content-Type:");
  // Removes the "Expect: 100-continue" that libcurl may add for larger bodies, which would hold
  // the body back while it waits for the server's consent.
  if (!has_header(headers, "Expect")) append(list, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_ABORTED_BY_CALLBACK && x.stalled) rc = CURLE_OPERATION_TIMEDOUT;
  if (rc != CURLE_OK) {
    // Nothing reaches the server before the TLS handshake with it is done;
    // what went to and came from a proxy before that does not count.
    curl_off_t tls_done = 0;
    curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &tls_done);
    const bool reached = tls_done > 0;
    const bool sent = reached && x.fully_sent();
    const std::string text = describe(rc, sent, reached, host);
    // A time-out during the handshake gives NotSent; the same code after a whole POST went out
    // gives AfterSend.
    if (!reached || never_sent(rc, sent)) throw NotSent(text);
    throw AfterSend(text);
  }
  // Any status counts as an answer: a 404 or 500 is returned, not thrown.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  Response r;
  r.status = static_cast<int>(status);
  r.headers = std::move(x.headers);
  r.body = std::move(x.body);
  return r;
}

bool same_name(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal is given no end for b and would read past it.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string header(const Headers& headers, std::string_view name) {
  // Only the first of several equal names is returned, and a missing header looks the same as one
  // with an empty value.
  for (const auto& [n, v] : headers)
    if (same_name(n, name)) return v;
  return {};
}

std::string header(const Response& response, std::string_view name) {
  return header(response.headers, name);
}

namespace test_hooks {

void add_ca_file(const std::string& pem_path) {
  const std::string pem = read_file(pem_path);
  TestState& t = test_state();
  std::lock_guard lock(t.mutex);
  // Files add up over calls; the line break keeps a certificate without a final one from running
  // into the next.
  t.extra_pems += pem + "\n";
}

void connect_to(const std::string& host, int port) {
  TestState& t = test_state();
  std::lock_guard lock(t.mutex);
  // The entry applies to port 443 of this host only. The URL is unchanged, so the certificate is
  // still checked against the original host name.
  const std::string prefix = host + ":443:";
  // An earlier entry for the same host is removed, so the latest call decides.
  std::erase_if(t.connect, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  t.connect.push_back(prefix + "127.0.0.1:" + std::to_string(port));
}

void reset() {
  TestState& t = test_state();
  std::lock_guard lock(t.mutex);
  // Requests already under way keep the copies they took.
  t.extra_pems.clear();
  t.connect.clear();
}

}  // namespace test_hooks

}  // namespace https
