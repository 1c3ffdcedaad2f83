// Reading photos for the renderer: always at the size the output needs.
#include "render/internal.h"

#include "pixelgate/pixelgate.h"

#include <algorithm>
#include <cmath>

namespace render::detail {

std::pair<int, int> photo_size(const QString& path) { return pixelgate::size_of(path); }

QImage read_photo(const QString& path, std::optional<int> max_side, bool shared, QByteArray* icc) {
  if (icc) icc->clear();
  if (path.isEmpty()) return {};
  try {
    if (shared) return pixelgate::cached(path, max_side.value_or(0));
    return pixelgate::load(path, max_side, pixelgate::Shrink::Streamed,
                           icc ? pixelgate::Colours::Stored : pixelgate::Colours::Srgb, icc);
  } catch (const std::exception&) {
    return {};  // drawn as a missing photo; the export check warns about it
  }
}

std::optional<int> needed_side(int sw, int sh, double box_w, double out_w) {
  const int longest = std::max(sw, sh);
  if (!(box_w > 0)) return std::nullopt;
  const int need = static_cast<int>(std::ceil(longest * out_w / box_w));
  if (need >= longest) return std::nullopt;
  return std::max(1, need);
}

}  // namespace render::detail
