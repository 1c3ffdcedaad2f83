#pragma once
// Resampling of an image that arrives one row at a time, top to bottom:
// only the source rows the vertical filter still needs are held, and each
// output row is written as soon as its rows are in. The bytes equal those of
// resample() on the whole image.
#include "imaging/resample.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace imaging {

class RowResampler {
 public:
  // A source of in_w x in_h pixels of `cn` (1..4) interleaved 8-bit channels
  // onto out_w x out_h; output row y goes to dst + y * dst_stride
  // (out_w * cn bytes, e.g. a QImage's bits() and bytesPerLine()), which must
  // outlive the resampler. Throws std::invalid_argument for a bad shape.
  RowResampler(int in_w, int in_h, int cn, int out_w, int out_h, Filter filter, uint8_t* dst,
               std::size_t dst_stride);
  ~RowResampler();
  RowResampler(const RowResampler&) = delete;
  RowResampler& operator=(const RowResampler&) = delete;

  // The next source row (in_w * cn bytes). Throws std::logic_error once all
  // in_h rows are in.
  void push(const uint8_t* row);
  // Whether every output row has been written (true after the last push).
  bool done() const;
  // How many output rows, from the top, have been written so far.
  int rows_out() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace imaging
