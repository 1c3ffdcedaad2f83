// Text items: fonts, measuring and drawing.
//
// A text is laid out once at a fixed reference em size and then scaled, so
// its line breaks and proportions are the same at every output size (the
// 1400-px measuring raster, the canvas, a 300-dpi export). Hinting is off for
// the same reason. Its box is the union of the glyphs' ink.
#include "render/internal.h"

#include "imaging/compose.h"
#include "imaging/resample.h"
#include "support/fontfiles.h"
#include "support/lrucache.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "support/usererror.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace render {
namespace {

constexpr int REF_PX = 1000;           // em size of the reference layout
constexpr size_t LAYOUT_CACHE_MAX = 600;

// Shadow, in units of the text's em size: offset right and down, blur sigma.
constexpr double SHADOW_DX = 0.035, SHADOW_DY = 0.05, SHADOW_SIGMA = 0.05;
constexpr double SHADOW_ALPHA = 0.6;

QStringList families_for(const QString& file) { return fontfiles::with_defaults(file); }

// ---- reference layout ----

// Outline and ink box of one glyph at the reference size. Loading outlines is
// the slow part of measuring, so glyphs are kept by font and index.
struct Glyph {
  QPainterPath path;
  QRectF bounds;
};
using GlyphPtr = std::shared_ptr<const Glyph>;

constexpr size_t GLYPH_CACHE_MAX = 20000;
std::mutex glyph_mutex;
lru::Cache<QString, GlyphPtr> glyph_cache(GLYPH_CACHE_MAX);

GlyphPtr glyph(const QRawFont& rf, const QString& font_key, quint32 index) {
  const QString key = font_key + QChar(0x1f) + QString::number(index);
  {
    std::lock_guard<std::mutex> lock(glyph_mutex);
    if (const GlyphPtr* hit = glyph_cache.find(key)) return *hit;
  }
  auto g = std::make_shared<Glyph>();
  g->path = rf.pathForGlyph(index);
  g->bounds = g->path.boundingRect();
  std::lock_guard<std::mutex> lock(glyph_mutex);
  glyph_cache.insert(key, g);
  return g;
}

// A text laid out at the reference size: its glyphs and where they stand.
// Drawing fills their outlines, so the ink is exactly the measured box at any
// scale (no glyph-cache rounding, no hinting).
struct Layout {
  std::vector<std::pair<GlyphPtr, QPointF>> glyphs;
  QRectF ink;  // reference units
  QPainterPath path() const {
    QPainterPath p;
    p.setFillRule(Qt::WindingFill);
    for (const auto& [g, at] : glyphs) p.addPath(g->path.translated(at));
    return p;
  }
};

struct LayoutKey {
  QString text;
  QStringList families;
  bool bold;
  int align;
  double wrap;
  bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
  size_t operator()(const LayoutKey& k) const {
    size_t h = qHash(k.text);
    for (const QString& f : k.families) h = h * 31 + qHash(f);
    h = h * 31 + (k.bold ? 1 : 0);
    h = h * 31 + static_cast<size_t>(k.align);
    h = h * 31 + std::hash<double>()(k.wrap);
    return h;
  }
};

std::mutex layout_mutex;
lru::Cache<LayoutKey, std::shared_ptr<const Layout>, LayoutKeyHash> layout_cache(LAYOUT_CACHE_MAX);

int align_code(const QString& a) { return a == "left" ? 0 : a == "right" ? 2 : 1; }

struct Measured {
  double width = 0, ascent = 0;
  std::vector<std::pair<GlyphPtr, QPointF>> glyphs;  // baseline at y = ascent
};

Measured measure_line(const QString& s, const QFont& font, bool bold) {
  Measured m;
  m.ascent = QFontMetricsF(font).ascent();
  if (s.isEmpty()) return m;
  QTextLayout tl(s, font);
  QTextOption o;
  o.setWrapMode(QTextOption::NoWrap);
  tl.setTextOption(o);
  tl.beginLayout();
  QTextLine l = tl.createLine();
  if (l.isValid()) {
    l.setLineWidth(1e7);
    l.setPosition(QPointF(0, 0));
  }
  tl.endLayout();
  if (!l.isValid()) return m;
  m.width = l.naturalTextWidth();
  m.ascent = l.ascent();
  for (const QGlyphRun& run : l.glyphRuns()) {
    const QRawFont rf = run.rawFont();
    const QString key = rf.familyName() + '|' + rf.styleName() + '|' + QString::number(rf.weight()) + '|' +
                        QString::number(rf.pixelSize()) + (bold ? "|b" : "|r");
    const QList<quint32> idx = run.glyphIndexes();
    const QList<QPointF> pos = run.positions();
    for (qsizetype i = 0; i < idx.size() && i < pos.size(); ++i) m.glyphs.emplace_back(glyph(rf, key, idx[i]), pos[i]);
  }
  return m;
}

QStringList wrap_paragraph(const QString& p, const QFont& font, double limit) {
  if (limit <= 0 || p.isEmpty()) return {p};
  QTextLayout tl(p, font);
  QTextOption o;
  o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  tl.setTextOption(o);
  tl.beginLayout();
  for (;;) {
    QTextLine l = tl.createLine();
    if (!l.isValid()) break;
    l.setLineWidth(limit);
  }
  tl.endLayout();
  QStringList out;
  for (int i = 0; i < tl.lineCount(); ++i) {
    QTextLine l = tl.lineAt(i);
    QString s = p.mid(l.textStart(), l.textLength());
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    out << s;
  }
  if (out.isEmpty()) out << QString();
  return out;
}

Layout build_layout(const QString& text, const QFont& font, bool bold, int align, double wrap) {
  QFontMetricsF fm(font);
  const double spacing = fm.lineSpacing(), ascent = fm.ascent();
  QString t = text;
  t.remove('\r');
  const QStringList paragraphs = t.split('\n');
  double limit = wrap;
  Layout out;
  for (int attempt = 0;; ++attempt) {
    QStringList texts;
    for (const QString& p : paragraphs) {
      QString q = p;
      while (!q.isEmpty() && q.back().isSpace()) q.chop(1);
      texts << wrap_paragraph(q, font, limit);
    }
    std::vector<Measured> ms;
    double widest = 0;
    for (const QString& s : texts) {
      ms.push_back(measure_line(s, font, bold));
      widest = std::max(widest, ms.back().width);
    }
    out = Layout{};
    bool has_ink = false;
    for (int i = 0; i < texts.size(); ++i) {
      const Measured& m = ms[i];
      const QPointF shift(align == 0 ? 0.0 : align == 2 ? widest - m.width : (widest - m.width) / 2,
                          i * spacing + ascent - m.ascent);
      for (const auto& [g, at] : m.glyphs) {
        out.glyphs.emplace_back(g, at + shift);
        if (g->bounds.isEmpty()) continue;
        const QRectF r = g->bounds.translated(at + shift);
        out.ink = has_ink ? out.ink.united(r) : r;
        has_ink = true;
      }
    }
    if (!has_ink) out.ink = QRectF(0, 0, widest, std::max<qsizetype>(1, texts.size()) * spacing);
    // Overhanging glyphs may make the ink wider than the wrap width: wrap
    // narrower until it fits (a single glyph wider than the limit cannot).
    if (wrap <= 0 || out.ink.width() <= wrap + 1e-6 || attempt >= 3) break;
    limit = std::max(1.0, limit - (out.ink.width() - wrap) - 0.5);
  }
  return out;
}

// What is drawn of a text: its first DRAWN_TEXT_MAX characters (a surrogate
// pair is never cut); the item keeps its whole text.
QString drawn_text(const QString& text) {
  if (text.size() <= DRAWN_TEXT_MAX) return text;
  qsizetype n = DRAWN_TEXT_MAX;
  if (text[n - 1].isHighSurrogate()) --n;
  return text.left(n);
}

std::shared_ptr<const Layout> layout_for(const project::TextItem& t, const QStringList& fams, double wrap) {
  LayoutKey key{drawn_text(t.text), fams, t.bold, align_code(t.align), wrap};
  {
    std::lock_guard<std::mutex> lock(layout_mutex);
    if (const auto* hit = layout_cache.find(key)) return *hit;
  }
  QFont font = detail::font_for(t.font, REF_PX, t.bold);
  auto made = std::make_shared<const Layout>(build_layout(key.text, font, t.bold, key.align, wrap));
  std::lock_guard<std::mutex> lock(layout_mutex);
  layout_cache.insert(key, made);
  return made;
}

// Where a text lands: the reference layout, its scale and the drawing origin.
struct Placed {
  std::shared_ptr<const Layout> layout;
  double scale = 0, ox = 0, oy = 0;
  Box box;
};

Placed place_text(const project::TextItem& t, int W, int H) {
  Placed p;
  const double cx = t.x * W, cy = t.y * H;
  const double em = t.size * H;
  p.box = Box{cx, cy, cx, cy};
  if (!(em > 0) || !std::isfinite(em)) return p;
  p.scale = em / REF_PX;
  const double wrap = t.wrap > 0 ? t.wrap * W / p.scale : 0.0;
  p.layout = layout_for(t, families_for(t.font), wrap);
  const QRectF& ink = p.layout->ink;
  const double hw = ink.width() * p.scale / 2, hh = ink.height() * p.scale / 2;
  p.box = Box{cx - hw, cy - hh, cx + hw, cy + hh};
  p.ox = cx - hw - ink.left() * p.scale;
  p.oy = cy - hh - ink.top() * p.scale;
  return p;
}

// ---- image items ----

Box image_box(const project::TextItem& t, int W, int H) {
  const double cx = t.x * W, cy = t.y * H;
  const auto [iw, ih] = detail::photo_size(t.png);
  const QSize s(iw, ih);
  const double w = t.png_w * W;
  if (!(w > 0) || !std::isfinite(w)) return Box{cx, cy, cx, cy};
  const double h = s.isValid() && s.width() > 0 ? w * s.height() / s.width() : w;
  const double wi = std::max<long long>(1, numeric::round_int(w));
  const double hi = std::max<long long>(1, numeric::round_int(h));
  const double x0 = numeric::round_int(cx - wi / 2), y0 = numeric::round_int(cy - hi / 2);
  return Box{x0, y0, x0 + wi, y0 + hi};
}

// Qt stops emboldening a face without a bold at 64 px unless told not to,
// and texts are laid out at REF_PX, so bold would never show. Set while the
// library loads, before any thread exists: setenv is not safe beside
// threads that read the environment.
const bool BOLD_UNLIMITED = [] {
  ::setenv("QT_NO_SYNTHESIZED_BOLD_LIMIT", "1", 0);
  return true;
}();

}  // namespace

// ---- public ----

Rgb hex_rgb(const QString& colour) {
  const QString s = colour.trimmed();
  bool ok = s.size() == 7 && s.startsWith('#');
  for (qsizetype i = 1; ok && i < s.size(); ++i) ok = QStringLiteral("0123456789abcdefABCDEF").contains(s[i]);
  if (!ok) throw UserError(QString("Mã màu “%1” không hợp lệ; cần dạng #RRGGBB.").arg(colour));
  return {s.mid(1, 2).toInt(nullptr, 16), s.mid(3, 2).toInt(nullptr, 16), s.mid(5, 2).toInt(nullptr, 16)};
}

void _set_weight(QFont& font, bool bold) {
  // No variable-axis call exists before Qt 6.7; the weight request picks a
  // bold face or named instance when there is one and otherwise makes Qt
  // embolden the outlines (see BOLD_UNLIMITED).
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
}

Box text_bbox(const project::TextItem& text, int W, int H) {
  if (!text.png.isEmpty()) return image_box(text, W, H);
  return place_text(text, W, H).box;
}

namespace detail {

std::optional<TextLayer> text_layer(const project::TextItem& t, int W, int H, bool preview) {
  if (t.hidden || W < 1 || H < 1) return std::nullopt;
  const QRect image_rect(0, 0, W, H);
  const bool is_image = !t.png.isEmpty();

  Placed placed;
  QImage art;
  Box box;
  double unit;  // shadow unit in pixels
  if (is_image) {
    box = image_box(t, W, H);
    art = detail::read_photo(t.png, static_cast<int>(std::max(box.width(), box.height())), true);
    unit = 0.06 * std::min(box.width(), box.height());
    if (art.isNull() && !preview) return std::nullopt;
  } else {
    placed = place_text(t, W, H);
    box = placed.box;
    unit = t.size * H;
    if (!placed.layout) return std::nullopt;
  }
  if (box.width() <= 0 && box.height() <= 0) return std::nullopt;

  const bool shadow = t.shadow && !(is_image && art.isNull());
  const double dx = SHADOW_DX * unit, dy = SHADOW_DY * unit, sigma = SHADOW_SIGMA * unit;
  const double pad = shadow ? 3 * sigma + std::max(dx, dy) + 2 : 2;
  // Held to just outside the image first, which the intersection below
  // leaves alike, so no stored number can overflow the pixel arithmetic.
  const auto px = [](double v, int side) { return numeric::int_of(std::clamp(v, -1.0, side + 1.0)); };
  QRect region(QPoint(px(std::floor(box.x0 - pad), W), px(std::floor(box.y0 - pad), H)),
               QPoint(px(std::ceil(box.x1 + pad), W), px(std::ceil(box.y1 + pad), H)));
  region = region.intersected(image_rect);
  if (region.isEmpty()) return std::nullopt;

  const QColor colour = detail::text_colour(t.color);
  QImage scaled_art;
  if (is_image && !art.isNull())
    scaled_art = imaging::resample(art, static_cast<int>(box.width()), static_cast<int>(box.height()))
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);

  const QPainterPath text_path = is_image ? QPainterPath() : placed.layout->path();
  // Paints the item into a layer whose origin is region.topLeft() + offset.
  auto paint = [&](QImage& layer, const QColor& ink, double ox, double oy, bool as_shadow) {
    QPainter p(&layer);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.translate(ox - region.x(), oy - region.y());
    if (is_image) {
      if (scaled_art.isNull()) {
        QPen pen(QColor(200, 200, 200, 220), 1.5, Qt::DashLine);
        p.setPen(pen);
        p.drawRect(QRectF(box.x0 + 0.75, box.y0 + 0.75, box.width() - 1.5, box.height() - 1.5));
        return;
      }
      if (as_shadow) {  // the image's alpha in the shadow colour
        QImage a = scaled_art;
        QPainter ap(&a);
        ap.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ap.fillRect(a.rect(), ink);
        ap.end();
        p.drawImage(QPointF(box.x0, box.y0), a);
      } else {
        p.drawImage(QPointF(box.x0, box.y0), scaled_art);
      }
      return;
    }
    p.translate(placed.ox, placed.oy);
    p.scale(placed.scale, placed.scale);
    p.fillPath(text_path, ink);
  };

  QImage layer(region.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  if (shadow) {
    QImage sh(region.size(), QImage::Format_ARGB32_Premultiplied);
    sh.fill(Qt::transparent);
    paint(sh, QColor(0, 0, 0), dx, dy, true);
    imaging::gaussian_blur(sh, sigma);
    QPainter lp(&layer);
    lp.setOpacity(SHADOW_ALPHA);
    lp.drawImage(0, 0, sh);
  }
  paint(layer, colour, 0, 0, false);
  return TextLayer{std::move(layer), region.topLeft(), std::clamp(t.opacity, 0.0, 1.0)};
}

void draw_layer(QImage& image, const TextLayer& l) {
  QPainter out(&image);
  out.setOpacity(l.opacity);
  out.drawImage(l.at, l.layer);
}

}  // namespace detail

QRect draw_text(QImage& image, const project::TextItem& t, bool preview) {
  if (image.isNull()) return {};
  const auto l = detail::text_layer(t, image.width(), image.height(), preview);
  if (!l) return {};
  detail::draw_layer(image, *l);
  return QRect(l->at, l->layer.size()).intersected(image.rect());
}

namespace detail {

QFont font_for(const QString& font_file, int pixel_size, bool bold) {
  QFont f;
  f.setFamilies(families_for(font_file));
  f.setPixelSize(std::max(1, pixel_size));
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  f.setKerning(true);
  _set_weight(f, bold);
  return f;
}

QColor text_colour(const QString& colour) {
  try {
    return hex_rgb(colour).color();
  } catch (const UserError&) {
    QColor c(colour.trimmed());
    return c.isValid() ? c : QColor(Qt::white);
  }
}

}  // namespace detail
}  // namespace render
