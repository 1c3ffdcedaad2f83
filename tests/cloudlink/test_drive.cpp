/*
 * Drives the Drive half of cloudlink against a local HTTP server that plays Google: folder search
 * and creation, resumable uploads, album uploads and the lookup of a synced Drive folder on disk.
 * An upload is one POST that opens a session, whose address comes back in a header, followed by
 * PUTs to that address. Receiver keeps state between those PUTs, so the tests can compare the
 * bytes it ends up with, while the server's request log shows what was sent. The fixture signs in
 * before each test, which is where the expected bearer token comes from.
 */
#include "cloudlink/cloudlink.h"
#include "googlefix.h"
#include "httpskit/server.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

#include <mutex>

using cloudlink::Json;
using googlefix::google_error;
using httpskit::Answer;
using httpskit::param;
using httpskit::Request;
using httpskit::Server;

namespace {

const std::string FILES = "/drive/v3/files";
const std::string UPLOADS = "/upload/drive/v3/files";
const std::string SESSION = "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=U1";

// The i / 7 term keeps neighbouring chunks from looking alike. With i * 131 alone the bytes repeat
// every 256, so each 8388608-byte chunk would begin the same and a swapped or repeated chunk would
// go unnoticed. With it, byte 0 is 0 and byte 8388608 is 36.
std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

// A 308 answer holding `range` ("" for none).
Answer resume(const std::string& range) {
  Answer a;
  a.status = 308;
  // With nothing held the header is left out altogether, because an inclusive byte range cannot
  // express zero bytes.
  if (!range.empty()) a.headers = {{"Range", range}};
  return a;
}

// The session address travels in a header and the body stays empty. Both header name and address
// can be replaced, to test the spelling of the name and the refusal of unsuitable addresses.
Answer session_answer(const std::string& header = "Location", const std::string& where = SESSION) {
  Answer a = Answer::json(200, "");
  a.headers = {{header, where}};
  return a;
}

// The upload end of Google: keeps what each chunk brings at its offset and
// answers 308 with the Range it holds, or `shorten` bytes less on the chunk
// numbered `short_at`; the chunk that completes the file gets 201 and an id.
struct Receiver {
  std::mutex mutex;
  std::string data;
  // Overwritten from the Content-Range of each data chunk; a status query leaves it alone.
  long long total = -1;
  int chunks = 0;
  // Counts from 0. The default -1 matches no chunk, so nothing is cut.
  int short_at = -1;
  long long shorten = 0;
  // Withholds the 201 even when all bytes have arrived, so the id can be had only by asking for
  // the status.
  bool complete_on_status_query = false;

  Answer operator()(const Request& r) {
    std::lock_guard lock(mutex);
    const std::string range = r.header("Content-Range");
    if (range.rfind("bytes */", 0) == 0) {
      if (complete_on_status_query) return Answer::json(200, R"({"id": "file-q"})");
      return held_answer();
    }
    long long first = 0, last = 0;
    sscanf(range.c_str(), "bytes %lld-%lld/%lld", &first, &last, &total);
    // A chunk may start at or before the end of the held data, never after it. Starting earlier is
    // fine, since the resize drops the overlap before the new bytes are appended.
    if (static_cast<long long>(data.size()) < first) return Answer::json(400, "gap");
    data.resize(first);
    data += r.body;
    // The count is compared before it is incremented, so short_at = 1 means the second chunk. In
    // the short.tif case the data reaches 16777216 bytes, loses 5, and the answer says
    // "bytes=0-16777210"; the sender must go on from 16777211.
    if (chunks++ == short_at) data.resize(data.size() - shorten);
    if (static_cast<long long>(data.size()) == total && !complete_on_status_query)
      return Answer::json(201, R"({"id": "file-1", "name": "x"})");
    return held_answer();
  }
  // Called with the mutex already held, so it must not lock it again. The end of the range is
  // inclusive, hence size - 1.
  Answer held_answer() {
    return resume(data.empty() ? "" : "bytes=0-" + std::to_string(data.size() - 1));
  }
};

class Drive : public googlefix::Google {
 protected:
  void SetUp() override {
    // The override hides the base version, so it has to be called by hand before signing in.
    googlefix::Google::SetUp();
    signed_in();
  }
};

}  // namespace

TEST_F(Drive, QueryEscaping) {
  EXPECT_EQ(cloudlink::_q(R"(Lan's \ album)"), R"(Lan\'s \\ album)");
  // The input is quote, backslash, quote, and each gains one backslash. Escaping quotes first and
  // backslashes in a second pass would double the backslashes just added.
  EXPECT_EQ(cloudlink::_q("'\\'"), "\\'\\\\\\'");
  EXPECT_EQ(cloudlink::_q("Cưới"), "Cưới");
}

TEST_F(Drive, FoldersAreFoundOrCreated) {
  Server server;
  server.on("GET", FILES, Answer::json(200, R"({"files": []})"));
  server.on("POST", FILES, Answer::json(200, R"({"id": "new-1"})"));
  const std::string name = R"(Lan's \ "Cưới")";
  // The first call gives no parent and the second does. The searches name 'root' or the given id
  // accordingly, and the create request carries "parents" only in the second case.
  EXPECT_EQ(cloudlink::folder(name), "new-1");
  EXPECT_EQ(cloudlink::folder(name, std::string("parent-9")), "new-1");

  const auto searches = server.requests("GET", FILES);
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(param(searches[0].target, "q"),
            R"(name='Lan\'s \\ "Cưới"' and mimeType='application/vnd.google-apps.folder' )"
            R"(and trashed=false and 'root' in parents)");
  EXPECT_EQ(param(searches[1].target, "q"),
            R"(name='Lan\'s \\ "Cưới"' and mimeType='application/vnd.google-apps.folder' )"
            R"(and trashed=false and 'parent-9' in parents)");
  EXPECT_EQ(param(searches[0].target, "fields"), "files(id)");
  EXPECT_EQ(param(searches[0].target, "spaces"), "drive");
  EXPECT_EQ(searches[0].header("Authorization"), "Bearer tok");

  const auto creates = server.requests("POST", FILES);
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(param(creates[0].target, "fields"), "id");
  // Parsed values are compared, so key order and spacing in the body do not matter, yet an
  // unexpected "parents" key would fail.
  EXPECT_EQ(Json::parse(creates[0].body),
            Json::parse(R"({"name": "Lan's \\ \"Cưới\"", "mimeType": "application/vnd.google-apps.folder"})"));
  EXPECT_EQ(Json::parse(creates[1].body)["parents"], Json::array({"parent-9"}));

  // Found: no folder is made.
  server.clear_requests();
  // Two folders match, and the first one listed is used.
  server.on("GET", FILES, Answer::json(200, R"({"files": [{"id": "f-old"}, {"id": "f-2"}]})"));
  EXPECT_EQ(cloudlink::folder("Orvan Album"), "f-old");
  EXPECT_TRUE(server.requests("POST", FILES).empty());
}

TEST_F(Drive, UploadsInChunksFollowingTheServersRange) {
  fixtures::TempDir dir;
  // Files go up in chunks of 8388608 bytes, so 20000000 bytes make two full chunks and one of
  // 3222784. An empty file has no chunk to send and goes straight to the status query.
  struct Case {
    const char* name;
    size_t size;
    int short_at;
    bool via_status_query;
    std::vector<std::string> ranges;
    // The values passed to the progress callback, one per PUT. They follow what the server holds,
    // not what was sent, hence 16777211 for the shortened chunk. A status query reports too, so
    // one.JPEG gives its full size twice.
    std::vector<long long> reported;
  } cases[] = {
      {"empty.jpg", 0, -1, true, {"bytes */0"}, {0}},
      {"one.JPEG", 8388608, -1, true, {"bytes 0-8388607/8388608", "bytes */8388608"}, {8388608, 8388608}},
      {"big.mp4", 20000000, -1, false,
       {"bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000",
        "bytes 16777216-19999999/20000000"},
       {8388608, 16777216, 20000000}},
      {"short.tif", 20000000, 1, false,
       {"bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000",
        "bytes 16777211-19999999/20000000"},
       {8388608, 16777211, 20000000}},
  };
  for (const auto& c : cases) {
    Server server;
    Receiver receiver;
    receiver.short_at = c.short_at;
    // Has an effect only in the case whose short_at names a chunk.
    receiver.shorten = 5;
    receiver.complete_on_status_query = c.via_status_query;
    server.on("POST", UPLOADS, session_answer());
    // The receiver is captured by reference because its mutex makes it impossible to copy, and
    // because its data must survive from one PUT to the next.
    server.on("PUT", UPLOADS, [&](const Request& r) { return receiver(r); });
    const std::string bytes = pattern_bytes(c.size);
    const QString path = dir.file(c.name);
    fixtures::write_all(path, bytes);
    std::vector<long long> reported;
    const auto id = cloudlink::upload_file(path, "album-1", [&](long long sent, long long total) {
      reported.push_back(sent);
      EXPECT_EQ(total, static_cast<long long>(c.size));
    });
    // The id tells which answer ended the upload: "file-q" comes from the status query, "file-1"
    // from the last chunk.
    EXPECT_EQ(id, std::optional<std::string>(c.via_status_query ? "file-q" : "file-1")) << c.name;
    std::vector<std::string> ranges;
    for (const auto& r : server.requests("PUT", UPLOADS)) {
      ranges.push_back(r.header("Content-Range"));
      EXPECT_EQ(r.header("Authorization"), "Bearer tok");
      EXPECT_EQ(r.target, "/upload/drive/v3/files?uploadType=resumable&upload_id=U1");
    }
    EXPECT_EQ(ranges, c.ranges) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(receiver.data == bytes) << c.name;

    const auto opened = server.requests("POST", UPLOADS);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].target, "/upload/drive/v3/files?uploadType=resumable&fields=id");
    EXPECT_EQ(Json::parse(opened[0].body), (Json{{"name", c.name}, {"parents", {"album-1"}}}));
    EXPECT_EQ(opened[0].header("X-Upload-Content-Length"), std::to_string(c.size));
  }
}

TEST_F(Drive, ContentTypesAndTheUploadAddress) {
  fixtures::TempDir dir;
  Server server;
  // The first PUT is answered with the id at once, so each small file needs exactly one.
  server.on("PUT", UPLOADS, Answer::json(200, R"({"id": "f"})"));
  struct Case {
    const char* name;
    const char* type;
  } types[] = {{"a.JPG", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.png", "image/png"},
               {"a.TIFF", "image/tiff"}, {"a.pdf", "application/pdf"}, {"a.mp4", "video/mp4"},
               {"a.webp", "application/octet-stream"}, {"noext", "application/octet-stream"}};
  // The extension is matched without regard to case, and one that is unknown or absent gives
  // application/octet-stream. The type must be the same in the opening POST and in the PUT.
  for (const auto& t : types) {
    server.clear_requests();
    server.on("POST", UPLOADS, session_answer("location"));  // lower-case spelling
    fixtures::write_all(dir.file(t.name), "abc");
    EXPECT_EQ(cloudlink::upload_file(dir.file(t.name), "p"), std::optional<std::string>("f"));
    EXPECT_EQ(server.requests("POST", UPLOADS)[0].header("X-Upload-Content-Type"), t.type) << t.name;
    EXPECT_EQ(server.requests("PUT", UPLOADS)[0].header("Content-Type"), t.type) << t.name;
  }

  // The token goes nowhere but Google's upload host over https.
  for (const std::string where :
       {"", "https://evil.example.com/upload", "http://www.googleapis.com/upload/drive/v3/files",
        "https://www.googleapis.com.evil.example/x", "https://user@www.googleapis.com/x",
        "https://www.googleapis.com:8443/x"}) {
    server.clear_requests();
    // Each address fails in one way: empty, another host, plain http, Google's host name as a mere
    // prefix of a longer one, user information before the host, or an explicit port.
    server.on("POST", UPLOADS, session_answer("Location", where));
    // The loop above has already written a.png, so the error can only be about the address, not
    // about a missing file.
    EXPECT_EQ(std::string(google_error([&] { cloudlink::upload_file(dir.file("a.png"), "p"); }).what()),
              "Google không mở được phiên tải lên.")
        << where;
    EXPECT_TRUE(server.requests("PUT", UPLOADS).empty());
  }

  // A missing file fails before any request.
  server.clear_requests();
  EXPECT_THROW(cloudlink::upload_file(dir.file("missing.jpg"), "p"), std::runtime_error);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Drive, InterruptionsAndCancelling) {
  fixtures::TempDir dir;
  const QString path = dir.file("album.pdf");
  // One full chunk plus 611392 bytes, so the last valid offset is 8999999 and a normal upload
  // takes two data PUTs.
  fixtures::write_all(path, pattern_bytes(9000000));
  Server server;
  server.on("POST", UPLOADS, session_answer());

  // The status query not answered with the file: interrupted.
  server.on_seq("PUT", UPLOADS, {resume("bytes=0-8388607"), resume("bytes=0-8999999"), resume("")});
  // The first two answers accept both chunks, the second without an id although the file is
  // complete. The status query that follows gets a 308 with no Range, which ends the upload with
  // an error.
  EXPECT_EQ(std::string(google_error([&] { cloudlink::upload_file(path, "p"); }).what()),
            "Tải lên bị gián đoạn.");
  EXPECT_EQ(server.requests("PUT", UPLOADS).back().header("Content-Range"), "bytes */9000000");

  // A server that keeps nothing ends the upload instead of looping.
  server.clear_requests();
  server.on("PUT", UPLOADS, resume(""));
  EXPECT_EQ(std::string(google_error([&] { cloudlink::upload_file(path, "p"); }).what()),
            "Tải lên bị gián đoạn.");
  // Without a Range the upload makes no progress, so the number of attempts has to be bounded;
  // here it gives up after three PUTs.
  EXPECT_EQ(server.requests("PUT", UPLOADS).size(), 3u);

  // A connection dropped mid-file names the file.
  server.clear_requests();
  // The body holds a usable id on purpose: if it were read despite the drop, the call would return
  // normally and reach ADD_FAILURE.
  Answer dropped = Answer::json(200, R"({"id": "never"})");
  dropped.drop = true;
  server.on_seq("PUT", UPLOADS, {resume("bytes=0-8388607"), dropped});
  try {
    cloudlink::upload_file(path, "p");
    ADD_FAILURE() << "no error";
  } catch (const https::AfterSend& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Tải lên “album.pdf” bị ngắt giữa chừng: ", 0), 0u) << e.what();
  }

  // Cancelled before the first chunk, and between chunks.
  for (int allowed : {0, 1}) {
    server.clear_requests();
    server.on("PUT", UPLOADS, resume("bytes=0-8388607"));
    int asked = 0;
    // Cancelling returns nullopt and does not throw. With allowed = 0 the first question already
    // says stop; with allowed = 1 the first says go on, one chunk is sent, and the second stops.
    // The session is opened either way, since the question comes after the POST.
    EXPECT_EQ(cloudlink::upload_file(path, "p", {}, [&] { return asked++ >= allowed; }), std::nullopt);
    EXPECT_EQ(server.requests("POST", UPLOADS).size(), 1u);
    EXPECT_EQ(server.requests("PUT", UPLOADS).size(), static_cast<size_t>(allowed));
  }
}

TEST_F(Drive, AlbumUpload) {
  fixtures::TempDir dir;
  Server server;
  // Only the search directly under the root finds a folder. The album search inside root-1 finds
  // none, so the album is created as album-1.
  server.on("GET", FILES, [](const Request& r) {
    return Answer::json(200, param(r.target, "q").find("'root' in parents") != std::string::npos
                                 ? R"({"files": [{"id": "root-1"}]})"
                                 : R"({"files": []})");
  });
  server.on("POST", FILES, Answer::json(200, R"({"id": "album-1"})"));
  server.on("POST", UPLOADS, session_answer());
  server.on("PUT", UPLOADS, Answer::json(200, R"({"id": "f"})"));

  // Blank names fall back to "Album" inside "Orvan Album". With no files the folder is still
  // prepared and its link returned.
  auto [count, link] = cloudlink::upload_files({}, "", "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(link, "https://drive.google.com/drive/folders/album-1");
  const auto searches = server.requests("GET", FILES);
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_NE(param(searches[0].target, "q").find("name='Orvan Album'"), std::string::npos);
  EXPECT_NE(param(searches[1].target, "q").find("name='Album'"), std::string::npos);
  EXPECT_NE(param(searches[1].target, "q").find("'root-1' in parents"), std::string::npos);

  QStringList files;
  for (const char* n : {"01.jpg", "02.jpg", "03.jpg"}) {
    fixtures::write_all(dir.file(n), "jpeg");
    files << dir.file(n);
  }
  std::vector<std::pair<int, int>> steps;
  std::tie(count, link) = cloudlink::upload_files(files, "Lan & Tú", "Orvan Album",
                                                  [&](int done, int total) { steps.emplace_back(done, total); });
  EXPECT_EQ(count, 3);
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

  // Cancelled during the second file (asked once per file and once per chunk):
  // its progress is still reported, the third never starts.
  steps.clear();
  server.clear_requests();
  int asked = 0;
  // Questions 1 and 2 belong to the first file, question 3 to the start of the second, and
  // question 4, the first answered with yes, to its chunk. By then the second session is open,
  // hence two POSTs but a count of 1.
  std::tie(count, link) = cloudlink::upload_files(
      files, "A", "R", [&](int done, int total) { steps.emplace_back(done, total); },
      [&] { return ++asked > 3; });
  EXPECT_EQ(count, 1);
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}}));
  EXPECT_EQ(server.requests("POST", UPLOADS).size(), 2u);
}

// The folders pile up from step to step, so each check shows which name wins: "Google Drive"
// before "My Drive" before "Drive của tôi". An empty result means that no root holds any of them.
TEST_F(Drive, LocalDriveFolder) {
  fixtures::TempDir a, b;
  EXPECT_EQ(cloudlink::local_drive_folder(QStringList{a.path(), b.path()}), "");
  QDir(b.path()).mkpath("Drive của tôi");
  EXPECT_EQ(cloudlink::local_drive_folder(QStringList{a.path(), b.path()}), b.file("Drive của tôi"));
  QDir(b.path()).mkpath("My Drive");
  EXPECT_EQ(cloudlink::local_drive_folder(QStringList{a.path(), b.path()}), b.file("My Drive"));
  // A plain file with the preferred name, placed in the first root, must not end the search.
  fixtures::write_all(a.file("Google Drive"), "a file, not a folder");
  EXPECT_EQ(cloudlink::local_drive_folder(QStringList{a.path(), b.path()}), b.file("My Drive"));
  QDir(b.path()).mkpath("Google Drive");
  EXPECT_EQ(cloudlink::local_drive_folder(QStringList{b.path()}), b.file("Google Drive"));
}
