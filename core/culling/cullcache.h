#pragma once
// Culling cache: the records of every scanned folder or photo list, one JSON
// file per scan key in USER_DIR/loc_anh, so a later scan analyses only photos
// that are new or changed.
#include "culling/result.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace culling {

// Records of one cache file, in file order, each under its path.
class CacheMap {
 public:
  const std::vector<std::pair<QString, Result>>& items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // The record stored under `path`, or null.
  const Result* find(const QString& path) const;
  // Stores a record under `path`; a path already present keeps its place.
  void put(const QString& path, Result r);

 private:
  std::vector<std::pair<QString, Result>> items_;
  QHash<QString, std::size_t> index_;
};

// The cache file of a key: USER_DIR/loc_anh/<first 16 hex digits of the MD5 of
// the key's UTF-8>.json. Creates loc_anh when missing (throws when it cannot).
QString _cache_file(const QString& folder_key);

// Deletes the regular files of USER_DIR/loc_anh that _cache_file names
// (16 hex digits + ".json") and the review decisions kept beside them
// ("<same stem>_quyet.json"); other files, links and sub-folders stay. Returns
// how many were deleted; a missing folder or a failed deletion counts nothing.
int forget_caches();

// The records stored for a key; empty when there is no usable cache (missing,
// unreadable, another format version, any malformed item). A record takes
// its path from its member name.
CacheMap load_cache(const QString& folder_key);

// Replaces the key's cache with the records of `results` whose error is empty,
// on one line. A failure to write is ignored; the old file then stays.
void save_cache(const QString& folder_key, const std::vector<Result>& results);

// Whether the file at `path` still has the modification time recorded in `r`
// (within one second); false when it cannot be read.
bool is_fresh(const Result& r, const QString& path);

// Whether a cached record can stand in for analysing the photo again: it is
// fresh and, when embeddings are wanted (`ai_dup`) and can be computed in this
// process (`embeddings_on`), it holds one. Without a model a fresh record is
// reused as with embeddings off, instead of analysing every photo again.
bool reusable(const Result& r, const QString& path, bool ai_dup, bool embeddings_on);
// The same with `embeddings_on` taken from the process-wide embedder; the
// model is only looked at when the record lacks an embedding that is wanted.
bool reusable(const Result& r, const QString& path, bool ai_dup);

// Modification time of a file in seconds since the epoch, with its fraction.
std::optional<double> file_mtime(const QString& path);

}  // namespace culling
