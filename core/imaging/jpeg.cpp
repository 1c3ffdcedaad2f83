#include "imaging/jpeg.h"

#include "support/paths.h"
#include "support/safefs.h"

#include <cstdio>  // before jpeglib.h
#include <csetjmp>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace imaging {
namespace {

struct ErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_error(j_common_ptr c) {
  auto* err = reinterpret_cast<ErrorMgr*>(c->err);
  c->err->format_message(c, err->message);
  std::longjmp(err->jump, 1);
}

void set_sampling(jpeg_compress_struct& c, Chroma chroma) {
  if (c.num_components < 3) return;
  const int h = chroma == Chroma::S444 ? 1 : 2;
  const int v = chroma == Chroma::S420 ? 2 : 1;
  c.comp_info[0].h_samp_factor = h;
  c.comp_info[0].v_samp_factor = v;
  for (int i = 1; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
}

}  // namespace

QByteArray encode_jpeg(const QImage& image, const JpegOptions& opt) {
  if (image.isNull()) throw std::invalid_argument("encode_jpeg: null image");
  QImage src = image;
  J_COLOR_SPACE space = JCS_RGB;
  int components = 3;
  switch (image.format()) {
    case QImage::Format_RGB888: break;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
      space = JCS_EXT_RGBX;  // the fourth byte is skipped
      components = 4;
      break;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    case QImage::Format_RGB32:
      space = JCS_EXT_BGRX;  // 0xffRRGGBB words: B, G, R, then the unused byte
      components = 4;
      break;
#endif
    case QImage::Format_Grayscale8:
      space = JCS_GRAYSCALE;
      components = 1;
      break;
    default: src = image.convertToFormat(QImage::Format_RGB888); break;
  }

  // Everything the encoder touches lives on the heap and exists before
  // setjmp, so a longjmp skips no destructor.
  struct State {
    jpeg_compress_struct cinfo{};
    ErrorMgr err;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    bool created = false;
    ~State() {
      if (created) jpeg_destroy_compress(&cinfo);
      std::free(out);
    }
  };
  auto st = std::make_unique<State>();
  st->cinfo.err = jpeg_std_error(&st->err.pub);
  st->err.pub.error_exit = on_error;
  if (setjmp(st->err.jump)) throw std::runtime_error(std::string("JPEG encoder: ") + st->err.message);
  jpeg_create_compress(&st->cinfo);
  st->created = true;
  jpeg_mem_dest(&st->cinfo, &st->out, &st->size);
  jpeg_compress_struct& c = st->cinfo;
  c.image_width = static_cast<JDIMENSION>(src.width());
  c.image_height = static_cast<JDIMENSION>(src.height());
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, std::clamp(opt.quality, 1, 100), TRUE);
  set_sampling(c, opt.chroma);
  c.optimize_coding = TRUE;
  c.write_JFIF_header = TRUE;
  if (opt.dpi > 0) {
    c.density_unit = 1;  // dots per inch
    c.X_density = c.Y_density = static_cast<UINT16>(std::min(opt.dpi, 65535));
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(src.constScanLine(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return QByteArray(reinterpret_cast<const char*>(st->out), static_cast<qsizetype>(st->size));
}

void write_jpeg(const QImage& image, const QString& path, const JpegOptions& opt) {
  paths::atomic_write_bytes(path, encode_jpeg(image, opt));
}

QString write_jpeg_new(const QImage& image, const QString& path, const JpegOptions& opt) {
  return safefs::write_free(path, encode_jpeg(image, opt));
}

}  // namespace imaging
