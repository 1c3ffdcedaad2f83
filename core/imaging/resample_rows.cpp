#include "imaging/resample_rows.h"
#include "imaging/resample_kernels.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace imaging {

// The passes follow resample() on the whole image: the same coefficients,
// bands and order, with the vertical pass fed from a ring of rows.
struct RowResampler::State {
  enum class Mode { Copy, Vertical, Horizontal, VerticalFirst, HorizontalFirst };
  Mode mode = Mode::Copy;
  int cn = 0, in_h = 0, out_w = 0, out_h = 0;
  detail::Coeffs cx, cy;
  int bx0 = 0, by0 = 0, by1 = 0;  // source band the filters read
  uint8_t* dst = nullptr;
  std::size_t stride = 0;
  int received = 0;  // source rows pushed
  int next_y = 0;    // next output row
  // Ring of the rows the vertical pass reads: band row r sits in slot
  // r % depth. Source rows (band columns) or, horizontal pass first,
  // horizontally filtered rows.
  std::size_t ring_len = 0;
  int depth = 0;
  std::vector<uint8_t> ring;
  std::vector<uint8_t> mid;  // one vertically filtered row, before the horizontal pass
  std::vector<int32_t> acc;
  std::vector<const uint8_t*> rows;

  uint8_t* out_row(int y) const { return dst + std::size_t(y) * stride; }
  uint8_t* slot(int band_row) { return ring.data() + std::size_t(band_row % depth) * ring_len; }

  // Writes every output row whose source rows are all in.
  void drain() {
    const int have = received - by0;
    while (next_y < out_h && cy.first[size_t(next_y)] + cy.count[size_t(next_y)] <= have) {
      const int y = next_y++;
      for (int i = 0; i < cy.count[size_t(y)]; ++i) rows[size_t(i)] = slot(cy.first[size_t(y)] + i);
      const int len = int(ring_len);
      if (mode == Mode::Vertical || mode == Mode::HorizontalFirst) {
        detail::vertical_row(rows.data(), cy, y, out_row(y), len, acc.data());
      } else {
        detail::vertical_row(rows.data(), cy, y, mid.data(), len, acc.data());
        detail::horizontal_row(mid.data(), out_row(y), cn, cx);
      }
    }
  }
};

RowResampler::RowResampler(int in_w, int in_h, int cn, int out_w, int out_h, Filter filter, uint8_t* dst,
                           std::size_t dst_stride)
    : s_(std::make_unique<State>()) {
  if (cn < 1 || cn > 4) throw std::invalid_argument("RowResampler: expected 1 to 4 channels");
  if (in_w <= 0 || in_h <= 0 || out_w <= 0 || out_h <= 0 || !dst)
    throw std::invalid_argument("RowResampler: empty size");
  State& s = *s_;
  s.cn = cn;
  s.in_h = in_h;
  s.out_w = out_w;
  s.out_h = out_h;
  s.dst = dst;
  s.stride = dst_stride;
  detail::Plan p = detail::plan(in_w, in_h, 0, 0, in_w, in_h, out_w, out_h, filter);
  s.cx = std::move(p.cx);
  s.cy = std::move(p.cy);
  s.bx0 = p.bx0;
  s.by0 = p.by0;
  s.by1 = p.by1;
  const int band_cols = p.bx1 - p.bx0;
  if (p.same_x && p.same_y) s.mode = State::Mode::Copy;
  else if (p.same_x) s.mode = State::Mode::Vertical;
  else if (p.same_y) s.mode = State::Mode::Horizontal;
  else s.mode = p.rows_first ? State::Mode::VerticalFirst : State::Mode::HorizontalFirst;
  if (s.mode == State::Mode::Copy || s.mode == State::Mode::Horizontal) return;
  // A band row is still needed while an unwritten output row reads it; the
  // rows one output row reads never span more than ksize.
  s.ring_len = std::size_t(s.mode == State::Mode::HorizontalFirst ? out_w : band_cols) * std::size_t(cn);
  s.depth = std::max(1, s.cy.ksize);
  s.ring.resize(s.ring_len * std::size_t(s.depth));
  if (s.mode == State::Mode::VerticalFirst) s.mid.resize(s.ring_len);
  s.acc.resize(s.ring_len);
  s.rows.resize(size_t(s.depth));
  s.drain();
}

RowResampler::~RowResampler() = default;

void RowResampler::push(const uint8_t* row) {
  State& s = *s_;
  if (s.received >= s.in_h) throw std::logic_error("RowResampler: more rows than the source has");
  const int r = s.received++;
  if (r < s.by0 || r >= s.by1) return;  // outside the band: no filter reads it
  const int band_row = r - s.by0;
  const uint8_t* in = row + std::size_t(s.bx0) * std::size_t(s.cn);
  switch (s.mode) {
    case State::Mode::Copy: std::memcpy(s.out_row(band_row), in, std::size_t(s.out_w) * std::size_t(s.cn)); return;
    case State::Mode::Horizontal: detail::horizontal_row(in, s.out_row(band_row), s.cn, s.cx); return;
    case State::Mode::HorizontalFirst: detail::horizontal_row(in, s.slot(band_row), s.cn, s.cx); break;
    case State::Mode::Vertical:
    case State::Mode::VerticalFirst: std::memcpy(s.slot(band_row), in, s.ring_len); break;
  }
  s.drain();
}

int RowResampler::rows_out() const {
  const State& s = *s_;
  if (s.mode == State::Mode::Copy || s.mode == State::Mode::Horizontal)
    return std::clamp(s.received - s.by0, 0, s.out_h);
  return s.next_y;
}

bool RowResampler::done() const {
  const State& s = *s_;
  if (s.mode == State::Mode::Copy || s.mode == State::Mode::Horizontal) return s.received >= s.by1;
  return s.next_y >= s.out_h;
}

}  // namespace imaging
