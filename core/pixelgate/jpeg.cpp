// JPEG through libjpeg with reduced-scale decoding and a memory budget.
#include "pixelgate/decoding.h"

#include "imaging/bigimage.h"
#include "imaging/icc.h"
#include "imaging/resample_rows.h"

#include <cstdio>  // before jpeglib.h
#include <csetjmp>
#include <jerror.h>
#include <jpeglib.h>

#include <memory>
#include <new>
#include <vector>

namespace pixelgate::detail {
namespace {

// More scans than any encoder writes; each one is a pass over the whole
// coefficient buffer, so a crafted file of many empty scans costs minutes.
constexpr int MAX_SCANS = 500;

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  const char* reason = DAMAGED;
};

bool out_of_memory(int code) {
  return code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE || code == JERR_IMAGE_TOO_BIG ||
         code == JERR_WIDTH_OVERFLOW;
}

[[noreturn]] void jpeg_fail(j_common_ptr c) {
  auto* err = reinterpret_cast<JpegError*>(c->err);
  err->reason = out_of_memory(c->err->msg_code) ? TOO_LARGE : DAMAGED;
  std::longjmp(err->jump, 1);
}

// Data that ends early is a failure at once: libjpeg would fill the rest of
// the picture with grey, row by row, however large the header says it is.
void jpeg_note(j_common_ptr c, int level) {
  if (level >= 0) return;
  if (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER) {
    auto* err = reinterpret_cast<JpegError*>(c->err);
    err->reason = TRUNCATED;
    std::longjmp(err->jump, 1);
  }
}

void jpeg_progress(j_common_ptr c) {
  if (!c->is_decompressor || reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= MAX_SCANS) return;
  auto* err = reinterpret_cast<JpegError*>(c->err);
  err->reason = DAMAGED;
  std::longjmp(err->jump, 1);
}

// Strongest of 1/8, 1/4, 1/2 that keeps both sides at least max_side.
unsigned scale_denom(unsigned w, unsigned h, int max_side) {
  if (max_side <= 0) return 1;
  for (unsigned d : {8u, 4u, 2u})
    if ((w + d - 1) / d >= unsigned(max_side) && (h + d - 1) / d >= unsigned(max_side)) return d;
  return 1;
}

// Light left by each ink: (255 - C)(255 - K) / 255 per channel. Adobe
// writes CMYK inverted (255 = no ink).
void cmyk_to_rgb(const uint8_t* p, uint8_t* line, int w, bool inverted) {
  for (int x = 0; x < w; ++x, p += 4) {
    const int open_k = inverted ? p[3] : 255 - p[3];
    for (int c = 0; c < 3; ++c) {
      const int open_c = inverted ? p[c] : 255 - p[c];
      line[x * 3 + c] = uint8_t((open_c * open_k + 127) / 255);
    }
  }
}

// Decodes as decode_jpeg(); with `shrink`, a decode whose longest side
// exceeds max_side is shrunk row by row as it comes out of libjpeg.
QImage decode(const QByteArray& data, int max_side, bool shrink, JpegColours* colours) {
  // Everything the decoder touches lives on the heap and exists before
  // setjmp, so a longjmp skips no destructor.
  struct State {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    QImage image;
    std::vector<uint8_t> row;
    std::vector<uint8_t> rgb;  // one decoded row on its way to the resampler
    std::unique_ptr<imaging::RowResampler> resampler;
    imaging::CmykRows cmyk_rows;  // CMYK through the file's profile, when it has a usable one
    imaging::SrgbRows srgb_rows;  // RGB rows of the result into sRGB
    bool created = false;
    std::string too_large;
  };
  auto st = std::make_unique<State>();
  jpeg_decompress_struct& cinfo = st->cinfo;
  cinfo.err = jpeg_std_error(&st->err.pub);
  st->err.pub.error_exit = jpeg_fail;
  st->err.pub.emit_message = jpeg_note;
  if (setjmp(st->err.jump)) {
    if (st->created) jpeg_destroy_decompress(&cinfo);
    if (st->err.reason == TOO_LARGE && !st->too_large.empty()) throw Unreadable(st->too_large);
    throw Unreadable(st->err.reason);
  }
  jpeg_create_decompress(&cinfo);
  st->created = true;
  st->progress = {};
  st->progress.progress_monitor = jpeg_progress;
  cinfo.progress = &st->progress;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()), (unsigned long)data.size());
  jpeg_read_header(&cinfo, TRUE);
  st->too_large = too_large(cinfo.image_width, cinfo.image_height);
  cinfo.scale_num = 1;
  cinfo.scale_denom = scale_denom(cinfo.image_width, cinfo.image_height, max_side);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_calc_output_dimensions(&cinfo);
  // The decoded image comes out of the budget first; libjpeg's own buffers
  // (the whole-image coefficient buffer of a progressive file among them)
  // get the rest and fail at once beyond it. A shrinking decode is held to
  // the same budget, so it refuses what the whole decode refuses.
  const unsigned long long row_bytes = (3ull * cinfo.output_width + 3) / 4 * 4;
  const unsigned long long image_bytes = row_bytes * cinfo.output_height + (cmyk ? 4ull * cinfo.output_width : 0);
  if (image_bytes >= DECODE_BUDGET) {
    jpeg_destroy_decompress(&cinfo);
    throw Unreadable(st->too_large);
  }
  cinfo.mem->max_memory_to_use = long(DECODE_BUDGET - std::size_t(image_bytes));
  jpeg_start_decompress(&cinfo);
  const int w = int(cinfo.output_width), h = int(cinfo.output_height);
  const QSize target = shrink ? imaging::fit_longest(QSize(w, h), max_side) : QSize(w, h);
  st->image = imaging::new_image(target, QImage::Format_RGB888);
  if (st->image.isNull()) {
    jpeg_destroy_decompress(&cinfo);
    throw Unreadable(st->too_large);
  }
  if (target != QSize(w, h)) {
    try {
      st->resampler = std::make_unique<imaging::RowResampler>(w, h, 3, target.width(), target.height(),
                                                              imaging::Filter::Lanczos, st->image.bits(),
                                                              std::size_t(st->image.bytesPerLine()));
      st->rgb.resize(size_t(w) * 3);
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;
    }
  }
  st->row.resize(size_t(w) * 4);
  const bool inverted = cinfo.saw_Adobe_marker;
  // The decoded rows are the result's own unless a Lanczos shrink follows.
  const bool final_size = st->resampler || max_side <= 0 || imaging::fit_longest(QSize(w, h), max_side) == QSize(w, h);
  if (colours && !colours->icc.isEmpty()) {
    try {
      if (cmyk) st->cmyk_rows = imaging::cmyk_to_srgb(colours->icc, inverted);
      else if (final_size && colours->rgb) st->srgb_rows = imaging::rgb_to_srgb(colours->icc);
    } catch (...) {
      jpeg_destroy_decompress(&cinfo);
      throw;
    }
  }
  int srgb_done = 0;  // rows of the result converted
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* line = st->resampler ? st->rgb.data() : st->image.scanLine(int(cinfo.output_scanline));
    JSAMPROW target_row = cmyk ? st->row.data() : line;
    jpeg_read_scanlines(&cinfo, &target_row, 1);
    if (cmyk && st->cmyk_rows) st->cmyk_rows(st->row.data(), line, w);
    else if (cmyk) cmyk_to_rgb(st->row.data(), line, w, inverted);
    if (st->resampler) st->resampler->push(line);
    if (!st->srgb_rows) continue;
    // While the rows are fresh in the cache.
    const int ready = st->resampler ? st->resampler->rows_out() : int(cinfo.output_scanline);
    for (; srgb_done < ready; ++srgb_done) st->srgb_rows(st->image.scanLine(srgb_done), st->image.width());
  }
  if (colours) colours->converted = st->cmyk_rows || st->srgb_rows;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return std::move(st->image);
}

}  // namespace

std::string too_large(long long width, long long height) {
  return std::string(TOO_LARGE) + ", " + std::to_string(width) + " × " + std::to_string(height) + " điểm ảnh";
}

bool is_jpeg(const QByteArray& d) {
  return d.size() >= 3 && uchar(d[0]) == 0xFF && uchar(d[1]) == 0xD8 && uchar(d[2]) == 0xFF;
}

QImage decode_jpeg(const QByteArray& data, int max_side, JpegColours* colours) {
  return decode(data, max_side, false, colours);
}

QImage decode_jpeg_shrunk(const QByteArray& data, int max_side, JpegColours* colours) {
  return decode(data, max_side, max_side > 0, colours);
}

}  // namespace pixelgate::detail
