#include "imaging/jpeg.h"

#include "imaging/bigimage.h"

#include "support/paths.h"
#include "support/parallel.h"
#include "support/safefs.h"

#include <cstdio>  // before jpeglib.h
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// libjpeg's optimal Huffman table from symbol counts (jchuff.c; exported,
// not in jpeglib.h).
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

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

// The pixels as libjpeg reads them.
struct Input {
  QImage src;
  J_COLOR_SPACE space = JCS_RGB;
  int components = 3;
};

Input input_of(const QImage& image) {
  Input in{image};
  switch (image.format()) {
    case QImage::Format_RGB888: break;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
      in.space = JCS_EXT_RGBX;  // the fourth byte is skipped
      in.components = 4;
      break;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    case QImage::Format_RGB32:
      in.space = JCS_EXT_BGRX;  // 0xffRRGGBB words: B, G, R, then the unused byte
      in.components = 4;
      break;
#endif
    case QImage::Format_Grayscale8:
      in.space = JCS_GRAYSCALE;
      in.components = 1;
      break;
    default: in.src = image.convertToFormat(QImage::Format_RGB888); break;
  }
  return in;
}

// Everything one libjpeg compressor touches lives on the heap and exists
// before setjmp, so a longjmp skips no destructor.
struct Compressor {
  jpeg_compress_struct cinfo{};
  ErrorMgr err;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
};

// Runs `f`, which makes libjpeg calls only and holds nothing with a
// destructor, and turns a libjpeg error into an exception.
template <class F>
void guarded(Compressor& k, F&& f) {
  if (setjmp(k.err.jump)) throw std::runtime_error(std::string("JPEG encoder: ") + k.err.message);
  f();
}

// A compressor writing to memory, set up for `rows` rows of the image.
void begin(Compressor& k, const Input& in, int rows, const JpegOptions& opt) {
  k.cinfo.err = jpeg_std_error(&k.err.pub);
  k.err.pub.error_exit = on_error;
  guarded(k, [&] {
    jpeg_create_compress(&k.cinfo);
    k.created = true;
    jpeg_mem_dest(&k.cinfo, &k.out, &k.size);
    jpeg_compress_struct& c = k.cinfo;
    c.image_width = static_cast<JDIMENSION>(in.src.width());
    c.image_height = static_cast<JDIMENSION>(rows);
    c.input_components = in.components;
    c.in_color_space = in.space;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, std::clamp(opt.quality, 1, 100), TRUE);
    set_sampling(c, opt.chroma);
    c.optimize_coding = TRUE;
    c.write_JFIF_header = TRUE;
    if (opt.dpi > 0) {
      c.density_unit = 1;  // dots per inch
      c.X_density = c.Y_density = static_cast<UINT16>(std::min(opt.dpi, 65535));
    }
  });
}

QByteArray whole(const Input& in, const JpegOptions& opt) {
  auto k = std::make_unique<Compressor>();
  begin(*k, in, in.src.height(), opt);
  guarded(*k, [&] {
    jpeg_compress_struct& c = k->cinfo;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(in.src.constScanLine(static_cast<int>(c.next_scanline)));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
  });
  return QByteArray(reinterpret_cast<const char*>(k->out), static_cast<qsizetype>(k->size));
}

// ---- The same file from strips of rows, on several threads ----
//
// libjpeg's optimised Huffman coding is two passes over the whole image's
// quantised coefficients: symbol statistics, then the coding. Here the image
// is cut into strips of whole MCU rows and every pass but the last few
// steps runs per strip, each strip on a thread of its own:
//   1. libjpeg converts, subsamples and transforms each strip; its blocks
//      are kept and their symbols counted (`Collector`);
//   2. libjpeg makes the tables from the summed counts;
//   3. each strip is Huffman-coded, starting at the bit where the strips
//      before it end (known from the counts and the code lengths);
//   4. libjpeg writes the markers around the joined, byte-stuffed data.
// The bytes are those of the one-pass encoder: a strip's rows give the same
// blocks as in the whole image, the edge blocks and the block order are
// libjpeg's, and the coded data of given blocks and tables is unique.

// libjpeg's entropy encoder module (jpegint.h). A strip's compressor hands
// its blocks to `Collector` instead of coding them; the final compressor
// writes the data coded here (`Splice`).
struct EntropyModule {
  void (*start_pass)(j_compress_ptr, boolean gather_statistics);
  boolean (*encode_mcu)(j_compress_ptr, JBLOCKROW* MCU_data);
  void (*finish_pass)(j_compress_ptr);
};

void no_start(j_compress_ptr, boolean) {}
void no_finish(j_compress_ptr) {}
boolean no_mcu(j_compress_ptr, JBLOCKROW*) { return TRUE; }

constexpr int MOST_COMPONENTS = 3;

// Symbol counts as libjpeg gathers them: [table][symbol], 256 symbols and
// the reserved one.
struct Counts {
  long dc[2][257] = {};
  long ac[2][257] = {};
};

int bit_length(int v) {
  const unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
  return a ? 32 - __builtin_clz(a) : 0;
}

// jpeg_natural_order: zig-zag position k's index in the block.
constexpr int ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                            12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                            35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                            58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Bit k set for every non-zero AC coefficient at zig-zag position k: the
// mask in block order, then carried to zig-zag order a byte at a time.
struct ZigzagMasks {
  std::uint64_t of_byte[8][256];
  ZigzagMasks() {
    int zz_of[64];
    for (int k = 0; k < 64; ++k) zz_of[ZIGZAG[k]] = k;
    for (int b = 0; b < 8; ++b)
      for (int v = 0; v < 256; ++v) {
        std::uint64_t m = 0;
        for (int i = 0; i < 8; ++i)
          if (v >> i & 1) m |= std::uint64_t(1) << zz_of[b * 8 + i];
        of_byte[b][v] = m;
      }
  }
};
const ZigzagMasks& zigzag_masks() {
  static const ZigzagMasks m;
  return m;
}

std::uint64_t ac_mask(const JCOEF* b, const ZigzagMasks& zz) {
  std::uint64_t natural = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i + 8));
    const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(c, zero));
    natural |= std::uint64_t(~unsigned(_mm_movemask_epi8(z)) & 0xffffu) << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) natural |= std::uint64_t(b[i] != 0) << i;
#endif
  std::uint64_t m = 0;
  for (int i = 0; i < 8; ++i) m |= zz.of_byte[i][(natural >> (8 * i)) & 0xff];
  return m & ~std::uint64_t(1);
}

// One block's symbols, counted as libjpeg's statistics pass counts them.
void count_block(const JCOEF* b, int last_dc, long* dc, long* ac, const ZigzagMasks& zz) {
  ++dc[bit_length(b[0] - last_dc)];
  int prev = 0;
  for (std::uint64_t m = ac_mask(b, zz); m; m &= m - 1) {
    const int k = __builtin_ctzll(m);
    int run = k - prev - 1;
    for (; run > 15; run -= 16) ++ac[0xF0];
    ++ac[(run << 4) + bit_length(b[ZIGZAG[k]])];
    prev = k;
  }
  if (prev != 63) ++ac[0];
}

// The arrays the whole image's blocks are kept in, and how they lie.
struct Layout {
  int components = 0, mcus_per_row = 0, mcu_height = 0, mcu_rows = 0, strips = 0;
  int h[MOST_COMPONENTS] = {}, v[MOST_COMPONENTS] = {};        // blocks per MCU
  int wide[MOST_COMPONENTS] = {}, high[MOST_COMPONENTS] = {};  // blocks in the image
  int table[MOST_COMPONENTS] = {};
  JBLOCKROW* rows[MOST_COMPONENTS] = {};

  int first_mcu_row(int strip) const { return mcu_rows * strip / strips; }
};

struct Collector {
  EntropyModule module;  // first: libjpeg sees only this
  const Layout* layout = nullptr;
  const ZigzagMasks* zz = nullptr;
  int mcu_x = 0, mcu_y = 0;  // the next MCU, in whole-image MCU rows
  int first_dc[MOST_COMPONENTS] = {}, last_dc[MOST_COMPONENTS] = {};
  bool started = false;
  Counts* counts = nullptr;
};
static_assert(offsetof(Collector, module) == 0);

boolean collect_mcu(j_compress_ptr c, JBLOCKROW* data) {
  Collector& k = *reinterpret_cast<Collector*>(c->entropy);
  const Layout& l = *k.layout;
  int n = 0;
  for (int ci = 0; ci < l.components; ++ci) {
    if (!k.started) k.first_dc[ci] = data[n][0][0];
    const int t = l.table[ci];
    for (int y = 0; y < l.v[ci]; ++y) {
      const int br = k.mcu_y * l.v[ci] + y;
      for (int x = 0; x < l.h[ci]; ++x, ++n) {
        const JCOEF* b = data[n][0];
        const int bc = k.mcu_x * l.h[ci] + x;
        if (br < l.high[ci] && bc < l.wide[ci]) std::memcpy(l.rows[ci][br][bc], b, sizeof(JBLOCK));
        count_block(b, k.last_dc[ci], k.counts->dc[t], k.counts->ac[t], *k.zz);
        k.last_dc[ci] = b[0];
      }
    }
  }
  k.started = true;
  if (++k.mcu_x == l.mcus_per_row) {
    k.mcu_x = 0;
    ++k.mcu_y;
  }
  return TRUE;
}

// A strip after its first pass: its counts (with its first blocks counted
// against a DC of 0, as libjpeg starts), and the DC values at its two ends.
struct Strip {
  Counts counts;
  int first_dc[MOST_COMPONENTS] = {}, last_dc[MOST_COMPONENTS] = {};
  std::uint64_t first_bit = 0, bits = 0;  // where its coded data lies in the whole
  std::vector<std::uint8_t> coded;        // from the byte holding first_bit, unstuffed
};

void transform_strip(const Input& in, const JpegOptions& opt, const Layout& l, int s, Strip& out) {
  const int H = in.src.height();
  const int y0 = std::min(H, l.first_mcu_row(s) * l.mcu_height);
  const int y1 = std::min(H, l.first_mcu_row(s + 1) * l.mcu_height);
  auto k = std::make_unique<Compressor>();
  begin(*k, in, y1 - y0, opt);
  auto col = std::make_unique<Collector>();
  col->module = {no_start, collect_mcu, no_finish};
  col->layout = &l;
  col->zz = &zigzag_masks();
  col->mcu_y = l.first_mcu_row(s);
  col->counts = &out.counts;
  guarded(*k, [&] {
    jpeg_compress_struct& c = k->cinfo;
    c.optimize_coding = FALSE;  // one pass, its blocks to the collector
    jpeg_start_compress(&c, TRUE);
    c.entropy = reinterpret_cast<jpeg_entropy_encoder*>(&col->module);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(in.src.constScanLine(y0 + static_cast<int>(c.next_scanline)));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_abort_compress(&c);
  });
  std::copy(std::begin(col->first_dc), std::end(col->first_dc), out.first_dc);
  std::copy(std::begin(col->last_dc), std::end(col->last_dc), out.last_dc);
}

// A Huffman table as codes and lengths per symbol (JPEG Annex C).
struct Code {
  std::uint32_t code[256] = {};
  int length[256] = {};
};

Code code_of(const JHUFF_TBL& t) {
  Code c;
  std::uint32_t code = 0;
  int p = 0;
  for (int len = 1; len <= 16; ++len, code <<= 1)
    for (int i = 0; i < t.bits[len]; ++i, ++p, ++code) {
      c.code[t.huffval[p]] = code;
      c.length[t.huffval[p]] = len;
    }
  return c;
}

// The tables of both kinds, per table number.
struct Codes {
  Code dc[2], ac[2];
};

std::uint64_t coded_bits(const Counts& n, const Codes& codes) {
  std::uint64_t bits = 0;
  for (int t = 0; t < 2; ++t)
    for (int sym = 0; sym < 256; ++sym) {
      bits += std::uint64_t(n.dc[t][sym]) * std::uint64_t(codes.dc[t].length[sym] + sym);
      bits += std::uint64_t(n.ac[t][sym]) * std::uint64_t(codes.ac[t].length[sym] + (sym & 15));
    }
  return bits;
}

// Big-endian bits into a buffer of known size, unstuffed.
struct BitWriter {
  std::uint8_t* out;
  std::uint64_t acc = 0;
  int n = 0;
  void put(std::uint32_t v, int len) {
    acc = (acc << len) | v;
    n += len;
    if (n >= 32) {
      n -= 32;
      const std::uint32_t w = std::uint32_t(acc >> n);
      out[0] = std::uint8_t(w >> 24);
      out[1] = std::uint8_t(w >> 16);
      out[2] = std::uint8_t(w >> 8);
      out[3] = std::uint8_t(w);
      out += 4;
    }
  }
  void flush() {  // the last byte filled with zeros
    while (n >= 8) {
      n -= 8;
      *out++ = std::uint8_t(acc >> n);
    }
    if (n > 0) *out++ = std::uint8_t(acc << (8 - n));
    n = 0;
  }
};

struct Coder {
  const Code* dc;
  const Code* ac;
  const ZigzagMasks* zz;
  BitWriter* w;

  static std::uint32_t extra(int v, int len) {  // JPEG's value bits: negatives one less
    return std::uint32_t(v < 0 ? v - 1 : v) & ((std::uint32_t(1) << len) - 1);
  }
  void block(const JCOEF* b, int last_dc) const {
    const int d = b[0] - last_dc, nd = bit_length(d);
    w->put(dc->code[nd] << nd | extra(d, nd), dc->length[nd] + nd);
    int prev = 0;
    for (std::uint64_t m = ac_mask(b, *zz); m; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      int run = k - prev - 1;
      for (; run > 15; run -= 16) w->put(ac->code[0xF0], ac->length[0xF0]);
      const int v = b[ZIGZAG[k]], nv = bit_length(v), sym = (run << 4) + nv;
      w->put(ac->code[sym] << nv | extra(v, nv), ac->length[sym] + nv);
      prev = k;
    }
    if (prev != 63) w->put(ac->code[0], ac->length[0]);
  }
  void dummy() const {  // an edge block: the DC of the block before, no AC
    w->put(dc->code[0], dc->length[0]);
    w->put(ac->code[0], ac->length[0]);
  }
};

void code_strip(const Layout& l, int s, const int* start_dc, const Codes& codes, Strip& out) {
  const std::uint64_t lead = out.first_bit % 8;
  out.coded.assign(std::size_t((lead + out.bits + 7) / 8 + 8), 0);  // + room for whole words
  BitWriter w{out.coded.data()};
  w.put(0, int(lead));
  int last[MOST_COMPONENTS];
  std::copy(start_dc, start_dc + l.components, last);
  const ZigzagMasks& zz = zigzag_masks();
  for (int my = l.first_mcu_row(s); my < l.first_mcu_row(s + 1); ++my)
    for (int mx = 0; mx < l.mcus_per_row; ++mx)
      for (int ci = 0; ci < l.components; ++ci) {
        const Coder coder{&codes.dc[l.table[ci]], &codes.ac[l.table[ci]], &zz, &w};
        for (int y = 0; y < l.v[ci]; ++y) {
          const int br = my * l.v[ci] + y;
          for (int x = 0; x < l.h[ci]; ++x) {
            const int bc = mx * l.h[ci] + x;
            if (br < l.high[ci] && bc < l.wide[ci]) {
              const JCOEF* b = l.rows[ci][br][bc];
              coder.block(b, last[ci]);
              last[ci] = b[0];
            } else {
              coder.dummy();
            }
          }
        }
      }
  w.flush();
  if (std::uint64_t(w.out - out.coded.data()) != (lead + out.bits + 7) / 8)
    throw std::logic_error("JPEG encoder: coded strip length differs from its counts");
  out.coded.resize(std::size_t((lead + out.bits + 7) / 8));
}

// The final compressor's entropy module: the joined strips, byte-stuffed,
// the last byte filled with ones, through libjpeg's destination.
struct Splice {
  EntropyModule module;  // first: libjpeg sees only this
  const std::vector<std::uint8_t>* data = nullptr;
};
static_assert(offsetof(Splice, module) == 0);

void put_byte(j_compress_ptr c, std::uint8_t b) {
  jpeg_destination_mgr& d = *c->dest;
  if (d.free_in_buffer == 0 && !d.empty_output_buffer(c)) ERREXIT(c, JERR_CANT_SUSPEND);
  *d.next_output_byte++ = b;
  --d.free_in_buffer;
}

void splice_finish(j_compress_ptr c) {
  const Splice& sp = *reinterpret_cast<Splice*>(c->entropy);
  const std::uint8_t* p = sp.data->data();
  std::size_t left = sp.data->size();
  jpeg_destination_mgr& d = *c->dest;
  while (left > 0) {
    if (d.free_in_buffer == 0 && !d.empty_output_buffer(c)) ERREXIT(c, JERR_CANT_SUSPEND);
    // Up to the buffer's end or the next 0xFF, which is followed by a 0x00.
    std::size_t run = std::min(left, d.free_in_buffer);
    const void* ff = std::memchr(p, 0xFF, run);
    const bool stuff = ff != nullptr;
    if (stuff) run = std::size_t(static_cast<const std::uint8_t*>(ff) - p) + 1;
    std::memcpy(d.next_output_byte, p, run);
    d.next_output_byte += run;
    d.free_in_buffer -= run;
    p += run;
    left -= run;
    if (stuff) put_byte(c, 0x00);
  }
}

QByteArray in_strips(const Input& in, const JpegOptions& opt, int strips) {
  auto k = std::make_unique<Compressor>();
  const int W = in.src.width(), H = in.src.height();
  begin(*k, in, H, opt);
  jpeg_compress_struct& c = k->cinfo;
  if (c.num_components > MOST_COMPONENTS || c.restart_interval || c.restart_in_rows) return whole(in, opt);

  Layout l;
  l.components = c.num_components;
  const bool interleaved = l.components > 1;  // else one block per MCU
  int max_h = 1, max_v = 1;
  for (int ci = 0; ci < l.components; ++ci) {
    max_h = std::max(max_h, c.comp_info[ci].h_samp_factor);
    max_v = std::max(max_v, c.comp_info[ci].v_samp_factor);
  }
  l.mcu_height = max_v * DCTSIZE;
  l.mcu_rows = (H + l.mcu_height - 1) / l.mcu_height;
  l.strips = std::clamp(strips, 1, l.mcu_rows);

  // The whole image's blocks. libjpeg's own arrays, which
  // jpeg_write_coefficients takes, only carry the layout: the blocks are
  // kept in memory of new_buffer's (reused from spread to spread in an
  // export), and the final compressor never reads them.
  jvirt_barray_ptr arrays[MOST_COMPONENTS] = {};
  std::vector<JBLOCKROW> rows[MOST_COMPONENTS];
  std::size_t blocks = 0;
  int wide_all[MOST_COMPONENTS] = {};
  for (int ci = 0; ci < l.components; ++ci) {
    const jpeg_component_info& comp = c.comp_info[ci];
    l.wide[ci] = int((long(W) * comp.h_samp_factor + max_h * DCTSIZE - 1) / (max_h * DCTSIZE));
    l.high[ci] = int((long(H) * comp.v_samp_factor + max_v * DCTSIZE - 1) / (max_v * DCTSIZE));
    l.h[ci] = interleaved ? comp.h_samp_factor : 1;
    l.v[ci] = interleaved ? comp.v_samp_factor : 1;
    l.table[ci] = comp.dc_tbl_no;
    if (comp.dc_tbl_no != comp.ac_tbl_no || comp.dc_tbl_no > 1) return whole(in, opt);
    wide_all[ci] = (l.wide[ci] + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
    const int high_all = (l.high[ci] + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
    rows[ci].resize(std::size_t(high_all));
    blocks += std::size_t(wide_all[ci]) * std::size_t(high_all);
    guarded(*k, [&] {
      arrays[ci] = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, FALSE,
                                                 JDIMENSION(wide_all[ci]), JDIMENSION(high_all),
                                                 JDIMENSION(comp.v_samp_factor));
    });
  }
  l.mcus_per_row = (W + max_h * DCTSIZE - 1) / (max_h * DCTSIZE);
  const std::shared_ptr<std::uint8_t[]> store = new_buffer(blocks * sizeof(JBLOCK));
  if (!store) throw std::bad_alloc();
  auto* next = reinterpret_cast<JBLOCK*>(store.get());
  for (int ci = 0; ci < l.components; ++ci) {
    for (JBLOCKROW& r : rows[ci]) {
      r = next;
      next += wide_all[ci];
    }
    l.rows[ci] = rows[ci].data();
  }
  guarded(*k, [&] {
    (*c.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&c));
    // Every row written once, as libjpeg requires before it reads them; an
    // in-memory array without zeroing is not touched by this.
    for (int ci = 0; ci < l.components; ++ci)
      for (std::size_t r = 0; r < rows[ci].size(); ++r)
        (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), arrays[ci], JDIMENSION(r), 1, TRUE);
  });

  // 1. Blocks and counts.
  std::vector<Strip> parts(static_cast<std::size_t>(l.strips));
  parallel::map(l.strips, {l.strips}, [&](int s) { transform_strip(in, opt, l, s, parts[std::size_t(s)]); },
                [](int) {});

  // Each strip's first blocks are coded against the DC the strip before ended with.
  auto total = std::make_unique<Counts>();
  for (int s = 0; s < l.strips; ++s) {
    Strip& p = parts[std::size_t(s)];
    for (int ci = 0; s > 0 && ci < l.components; ++ci) {
      long* dc = p.counts.dc[l.table[ci]];
      --dc[bit_length(p.first_dc[ci])];
      ++dc[bit_length(p.first_dc[ci] - parts[std::size_t(s - 1)].last_dc[ci])];
    }
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 257; ++i) {
        total->dc[t][i] += p.counts.dc[t][i];
        total->ac[t][i] += p.counts.ac[t][i];
      }
  }

  // 2. The tables.
  auto codes = std::make_unique<Codes>();
  guarded(*k, [&] {
    bool made[2] = {};
    for (int ci = 0; ci < l.components; ++ci) {
      const int t = l.table[ci];
      if (made[t]) continue;
      made[t] = true;
      if (!c.dc_huff_tbl_ptrs[t]) c.dc_huff_tbl_ptrs[t] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&c));
      if (!c.ac_huff_tbl_ptrs[t]) c.ac_huff_tbl_ptrs[t] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&c));
      jpeg_gen_optimal_table(&c, c.dc_huff_tbl_ptrs[t], total->dc[t]);
      jpeg_gen_optimal_table(&c, c.ac_huff_tbl_ptrs[t], total->ac[t]);
    }
  });
  for (int t = 0; t < 2; ++t) {
    if (c.dc_huff_tbl_ptrs[t]) codes->dc[t] = code_of(*c.dc_huff_tbl_ptrs[t]);
    if (c.ac_huff_tbl_ptrs[t]) codes->ac[t] = code_of(*c.ac_huff_tbl_ptrs[t]);
  }

  // 3. The strips coded, each from the bit the ones before it end at.
  std::uint64_t at = 0;
  for (Strip& p : parts) {
    p.first_bit = at;
    p.bits = coded_bits(p.counts, *codes);
    at += p.bits;
  }
  parallel::map(
      l.strips, {l.strips},
      [&](int s) {
        const int* start_dc = s > 0 ? parts[std::size_t(s - 1)].last_dc : nullptr;
        const int zeros[MOST_COMPONENTS] = {};
        code_strip(l, s, start_dc ? start_dc : zeros, *codes, parts[std::size_t(s)]);
      },
      [](int) {});
  std::vector<std::uint8_t> joined(std::size_t((at + 7) / 8), 0);
  for (Strip& p : parts) {
    if (p.coded.empty()) continue;
    std::uint8_t* to = joined.data() + p.first_bit / 8;
    to[0] |= p.coded[0];
    std::memcpy(to + 1, p.coded.data() + 1, p.coded.size() - 1);
    std::vector<std::uint8_t>().swap(p.coded);
  }
  if (at % 8) joined.back() |= std::uint8_t(0xFF >> (at % 8));  // libjpeg fills the last byte with ones

  // 4. The file: libjpeg writes the markers (with the tables) and takes the
  // coded data from `Splice`.
  auto splice = std::make_unique<Splice>();
  splice->module = {no_start, no_mcu, splice_finish};
  splice->data = &joined;
  guarded(*k, [&] {
    c.optimize_coding = FALSE;  // the tables are made
    jpeg_write_coefficients(&c, arrays);
    c.entropy = reinterpret_cast<jpeg_entropy_encoder*>(&splice->module);
    jpeg_finish_compress(&c);
  });
  return QByteArray(reinterpret_cast<const char*>(k->out), static_cast<qsizetype>(k->size));
}

}  // namespace

QByteArray with_metadata(QByteArray jpeg, const QByteArray& icc, const QByteArray& exif) {
  constexpr qsizetype SEGMENT_MAX = 65535 - 2;
  constexpr qsizetype ICC_CHUNK = SEGMENT_MAX - 14;  // after "ICC_PROFILE\0", number, count
  auto segment = [](uchar marker, const QByteArray& head, const QByteArray& body) {
    const qsizetype len = 2 + head.size() + body.size();
    QByteArray s;
    s.reserve(2 + len);
    s += char(0xFF);
    s += char(marker);
    s += char(len >> 8);
    s += char(len & 0xFF);
    return s + head + body;
  };
  QByteArray add;
  const QByteArray exif_mark("Exif\0\0", 6);
  if (!exif.isEmpty() && exif_mark.size() + exif.size() <= SEGMENT_MAX) add += segment(0xE1, exif_mark, exif);
  const qsizetype n = (icc.size() + ICC_CHUNK - 1) / ICC_CHUNK;
  if (n >= 1 && n <= 255) {
    for (qsizetype i = 0; i < n; ++i) {
      QByteArray head("ICC_PROFILE\0", 12);
      head += char(i + 1);
      head += char(n);
      add += segment(0xE2, head, icc.mid(i * ICC_CHUNK, ICC_CHUNK));
    }
  }
  if (add.isEmpty()) return jpeg;
  qsizetype at = 2;  // after SOI
  const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
  if (jpeg.size() > 6 && b[2] == 0xFF && b[3] == 0xE0) at = 4 + ((b[4] << 8) | b[5]);
  jpeg.insert(at, add);
  return jpeg;
}

QByteArray encode_jpeg(const QImage& image, const JpegOptions& opt) {
  if (image.isNull()) throw std::invalid_argument("encode_jpeg: null image");
  const Input in = input_of(image);
  // A strip is worth its thread from some 64 rows on.
  const int strips = std::min(opt.threads, in.src.height() / 64);
  QByteArray bytes = strips > 1 ? in_strips(in, opt, strips) : whole(in, opt);
  if (opt.icc.isEmpty() && opt.exif.isEmpty()) return bytes;
  return with_metadata(std::move(bytes), opt.icc, opt.exif);
}

void write_jpeg(const QImage& image, const QString& path, const JpegOptions& opt) {
  paths::atomic_write_bytes(path, encode_jpeg(image, opt));
}

QString write_jpeg_new(const QImage& image, const QString& path, const JpegOptions& opt) {
  return safefs::write_free(path, encode_jpeg(image, opt));
}

}  // namespace imaging
