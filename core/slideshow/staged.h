#pragma once
// The video's file while render() writes it, and why a write failed. Not for
// other modules.
#include <QByteArray>
#include <QString>

#include <optional>

namespace slideshow::detail {

// A hidden temporary file beside `out` (".<name>.tmp-XXXXXX.mp4": the
// writers choose the container by the ending), created exclusively so it
// never meets another file. land() moves it over `out`; until then `out` is
// never touched, and the destructor removes a temporary that did not land.
class Staged {
 public:
  // Throws UserError when the folder takes no new file.
  explicit Staged(const QString& out);
  ~Staged();
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  const QString& path() const { return temp_; }
  // Flushes the finished video to disk and renames it to `out`, replacing a
  // file of that name. Throws UserError; the temporary is then removed.
  void land();

 private:
  QString out_, temp_;
  bool landed_ = false;
};

// The errno behind a failed write that an encoder's error output names in
// the system's words ("No space left on device"), for the write failures a
// user can act on; nothing when it names none.
std::optional<int> write_errno_in(const QByteArray& said);

// Whether the file system holding `path` has (next to) no room left.
bool disk_full(const QString& path);

}  // namespace slideshow::detail
