// Drive: folders found or created by name, resumable uploads, the album upload
// and the local folder of the Drive desktop client.
#include "cloudlink/cloudlink.h"
#include "cloudlink/internal.h"
#include "support/safefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace cloudlink {

namespace {

// Talks to Drive through _http to find or create folders and to send files in resumable chunks.
// upload_files resolves the root folder first, then the album folder inside it, and hands the
// album's id to upload_file for one path after another. upload_file opens a session and then
// loops: send a chunk, learn how much the server holds, go on from there. Failures leave as
// exceptions, while cancelling gives an empty result. local_drive_folder stands apart and looks
// only at the local disk.
const char* const FOLDER_TYPE = "application/vnd.google-apps.folder";
const char* const NO_SESSION = "Google không mở được phiên tải lên.";
const char* const INTERRUPTED = "Tải lên bị gián đoạn.";
// Rounds in a row after which a server that confirms no new data ends the upload.
constexpr int STALL_MAX = 3;

// Goes by the lower-cased suffix alone, so "IMG.JPG" is image/jpeg whatever the file holds. An
// unknown or absent suffix gives the generic binary type.
std::string content_type(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "jpg" || suffix == "jpeg") return "image/jpeg";
  if (suffix == "png") return "image/png";
  if (suffix == "tif" || suffix == "tiff") return "image/tiff";
  if (suffix == "pdf") return "application/pdf";
  if (suffix == "mp4") return "video/mp4";
  return "application/octet-stream";
}

// A missing body and a missing or empty id end the same way, in an exception, so folder() never
// returns an empty id.
std::string id_of(const Reply& r) {
  const std::string id = r.json ? detail::text_of(*r.json, "id") : std::string();
  if (id.empty()) throw GoogleError("Google trả lời thiếu mã của thư mục.");
  return id;
}

// The bearer token only goes to Google's own upload host over TLS.
bool upload_address_ok(const std::string& location) {
  // Strict mode rejects a malformed address instead of repairing it. port(443) yields 443 when the
  // address names no port, so an explicit ":443" passes as well.
  const QUrl u(QString::fromStdString(location), QUrl::StrictMode);
  return u.isValid() && u.scheme() == QLatin1String("https") &&
         u.host() == QLatin1String("www.googleapis.com") && u.port(443) == 443 &&
         u.userInfo().isEmpty();
}

// Bytes the server holds after a 308: "Range: bytes=0-N" means N + 1, no
// Range means none. nullopt for a Range of another form.
std::optional<long long> confirmed_of(const Reply& r) {
  const std::string range = https::header(r.headers, "Range");
  if (range.empty()) return 0;
  const std::string prefix = "bytes=0-";
  // The size test rejects a bare "bytes=0-", which would otherwise be read as one byte held.
  if (range.rfind(prefix, 0) != 0 || range.size() == prefix.size()) return std::nullopt;
  long long last = 0;
  for (size_t i = prefix.size(); i < range.size(); ++i) {
    // The limit is tested before multiplying, so last * 10 + 9 still fits, and so does the + 1 at
    // the end. "bytes=0-524287" gives 524288.
    if (range[i] < '0' || range[i] > '9' || last > (INT64_MAX - 9) / 10) return std::nullopt;
    last = last * 10 + (range[i] - '0');
  }
  return last + 1;
}

}  // namespace

// Names stand between single quotes in the search expression, so a quote or backslash gets a
// backslash in front: O'Brien becomes O\'Brien.
std::string _q(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

// Searches first and creates only when no usable match came back. An empty parent counts as none.
std::string folder(const std::string& name, const std::optional<std::string>& parent) {
  const bool inside = parent && !parent->empty();
  // Without a parent only the top of the Drive is searched, so an album
  // folder that happens to carry the root's name is never taken for it.
  std::string q = "name='" + _q(name) + "' and mimeType='" + FOLDER_TYPE + "' and trashed=false";
  q += " and '" + (inside ? _q(*parent) : std::string("root")) + "' in parents";
  const Reply found =
      _http("GET", std::string(DRIVE) + "/files?" +
                       detail::form({{"q", q}, {"fields", "files(id)"}, {"spaces", "drive"}}));
  if (found.json && found.json->is_object()) {
    const auto files = found.json->find("files");
    if (files != found.json->end() && files->is_array() && !files->empty()) {
      // Drive allows several folders of one name; the first one listed is taken.
      const std::string id = detail::text_of(files->front(), "id");
      if (!id.empty()) return id;
    }
  }
  Json body = Json::object();
  body["name"] = name;
  body["mimeType"] = FOLDER_TYPE;
  // Left out without a parent: Drive then creates the folder at the top, the same place the search
  // looked.
  if (inside) body["parents"] = Json::array({*parent});
  return id_of(_http("POST", std::string(DRIVE) + "/files?fields=id", std::nullopt, std::nullopt,
                     body));
}

// Gives the new file's id, or nullopt when cancelled or when the finishing answer carries no id.
// All other failures throw.
std::optional<std::string> upload_file(const QString& path, const std::string& parent,
                                       const std::function<void(long long, long long)>& on_bytes,
                                       const std::function<bool()>& cancelled) {
  const std::string name = QFileInfo(path).fileName().toStdString();
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
    throw UserError("Không mở được tệp “" + name + "” để tải lên (" +
                             safefs::reason_of(file) + ").");
  // Read once: the announced length, the chunk limits and the total in every Content-Range must
  // agree.
  const long long size = file.size();
  const std::string type = content_type(path);

  Json meta = Json::object();
  meta["name"] = name;
  meta["parents"] = Json::array({parent});
  const Reply opened =
      _http("POST", std::string(UPLOAD) + "?uploadType=resumable&fields=id", std::nullopt,
            https::Headers{{"X-Upload-Content-Type", type},
                           {"X-Upload-Content-Length", std::to_string(size)}},
            meta);
  const std::string location = https::header(opened.headers, "Location");
  if (location.empty() || !upload_address_ok(location)) throw GoogleError(NO_SESSION);

  long long sent = 0;  // bytes the server holds
  int stalled = 0;
  for (;;) {
    // Checked between chunks only, so a request already running is finished first.
    if (cancelled && cancelled()) return std::nullopt;
    // The server may have kept less than the last chunk, so the read position is set from its
    // count and not left where the last read ended.
    if (!file.seek(sent))
      throw UserError("Không đọc được tệp “" + name + "” để tải lên.");
    const QByteArray chunk = file.read(std::min<long long>(CHUNK, size - sent));
    if (chunk.isNull() && file.error() != QFileDevice::NoError)
      throw UserError("Không đọc được tệp “" + name + "” để tải lên (" +
                               safefs::reason_of(file) + ").");
    const long long len = chunk.size();
    const std::string range =
        len == 0 ? "bytes */" + std::to_string(size)
                 : "bytes " + std::to_string(sent) + "-" + std::to_string(sent + len - 1) + "/" +
                       std::to_string(size);
    Reply r;
    try {
      r = _http("PUT", location, chunk.toStdString(),
                https::Headers{{"Content-Range", range}, {"Content-Type", type}}, std::nullopt,
                true, 300);
    } catch (const https::AfterSend& e) {
      // Rethrown as the same type, so callers can still tell this case apart, with the file's name
      // added.
      throw https::AfterSend("Tải lên “" + name + "” bị ngắt giữa chừng: " + e.what());
    }
    if (r.status == 200 || r.status == 201) {
      if (on_bytes) on_bytes(sent + len, size);
      const std::string id = r.json ? detail::text_of(*r.json, "id") : std::string();
      if (id.empty()) return std::nullopt;
      return id;
    }
    // There was no data left to offer, so another round could not move the upload on.
    if (len == 0) throw GoogleError(INTERRUPTED);
    // The next chunk starts where the server's data ends, which may be
    // short of what was sent.
    const std::optional<long long> held =
        r.status == 308 ? confirmed_of(r) : std::optional<long long>(sent + len);
    // Also catches a server that claims more bytes than it was ever sent.
    if (!held || *held > sent + len) throw GoogleError(INTERRUPTED);
    // Any gain resets the count. With STALL_MAX at 3, the third round in a row that leaves the
    // held size unchanged or smaller throws.
    stalled = *held > sent ? 0 : stalled + 1;
    if (stalled >= STALL_MAX) throw GoogleError(INTERRUPTED);
    sent = *held;
    if (on_bytes) on_bytes(sent, size);
  }
}

// Returns how many files gave an id, and the album's web address. An exception from one file ends
// the whole batch.
std::pair<int, std::string> upload_files(const QStringList& files, const std::string& album_name,
                                         const std::string& root_name,
                                         const std::function<void(int, int)>& progress,
                                         const std::function<bool()>& cancelled) {
  const std::string root = folder(root_name.empty() ? "Orvan Album" : root_name);
  const std::string album = folder(album_name.empty() ? "Album" : album_name, root);
  int count = 0;
  const int total = static_cast<int>(files.size());
  for (int i = 0; i < total; ++i) {
    if (cancelled && cancelled()) break;
    if (upload_file(files[i], album, {}, cancelled)) ++count;
    // Counts files dealt with, including one that gave no id, so it can run ahead of count.
    if (progress) progress(i + 1, total);
  }
  return {count, std::string(DRIVE_WEB) + "/drive/folders/" + album};
}

// Given roots replace the home folder. Roots are tried in order, and the names in order within
// each; the first existing directory wins, and an empty string means none was found.
QString local_drive_folder(const std::optional<QStringList>& roots) {
  const QStringList where = roots ? *roots : QStringList{QDir::homePath()};
  for (const QString& root : where) {
    for (const char* name : {"Google Drive", "My Drive", "Drive của tôi"}) {
      const QString path = QDir(root).filePath(QString::fromUtf8(name));
      if (QFileInfo(path).isDir()) return QDir::toNativeSeparators(path);
    }
  }
  return {};
}

}  // namespace cloudlink
