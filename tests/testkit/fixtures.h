#pragma once
// Helpers for tests: scratch folders and small files.
#include <QString>
#include <QTemporaryDir>

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <string>
#include <thread>

namespace fixtures {

// A scratch folder removed at the end of the test, or by exit_child.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// Ends a death test's child process with `code`: the process's scratch
// folders are removed first, since no destructor runs after it.
[[noreturn]] void exit_child(int code);

std::string read_all(const QString& path);
void write_all(const QString& path, const std::string& bytes);

// Sets the modification time of `path` (a link itself, not its target) to
// `seconds` ago.
void age(const QString& path, int seconds);

// A field of /proc/self/status in kB ("VmRSS", "VmHWM", "VmSize"); -1 without it.
long status_kb(const char* key);

// Growth of this process's peak resident size since construction, in MiB:
// the kernel's high-water mark is reset to the current size first. ok() is
// false where the kernel does not allow the reset.
class PeakGrowth {
 public:
  PeakGrowth();
  bool ok() const { return ok_; }
  long mib() const;

 private:
  bool ok_ = false;
  long base_kb_ = 0;
};

// A FIFO at `path` for as long as the object lives, with a watcher that lets
// any reader that opens it through at once (it opens the writing end and
// closes it again, so a blocked open or read ends), counting how often one
// was found. A reader that refuses FIFOs never opens it: opened() stays 0.
class Fifo {
 public:
  explicit Fifo(const QString& path);
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  int opened() const { return opened_.load(); }

 private:
  QByteArray path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  std::thread watcher_;
};

// Makes a folder unwritable while it lives: by its mode bits, or for root,
// whom the mode does not stop, by the file system's immutable flag. ok() is
// false where neither works (the test then has nothing to show).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const QString& dir);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }

 private:
  bool set_immutable(bool on);
  std::string dir_;
  bool ok_ = false;
  bool immutable_ = false;
};

// A small tmpfs mounted in a scratch folder of its own for as long as the
// object lives, for writers meeting a full disk. Root only: ok() is false
// where mounting is not permitted (the test then has nothing to show).
class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes = 1 << 20);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool ok() const { return ok_; }
  QString path() const { return dir_.path() + "/disk"; }
  QString file(const QString& name) const { return path() + "/" + name; }
  // Takes the free space with a hidden filler file until at most `room`
  // bytes are left.
  void leave_free(qint64 room);
  qint64 free_bytes() const;

 private:
  TempDir dir_;
  bool ok_ = false;
};

// RLIMIT_FSIZE of `bytes` for this process while it lives, with SIGXFSZ
// ignored: a write past it fails with EFBIG, as on a drive whose largest
// file (FAT32's 4 GB) is reached.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(qint64 bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long cur_ = 0, max_ = 0;
  void (*old_handler_)(int) = nullptr;
};

}  // namespace fixtures
