#include "imaging/bigimage.h"

#include <cstddef>
#include <cstdint>
#include <limits>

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

void unmap(void* info) {
  auto* m = static_cast<Mapping*>(info);
  munmap(m->base, m->length);
  delete m;
}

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
  // One huge page more than needed, so the pixels can start on a boundary.
  const std::size_t length = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void* raw = mmap(nullptr, length + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return {};
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + length + HUGE_PAGE;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  void* base = reinterpret_cast<void*>(aligned);
  madvise(base, length, MADV_HUGEPAGE);  // a hint: without huge pages the mapping still works
  auto* info = new Mapping{base, length};
  QImage im(static_cast<uchar*>(base), w, h, qsizetype(row), format, unmap, info);
  if (im.isNull()) {
    unmap(info);
    return {};
  }
  return im;
}

}  // namespace imaging
