// Album export: spreads drawn and encoded on several threads, written in
// album order; the spreads in flight are bounded by memory, whatever the
// album's length.
#include "render/internal.h"

#include "imaging/bigimage.h"
#include "imaging/icc.h"
#include "imaging/jpeg.h"
#include "support/numeric.h"
#include "support/parallel.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <thread>

namespace render {
namespace {

// The file and the system's reason ("ổ đĩa đã đầy"), never a guess.
UserError write_failure(const QString& path, const std::string& reason) {
  return UserError(QString("Không ghi được tệp “%1”: %2.")
                       .arg(QDir::toNativeSeparators(path), QString::fromStdString(reason)));
}
// A PDF page the writer refused without a file error.
const std::string PDF_FAILED = "không tạo được trang PDF";

QString key_of(const QString& path) {
  QFileInfo fi(path);
  const QString canonical = fi.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

// Every file the album reads: none of them may be replaced by the export.
QSet<QString> source_files(const project::Project& prj) {
  QSet<QString> out;
  auto add = [&](const QString& p) {
    if (!p.isEmpty()) out.insert(key_of(p));
  };
  for (const QString& p : prj.photos) add(p);
  for (const project::Spread& s : prj.spreads) {
    add(s.bg_photo);
    for (const project::Cell& c : s.cells) {
      add(c.photo);
      add(c.mask);
    }
    for (const project::TextItem& t : s.texts) {
      add(t.png);
      add(t.font);
    }
    for (const jsonio::Json& l : s.layers)
      if (l.is_object() && l.contains("src") && l["src"].is_string()) add(QString::fromStdString(l["src"].get<std::string>()));
  }
  return out;
}

QString file_stem(const QString& album) {
  QString s;
  for (QChar c : album)
    if (c.unicode() >= 32 && !QStringLiteral("/\\:*?\"<>|").contains(c)) s += c;
  s = s.trimmed();
  while (s.endsWith('.')) s.chop(1);
  s = s.left(80).trimmed();
  return s.isEmpty() ? QStringLiteral("album") : s;
}

// out/name, or out/name_1, name_2 … when that would replace a source file or
// a folder. An earlier export of the same name is replaced.
QString target(const QDir& out, const QString& stem, const QString& ext, const QSet<QString>& sources) {
  for (int n = 0;; ++n) {
    const QString name = (n ? QString("%1_%2").arg(stem).arg(n) : stem) + "." + ext;
    const QString path = QDir::cleanPath(out.absoluteFilePath(name));
    if (!sources.contains(key_of(path)) && !QFileInfo(path).isDir()) return path;
  }
}

void commit(safefs::WholeFile& f, const QString& path) {
  if (!f.commit()) throw write_failure(path, f.reason());
}

// Replaces `path` with `bytes` as a whole: readers see the old file or the new one.
void write_bytes(const QString& path, const QByteArray& bytes) {
  if (const std::string why = safefs::replace_whole(path, bytes); !why.empty()) throw write_failure(path, why);
}

// Longest side a JPEG can have (libjpeg's limit); Qt's PDF writer stores
// pages as JPEG too, and leaves a larger one empty.
constexpr int JPEG_MAX_SIDE = 65500;

// Encoding happens in memory: its failures are not the disk's.
UserError encode_failure(const QString& path, const QString& why, const QString& detail = {}) {
  return UserError(QString("Không tạo được trang “%1” (%2).").arg(QFileInfo(path).fileName(), why), detail);
}

// One page as the bytes of its file, with the sRGB profile: pages are
// composed of photos converted to sRGB.
QByteArray encode(const QImage& page, const QString& code, int dpi, int quality, const QString& shown_path) {
  if (code == "jpg") {
    try {
      return imaging::encode_jpeg(page, {quality, imaging::Chroma::S420, dpi, detail::ENCODE_THREADS, imaging::srgb_icc(), {}});
    } catch (const std::bad_alloc&) {
      throw encode_failure(shown_path, "không đủ bộ nhớ để mã hoá JPG");
    } catch (const std::exception& e) {
      throw encode_failure(shown_path, "lỗi mã hoá JPG", QString::fromUtf8(e.what()));
    }
  }
  QImage img = code == "tif" ? page.convertToFormat(QImage::Format_RGB888) : page;
  img.setColorSpace(QColorSpace::fromIccProfile(imaging::srgb_icc()));  // Qt's writers embed its profile
  const int dpm = static_cast<int>(numeric::round_int(dpi / 0.0254));
  img.setDotsPerMeterX(dpm);
  img.setDotsPerMeterY(dpm);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, code == "tif" ? "tiff" : "png");
  if (code == "tif") w.setCompression(1);  // LZW
  if (!w.write(img))
    throw encode_failure(shown_path, QString("lỗi mã hoá %1").arg(code == "tif" ? "TIFF" : "PNG"), w.errorString());
  return bytes;
}

// The spread as printed pages: the whole spread, or its left and right
// halves. `views` shares the canvas's pixels instead of copying them; the
// pages then live no longer than the canvas.
std::vector<QImage> pages_of(const QImage& canvas, bool split, bool views = false) {
  if (!split) return {canvas};
  const int left = canvas.width() / 2;
  if (views) {
    const uchar* bits = canvas.constBits();
    const int depth = canvas.depth() / 8;
    return {QImage(bits, left, canvas.height(), canvas.bytesPerLine(), canvas.format()),
            QImage(bits + std::size_t(left) * std::size_t(depth), canvas.width() - left, canvas.height(),
                   canvas.bytesPerLine(), canvas.format())};
  }
  return {canvas.copy(0, 0, left, canvas.height()), canvas.copy(left, 0, canvas.width() - left, canvas.height())};
}

// A spread done by a worker, waiting for its turn to be written.
struct Drawn {
  detail::SpreadGate::Pass pass;
  QImage canvas;                  // PDF: the spread itself
  std::vector<QByteArray> files;  // images: each page's file
};

}  // namespace

QStringList export_(const project::Project& prj, const QString& out, const QString& fmt, int dpi, bool split,
                    const std::optional<std::vector<int>>& only, int quality,
                    const std::function<void(int, int)>& progress, const std::function<bool()>& cancelled) {
  QString code = fmt.trimmed().toLower();
  if (code == "jpeg") code = "jpg";
  if (code == "tiff") code = "tif";
  if (code != "jpg" && code != "png" && code != "tif" && code != "pdf")
    throw UserError(QString("Định dạng xuất “%1” không được hỗ trợ; hãy chọn JPG, PNG, TIFF hoặc PDF.").arg(fmt));
  dpi = std::clamp(dpi, 72, 600);
  quality = std::clamp(quality, 60, 100);

  std::vector<int> indexes;
  const int n = static_cast<int>(prj.spreads.size());
  if (only) {
    for (int i : *only)
      if (i >= 0 && i < n && std::find(indexes.begin(), indexes.end(), i) == indexes.end()) indexes.push_back(i);
  } else {
    for (int i = 0; i < n; ++i) indexes.push_back(i);
  }
  const int total = static_cast<int>(indexes.size());
  auto report = [&](int done) {
    if (progress) progress(done, total);
  };

  try {
    safefs::make_folder(out);
  } catch (const safefs::Error& e) {
    throw UserError(QStringLiteral("Không tạo được thư mục xuất “%1”: %2. Hãy chọn thư mục khác.")
                        .arg(QDir::toNativeSeparators(out), QString::fromStdString(e.reason)));
  }
  const QDir dir(out);
  const QSet<QString> sources = source_files(prj);
  const QString stem = file_stem(prj.name);

  auto px = [dpi](double cm) { return static_cast<int>(numeric::round_int(cm / 2.54 * dpi)); };
  // Split pages are of equal width: each page's own print width, twice.
  const int W = split ? 2 * px(prj.width_cm / 2) : px(prj.width_cm), H = px(prj.height_cm);
  const int page_w = split ? W / 2 : W;
  if ((code == "jpg" || code == "pdf") && total > 0 && std::max(page_w, H) > JPEG_MAX_SIDE)
    throw UserError(QString("Trang %1 × %2 điểm ảnh ở %3 dpi quá khổ cho định dạng %4 (tối đa %5 điểm ảnh mỗi "
                            "cạnh). Hãy giảm DPI, tách trang hoặc xuất PNG hay TIFF.")
                        .arg(page_w)
                        .arg(H)
                        .arg(dpi)
                        .arg(code.toUpper())
                        .arg(JPEG_MAX_SIDE));
  detail::Purpose why;
  why.print = true;
  why.shared_cache = false;

  QStringList written;
  report(0);
  if (total == 0) return written;

  // Spreads are drawn and encoded on several threads, as many at once as the
  // memory budget allows, and written here in album order. The caller's
  // `cancelled` is asked on this thread only; the workers see its answer.
  detail::SpreadGate gate(detail::export_budget());
  const imaging::Recycling recycling(detail::RECYCLED);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> halted{false};
  auto stop = [&] {
    if (!halted && std::this_thread::get_id() == caller && cancelled && cancelled()) {
      halted = true;
      gate.abort();
    }
    return halted.load();
  };
  why.cancelled = stop;
  const int workers = std::min(total, detail::spread_workers());
  auto page_name = [&](int i, size_t p) {
    QString name = QString("%1_%2").arg(stem).arg(i + 1, 2, 10, QChar('0'));
    if (split) name += p == 0 ? "_trai" : "_phai";
    return name;
  };
  auto draw = [&](int k) {
    try {
      const int i = indexes[size_t(k)];
      const project::Spread& s = prj.spreads[size_t(i)];
      Drawn d;
      const detail::SpreadCost cost = detail::spread_cost(s, std::max(1, W), std::max(1, H), code, split);
      d.pass = gate.enter(k, i, cost.most());
      if (!d.pass) return d;
      QImage canvas = detail::render_canvas(s, std::max(1, W), std::max(1, H), true, why);
      if (canvas.isNull()) return d;  // cancelled while drawing
      d.pass.keep(cost.held);
      if (code == "pdf") {
        d.canvas = std::move(canvas);
        return d;
      }
      const std::vector<QImage> pages = pages_of(canvas, split, code == "jpg");
      for (size_t p = 0; p < pages.size(); ++p) {
        if (stop()) return Drawn{};
        d.files.push_back(encode(pages[p], code, dpi, quality, dir.absoluteFilePath(page_name(i, p) + "." + code)));
      }
      return d;
    } catch (...) {
      gate.abort();
      throw;
    }
  };
  auto guarded = [&](auto&& take) {
    return [&, take](int k, Drawn&& d) {
      try {
        return take(k, std::move(d));
      } catch (...) {
        gate.abort();
        throw;
      }
    };
  };

  if (code != "pdf") {
    parallel::map(total, {workers, parallel::Order::Index, stop}, draw, guarded([&](int k, Drawn&& d) {
      if (!d.pass || d.files.empty()) return false;
      const int i = indexes[size_t(k)];
      for (size_t p = 0; p < d.files.size(); ++p) {
        const QString path = target(dir, page_name(i, p), code, sources);
        write_bytes(path, d.files[p]);
        written << path;
      }
      d = Drawn{};
      report(k + 1);
      return true;
    }));
    return written;
  }

  // PDF: one page per spread, or per page when split; the page has the
  // album's physical size and the image its pixels at the requested dpi.
  // A PDF of some spreads only is named after them, so that it never
  // replaces the whole album's PDF.
  QString pdf_stem = stem;
  if (total < n) {
    QStringList nums;
    for (int i : indexes) nums << QString("%1").arg(i + 1, 2, 10, QChar('0'));
    if (nums.size() > 6) nums = QStringList{nums.front(), nums.back()};
    pdf_stem += "_" + nums.join('-');
  }
  const QString path = target(dir, pdf_stem, "pdf", sources);
  safefs::WholeFile f(path);
  if (!f.open()) throw write_failure(path, f.reason());
  int pages_done = 0;
  {
    QPdfWriter pdf(&f);
    // PDF/A-1b: its output intent declares the pages' RGB values sRGB.
    pdf.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    pdf.setResolution(dpi);
    pdf.setTitle(prj.name);
    pdf.setCreator(QStringLiteral("Orvan Album"));
    const double page_w_mm = (split ? prj.width_cm / 2 : prj.width_cm) * 10, page_h_mm = prj.height_cm * 10;
    pdf.setPageSize(QPageSize(QSizeF(page_w_mm, page_h_mm), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    struct EndPainter {
      QPainter& p;
      ~EndPainter() {
        if (p.isActive()) p.end();
      }
    } end_painter{painter};
    parallel::map(total, {workers, parallel::Order::Index, stop}, draw, guarded([&](int k, Drawn&& d) {
      if (!d.pass || d.canvas.isNull()) return false;
      const std::vector<QImage> pages = pages_of(d.canvas, split);
      d.canvas = QImage();
      for (const QImage& page : pages) {
        if (pages_done == 0) {
          if (!painter.begin(&pdf)) throw write_failure(path, f.reason().empty() ? PDF_FAILED : f.reason());
        } else if (!pdf.newPage()) {
          throw write_failure(path, f.reason().empty() ? PDF_FAILED : f.reason());
        }
        // A disk full part-way stops the album here, not after its last page.
        if (!f.reason().empty()) throw write_failure(path, f.reason());
        painter.drawImage(QRectF(0, 0, pdf.width(), pdf.height()), page);
        ++pages_done;
      }
      d = Drawn{};
      report(k + 1);
      return true;
    }));
  }
  if (pages_done == 0) {
    f.cancel();
    return written;
  }
  commit(f, path);
  written << path;
  return written;
}

}  // namespace render
