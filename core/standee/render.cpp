// The page: size and unit, colours, template choice, error forms, and the
// drawing helpers the templates share.
#include "standee/internal.h"

#include "imaging/compose.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/numeric.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QPainterPath>

#include <opencv2/core.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace standee {
namespace detail {

// k counts hundredths of the page width, because render sets u to W / 100. On a 600 px page u is
// 6, so k = 5 asks for 30 px, and the same template scales from preview to print.
int size_px(double k, double u) { return int(numeric::trunc_int(k * u)); }
// The floor of 1 keeps thin rules visible on small previews: k = 0.2 at u = 2 is 0.4, which would
// otherwise come out as no line.
int line_px(double k, double u) { return std::max(1, size_px(k, u)); }

QColor accent_mix(const Page& p, double k) {
  // k = 1 gives the accent and k = 0 the background; k has to stay within 0..1 or a channel can
  // leave 0..255. The cast drops the fraction, so a half mix of 43 and 244 is 143.
  auto ch = [&](int a, int b) { return int(k * a + (1 - k) * b); };
  return QColor(ch(p.ac.red(), p.bg.red()), ch(p.ac.green(), p.bg.green()), ch(p.ac.blue(), p.bg.blue()));
}

void begin(QPainter& d, QImage& im) {
  d.begin(&im);
  d.setRenderHint(QPainter::Antialiasing, true);
  d.setRenderHint(QPainter::TextAntialiasing, true);
}

void fill_box(QPainter& d, QRectF box, QColor c) { d.fillRect(box, c); }

void outline_box(QPainter& d, QRectF box, double width, QColor c) {
  QPainterPath path;
  // Odd-even filling turns the two nested rectangles into a ring, so the border lies wholly inside
  // box. With width 4, a 100x50 box keeps a 92x42 hole.
  path.setFillRule(Qt::OddEvenFill);
  path.addRect(box);
  path.addRect(box.adjusted(width, width, -width, -width));
  d.fillPath(path, c);
}

void line(QPainter& d, QPointF a, QPointF b, double width, QColor c) {
  // The saved state keeps this pen from leaking into whatever the template draws next. The flat
  // cap ends the stroke exactly at a and b.
  d.save();
  d.setPen(QPen(c, width, Qt::SolidLine, Qt::FlatCap));
  d.drawLine(a, b);
  d.restore();
}

QStringList couple_lines(const QString& subtitle) {
  QString s = subtitle;
  // "A & B" becomes the three lines "A", "&", "B" once trimmed. A subtitle without "&" stays one
  // line, and an empty one still gives one empty line.
  s.replace(QStringLiteral("&"), QStringLiteral("\n&\n"));
  QStringList out;
  for (const QString& part : s.split(QChar('\n'))) out << part.trimmed();
  return out;
}

QString date_place(const StandeeSpec& spec, const QString& sep) { return spec.date + sep + spec.place; }

double margin(const Page& p) { return 6 * p.u; }

imaging::Font fit_centred(const Page& p, const Face& face, int px, const QStringList& texts, double side) {
  // The font returned for one text is the starting point for the next, so the lines end up sharing
  // a single font instead of one size each.
  imaging::Font f = face(px);
  for (const QString& t : texts)
    f = imaging::fit_width(f, face, t, p.W / 2.0, imaging::Anchor::Middle, side, p.W - side);
  return f;
}

void centred(QPainter& d, const Page& p, double y, const QString& text, const Face& face, int px, QColor fill,
             double side) {
  _center(d, y, text, fit_centred(p, face, px, {text}, side), fill, p.W);
}

Stack fit_stack(double top, double reach, double limit) {
  constexpr double SMALLEST = 0.5;
  // Testing reach here also keeps the division below from meeting zero.
  if (top + reach <= limit || reach <= 0) return {1, top};
  // With top 100, reach 400 and limit 300, k is 0.5 and the stack keeps its top. With reach 800, k
  // would be 0.25, so the scale stops at 0.5 and the start moves up to -100 to end on the limit.
  const double k = (limit - top) / reach;
  if (k >= SMALLEST) return {k, top};
  return {SMALLEST, limit - SMALLEST * reach};
}

double bottom_edge(const Page& p) { return p.H - 3 * p.u; }

imaging::Font serif(int px) { return _font(SERIF(), px); }
imaging::Font serif_bold(int px) { return _font(SERIF_B(), px, true); }
imaging::Font script(int px) { return _font(SCRIPT(), px); }
imaging::Font sans(int px) { return _font(SANS(), px); }
imaging::Font sans_bold(int px) { return _font(SANS_B(), px, true); }

}  // namespace detail

namespace {

// The peak of a render stays under about 2.5 pages of RGB bytes.
constexpr double PEAK_PAGES = 2.5;

// A result of 0 means the amount is unknown, and render then skips its memory test. The factors
// are multiplied as doubles to avoid integer overflow.
double physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
}

UserError no_memory(long long W, long long H) {
  return UserError(QStringLiteral("Không đủ bộ nhớ để dựng standee %1×%2 px — hãy giảm DPI.").arg(W).arg(H));
}

std::pair<double, double> size_cm(const QString& label) {
  for (const auto& [name, wh] : SIZES())
    if (name == label) return wh;
  // An unknown label is no error; it is drawn at this size.
  return {60, 160};
}

std::pair<long long, long long> page_dims(const StandeeSpec& spec, std::optional<int> preview_width) {
  const auto [wcm, hcm] = size_cm(spec.size);
  // 60 cm at 100 dpi is 2362.2, so W is 2362. A negative preview width passes through here and is
  // refused by render.
  const long long W = preview_width && *preview_width != 0 ? *preview_width
                                                           : numeric::round_int(wcm / 2.54 * spec.dpi);
  // The height follows the already rounded width: 2362 * 160 / 60 gives 6299.
  const long long H = numeric::round_int(double(W) * hcm / wcm);
  return {W, H};
}

void draw(detail::Page& p) {
  const QString& t = p.spec.template_;
  if (t == "now_playing") return detail::now_playing(p);
  if (t == "welcome") return detail::welcome(p);
  if (t == "polaroid") return detail::polaroid(p);
  if (t == "arch") return detail::arch(p);
  if (t == "frame") return detail::frame(p);
  if (t == "split") return detail::split(p);
  if (t == "names") return detail::names(p);
  // An unknown template id also ends here rather than failing.
  detail::class_of(p);
}

}  // namespace

QSize page_size(const StandeeSpec& spec, std::optional<int> preview_width) {
  const auto [W, H] = page_dims(spec, preview_width);
  // Clamping keeps a huge dpi from wrapping round when narrowed to int; unlike render, page_size
  // reports such a page without throwing.
  const auto clamp_int = [](long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
  return QSize(clamp_int(W), clamp_int(H));
}

QImage render(const StandeeSpec& spec, std::optional<int> preview_width) {
  const auto [W, H] = page_dims(spec, preview_width);
  if (W < 1 || H < 1)
    throw UserError(QStringLiteral("Không dựng được standee: trang %1×%2 px không có điểm ảnh nào.").arg(W).arg(H));
  const double mem = physical_memory();
  // The side limit makes the int casts below lossless and leaves room for four bytes per pixel in
  // a row. A 2362x6299 page needs about 112 million bytes by this estimate.
  if (W > INT_MAX / 4 || H > INT_MAX / 4 || (mem > 0 && double(W) * double(H) * 3 * PEAK_PAGES > mem))
    throw no_memory(W, H);
  const ::render::Rgb bg = ::render::hex_rgb(spec.bg);
  const ::render::Rgb ac = ::render::hex_rgb(spec.accent);
  try {
    detail::Page p{spec, int(W), int(H), double(W) / 100.0, bg.color(), ac.color(), QImage()};
    // polaroid lays a page of its own over the whole of it.
    if (spec.template_ != QLatin1String("polaroid")) {
      p.im = imaging::filled_image(p.W, p.H, QImage::Format_RGB888, p.bg);
      // QImage signals a failed allocation with a null image, so it is turned into the exception
      // that ends as no_memory.
      if (p.im.isNull()) throw std::bad_alloc();
    }
    draw(p);
    if (p.im.isNull()) throw std::bad_alloc();
    if (p.im.format() != QImage::Format_RGB888) p.im.convertTo(QImage::Format_RGB888);
    return std::move(p.im);
  } catch (const UserError&) {
    // Handlers are tried from top to bottom, so finished messages must leave here before the
    // general handler could wrap them again.
    throw;
  } catch (const pixelgate::LoadError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw no_memory(W, H);
  } catch (const std::exception& e) {
    // OpenCV's own (English) words go to the details only.
    throw UserError(QStringLiteral("Không dựng được standee: %1")
                        .arg(reasons::text_of(e, QStringLiteral("thư viện xử lý ảnh báo lỗi."))),
                    reasons::detail_of(e));
  }
}

}  // namespace standee
