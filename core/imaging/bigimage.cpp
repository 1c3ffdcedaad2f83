#include "imaging/bigimage.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace imaging {
namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
// Below this an image stays with malloc: mapping costs more than it saves.
constexpr std::size_t OWN_MAPPING = std::size_t(4) << 20;

struct Mapping {
  void* base;
  std::size_t length;
};

// Released mappings kept while a Recycling lives.
struct Kept {
  std::mutex m;
  int scopes = 0;
  std::size_t limit = 0, bytes = 0;
  std::vector<Mapping*> free;
};
Kept& kept() {
  static Kept* k = new Kept;  // never destroyed: images may outlive static destruction
  return *k;
}

void unmap(void* info) {
  auto* m = static_cast<Mapping*>(info);
  {
    Kept& k = kept();
    std::lock_guard lock(k.m);
    if (k.scopes > 0 && k.bytes + m->length <= k.limit) {
      try {
        k.free.push_back(m);
        k.bytes += m->length;
        return;
      } catch (const std::bad_alloc&) {  // not kept, then
      }
    }
  }
  munmap(m->base, m->length);
  delete m;
}

// The smallest kept mapping of at least `length` bytes and at most a
// quarter more, taken out of the pool; null when none fits.
Mapping* reuse(std::size_t length) {
  Kept& k = kept();
  std::lock_guard lock(k.m);
  auto best = k.free.end();
  for (auto it = k.free.begin(); it != k.free.end(); ++it)
    if ((*it)->length >= length && (*it)->length <= length + length / 4 &&
        (best == k.free.end() || (*it)->length < (*best)->length))
      best = it;
  if (best == k.free.end()) return nullptr;
  Mapping* m = *best;
  k.free.erase(best);
  k.bytes -= m->length;
  return m;
}

// A mapping of at least `bytes` (a multiple of the huge page size), kept
// or new; null when the system has none.
Mapping* map_bytes(std::size_t length) {
  if (Mapping* m = reuse(length)) return m;
  // One huge page more than needed, so the memory can start on a boundary.
  void* raw = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + HUGE_PAGE;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  void* base = reinterpret_cast<void*>(aligned);
  madvise(base, length, MADV_HUGEPAGE);  // a hint: without huge pages the mapping still works
  return new Mapping{base, length};
}

std::size_t mapped_length(std::size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

}  // namespace

QImage new_image(int w, int h, QImage::Format format) {
  if (w <= 0 || h <= 0 || format == QImage::Format_Invalid) return QImage(w, h, format);
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  const std::size_t row = (std::size_t(w) * std::size_t(depth) + 31) / 32 * 4;  // 32-bit aligned, as QImage does
  if (row > std::size_t(std::numeric_limits<int>::max()) ||
      std::size_t(h) > std::numeric_limits<std::size_t>::max() / row)
    return {};
  const std::size_t bytes = row * std::size_t(h);
  if (bytes < OWN_MAPPING) return QImage(w, h, format);
  Mapping* m = map_bytes(mapped_length(bytes));
  if (!m) return {};
  QImage im(static_cast<uchar*>(m->base), w, h, qsizetype(row), format, unmap, m);
  if (im.isNull()) {
    unmap(m);
    return {};
  }
  return im;
}

std::shared_ptr<std::uint8_t[]> new_buffer(std::size_t bytes) {
  if (bytes < OWN_MAPPING) return std::shared_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) return {};
  Mapping* m = map_bytes(mapped_length(bytes));
  if (!m) return {};
  try {
    return std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(m->base), [m](std::uint8_t*) { unmap(m); });
  } catch (...) {
    unmap(m);
    throw;
  }
}

Recycling::Recycling(std::size_t limit) {
  Kept& k = kept();
  std::lock_guard lock(k.m);
  if (k.scopes++ == 0) k.limit = limit;
}

Recycling::~Recycling() {
  std::vector<Mapping*> out;
  {
    Kept& k = kept();
    std::lock_guard lock(k.m);
    if (--k.scopes > 0) return;
    out.swap(k.free);
    k.bytes = 0;
  }
  for (Mapping* m : out) {
    munmap(m->base, m->length);
    delete m;
  }
}

namespace test_hooks {
std::size_t recycled_bytes() {
  Kept& k = kept();
  std::lock_guard lock(k.m);
  return k.bytes;
}
}  // namespace test_hooks

}  // namespace imaging
