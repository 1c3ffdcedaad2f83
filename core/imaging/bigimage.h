#pragma once
// Large images in memory of their own: the pixels of an image of a few MB or
// more are mapped on their own and advised onto huge pages, so a process
// that makes and drops many photo-sized images (an album export) neither
// takes a page fault every 4 KB nor keeps the freed blocks resident.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace imaging {

// A w × h image of `format`, its pixels uninitialised as QImage(w, h,
// format) leaves them; a null image when it cannot be allocated. Copies and
// conversions behave as for any QImage; the mapping goes with the last copy.
QImage new_image(int w, int h, QImage::Format format);
inline QImage new_image(QSize size, QImage::Format format) { return new_image(size.width(), size.height(), format); }

// `bytes` of uninitialised memory of the same kind; null when it cannot be
// allocated.
std::shared_ptr<std::uint8_t[]> new_buffer(std::size_t bytes);

// While a Recycling lives (on any thread), the memory of a released image
// of new_image's own is kept, up to `limit` bytes in all, and handed to the
// next new_image that fits it, instead of going back to the system and
// coming again as fresh pages that must be faulted in and cleared. When the
// last Recycling ends, the kept memory is returned. Scopes may nest and
// overlap; the first one's limit holds.
class Recycling {
 public:
  explicit Recycling(std::size_t limit);
  ~Recycling();
  Recycling(const Recycling&) = delete;
  Recycling& operator=(const Recycling&) = delete;
};

namespace test_hooks {
std::size_t recycled_bytes();  // memory kept for reuse now
}

}  // namespace imaging
