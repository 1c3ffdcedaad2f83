#pragma once
// File copies and moves that never replace an existing file, and the whole
// writes of files that do replace one (WholeFile): every failure is named
// by the errno behind it.
//
// Every destination is created exclusively (O_EXCL, renameat2 with
// RENAME_NOREPLACE, or link + unlink), so a file that appears at the
// destination between planning and the operation is never written over: the
// operation fails with EEXIST, or, in the *_free forms, takes the next free
// numbered name. Copies keep the content, the access and modification times
// and the permission bits; a partial copy left by a failure is removed (it
// was created by us). A move deletes its source only after the copy was
// written, flushed and compared with the source.
#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

#include "support/usererror.h"

#include <string>

namespace safefs {

// A failed file operation. `code` is the errno value behind it (EEXIST when
// the destination was taken); what() is a finished Vietnamese sentence that
// names the file and the folder it was going to, and the reason
// ("Không ghi được “a.jpg” vào thư mục “/x”: ổ đĩa đã đầy."); `reason` is
// that reason alone, lower case, for a message that names the place itself.
class Error : public UserError {
 public:
  Error(int code, const std::string& text, const std::string& reason = {})
      : UserError(text), code(code), reason(reason.empty() ? text : reason) {}
  int code;
  std::string reason;
};

// The system's reason for a failed file operation (an errno value), in
// Vietnamese, lower case ("ổ đĩa đã đầy").
std::string reason_text(int code);
// The same for a failed QFile or QSaveFile, from the error it recorded.
std::string reason_of(const QFileDevice& file);

// Writes all `size` bytes to the descriptor `fd`, going on after a short
// write, so a disk that fills part-way is named by the system's own errno
// (ENOSPC), not left without a reason. Returns 0, or the errno of the write
// that failed.
int write_all(int fd, const char* data, size_t size);

// A file that replaces `path` whole or not at all, for writers that report
// success: the bytes go to a QSaveFile's temporary file through write_all
// (buffered here), so every failure keeps its errno, and commit() flushes
// them to disk before the file is moved into place. Until then, and after
// any failure, an older file at `path` stays untouched. A QIODevice, so a
// QPdfWriter can write into it; once a write failed, later ones fail too.
class WholeFile : public QIODevice {
 public:
  explicit WholeFile(const QString& path);
  ~WholeFile() override;  // an uncommitted file is dropped

  bool open();    // for writing; false: reason() says why
  bool commit();  // every byte, the flush and the move; false: reason() says why
  void cancel();  // drops the temporary file
  // Why the file could not be written ("ổ đĩa đã đầy"), empty while nothing failed.
  const std::string& reason() const { return reason_; }
  int code() const { return code_; }  // the errno behind it, 0 when there was none

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  bool drain();
  bool fail(int code);
  QSaveFile file_;
  QByteArray buf_;
  int code_ = 0;
  std::string reason_;
};

// Replaces `path` with `data` as paths::atomic_write_bytes does; empty, or
// the reason it failed ("ổ đĩa đã đầy").
std::string replace_whole(const QString& path, const QByteArray& data);

// “name” and “folder” of a path, as the sentences above quote them:
// "“a.jpg” vào thư mục “/x”".
std::string name_in_folder(const QString& path);

// Stem and suffix of the last path component: the suffix is the last dot and
// what follows it, empty for a name without a dot, a name starting with its
// only dot, or a name ending with a dot ("x.tar.gz" -> "x.tar" + ".gz",
// ".hidden" -> ".hidden" + "").
QString stem_of(const QString& path);
QString suffix_of_name(const QString& path);

// The path in the same folder named stem + "_" + n + suffix ("a/x.jpg", 2 ->
// "a/x_2.jpg").
QString numbered(const QString& path, int n);

// Creates `dir` and its missing parents; an existing folder is fine. Throws
// Error ("Không tạo được thư mục “/x/y”: không có quyền ghi hoặc đọc ở đó.").
void make_folder(const QString& dir);

// Copies the regular file `src` to `dst`, which must not exist. Keeps times
// and permission bits. `durable` flushes the copy to disk before returning.
// Throws Error.
void copy_new(const QString& src, const QString& dst, bool durable = false);

// Moves `src` to `dst`, which must not exist: a rename on one file system,
// else a durable copy that is compared with the source before the source is
// deleted. When the source cannot be deleted, or another file took its path
// during the copy, the copy is removed again and the move fails. Throws Error.
void move_new(const QString& src, const QString& dst);

// As copy_new / move_new, but when `dst` is taken the next free name
// numbered(base, 1), numbered(base, 2), ... is used (base defaults to dst;
// dst itself is skipped). Creates the destination's missing folders. Returns
// the path written. Throws Error for anything but a taken name.
QString copy_free(const QString& src, const QString& dst, const QString& base = {});
QString move_free(const QString& src, const QString& dst, const QString& base = {});

// Writes `data` as a new file at `dst`, or at the next free numbered name
// when `dst` is taken: the bytes go to a hidden temporary file in the same
// folder, are flushed to disk, and the file is then moved to the free name
// (move_free). Creates missing folders. A failure leaves no temporary file.
// Returns the path written. Throws Error.
QString write_free(const QString& dst, const QByteArray& data);

}  // namespace safefs
