/*
 * Letters a fixed table of phrases and saves each as its own PNG. For each design, letter() checks
 * the font, sets the lines one under another on a sheet, and joins the rectangles they return. The
 * ornament is then placed and sized from that joined rectangle, so it has to come after the last
 * line of text. The table's stems become the file names, which the contact sheets read back.
 */
#include "textart.h"

#include "blocks/sheet.h"
#include "kit.h"

#include <QRawFont>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace pack {
namespace {

using blocks::kit::Face;
using blocks::kit::Sheet;

const QColor GOLD("#c8a96a"), BURG("#6d2336"), CHAR("#2e2e2e"), NAVY("#1f2a44"), ROSE("#c9a3a0"),
    EUCA("#7f9183");

enum class Orn { None, Flourish, Rules, Hearts, Sprigs, Ring, Diamonds, Swash };

// px is the font size, and letter() also derives the line step and the ornament weight from it, so
// changing it moves more than the glyphs.
struct Line {
  QString text;
  Face face;
  double px;
  double spacing = 0;
};

// Lines run from top to bottom. The table fills the fields by position, so an entry that stops
// early gets no ornament or a gold accent.
struct Design {
  QString stem;  // file name without "chu_" and ".png"
  std::vector<Line> lines;
  QColor colour;
  Orn orn = Orn::None;
  QColor accent = GOLD;
};

// Asks the raw font itself, because ordinary text drawing may quietly borrow a missing accented
// letter from another font and mix two styles in one phrase. Spaces and "&" are passed over
// unchecked.
void check_letters(const QString& text, const QFont& font) {
  const QRawFont raw = QRawFont::fromFont(font);
  for (const QChar ch : text) {
    if (ch.isSpace() || ch == '&') continue;
    if (!raw.supportsCharacter(ch))
      throw std::runtime_error("face " + font.family().toStdString() + " lacks " + QString(ch).toStdString());
  }
}

QImage letter(const Design& d) {
  Sheet s;
  double baseline = 0;
  QRectF ink;
  for (size_t i = 0; i < d.lines.size(); ++i) {
    const Line& l = d.lines[i];
    const QFont f = blocks::kit::face(l.face, l.px, l.spacing);
    check_letters(l.text, f);
    // The step grows with both neighbouring sizes, leaving room below the upper line and above the
    // lower one: 220 px followed by 64 px gives 92.4 + 57.6 + 30 = 180 px.
    if (i > 0) baseline += d.lines[i - 1].px * 0.42 + l.px * 0.9 + 30;
    const QRectF r = s.text(l.text, f, 0, baseline, d.colour, Qt::AlignHCenter);
    ink = ink.isNull() ? r : ink.united(r);
  }
  const double w = ink.width(), cx = ink.center().x();
  // Stroke weight follows the first line's size but stays at least 3 px: 230 px gives 4.14, while
  // 150 px would give 2.7 and is raised to 3.
  const double th = std::max(3.0, d.lines.front().px * 0.018);
  switch (d.orn) {
    case Orn::None:
      break;
    case Orn::Flourish:
      // Takes 70% of the text width up to a cap of 900 px, so a 1400-px phrase gets 900 rather
      // than 980.
      s.fill(blocks::kit::flourish(QPointF(cx, ink.bottom() + 60), std::min(w * 0.7, 900.0), th * 1.6), d.accent);
      break;
    case Orn::Swash:
      s.fill(blocks::kit::swash(QPointF(ink.left() + w * 0.1, ink.bottom() + 30),
                                QPointF(cx - w * 0.2, ink.bottom() + 90), QPointF(cx + w * 0.2, ink.bottom() + 10),
                                QPointF(ink.right(), ink.bottom() + 50), th * 2.2),
             d.accent);
      break;
    // One broken rule above the text and one below, 40 px away from it. Each stops 40 px short of
    // the centre on both sides, which leaves an 80-px gap for the diamond.
    case Orn::Rules: {
      const double y0 = ink.top() - 40, y1 = ink.bottom() + 40;
      for (double y : {y0, y1}) {
        s.stroke(blocks::kit::line(QPointF(ink.left(), y), QPointF(cx - 40, y)), d.accent, th);
        s.stroke(blocks::kit::line(QPointF(cx + 40, y), QPointF(ink.right(), y)), d.accent, th);
        s.fill(blocks::kit::diamond(QPointF(cx, y), 14), d.accent);
      }
      break;
    }
    case Orn::Diamonds:
      for (double x : {ink.left() - 70, ink.right() + 70}) s.fill(blocks::kit::diamond(QPointF(x, ink.center().y()), 20), d.accent);
      s.stroke(blocks::kit::line(QPointF(cx - w * 0.3, ink.bottom() + 46), QPointF(cx + w * 0.3, ink.bottom() + 46)),
               d.accent, th);
      break;
    case Orn::Hearts:
      s.fill(blocks::kit::heart(QPointF(cx, ink.bottom() + 70), 64), d.accent);
      for (double dx : {-130.0, 130.0}) s.fill(blocks::kit::heart(QPointF(cx + dx, ink.bottom() + 80), 30), d.accent);
      break;
    case Orn::Sprigs:
      // The two sprigs mirror each other: the offset, the angle and the last argument all change
      // sign together. They stand outside the text by 0.35 of its height, so a second line of text
      // pushes them further out.
      s.fill(blocks::kit::sprig(QPointF(ink.left() - ink.height() * 0.35, ink.bottom()), ink.height() * 0.8, -30, 6, -1), d.accent);
      s.fill(blocks::kit::sprig(QPointF(ink.right() + ink.height() * 0.35, ink.bottom()), ink.height() * 0.8, 30, 6, 1), d.accent);
      break;
    case Orn::Ring: {
      // The longer side sets the radius: text 800 px wide and less tall gives 400 + 90 = 490, with
      // the thinner inner circle at 468. The diamonds sit on the outer circle, at its top and
      // bottom.
      const double r = std::max(w, ink.height()) * 0.5 + 90;
      const QPointF c = ink.center();
      s.stroke(blocks::kit::circle(c, r), d.accent, th * 1.4);
      s.stroke(blocks::kit::circle(c, r - 22), d.accent, th * 0.6);
      for (double dy : {-r, r}) s.fill(blocks::kit::diamond(QPointF(c.x(), c.y() + dy), 16), d.accent);
      break;
    }
  }
  return s.image(24);
}

// Stems must differ even where phrases match, as with the two "Save the date" designs, or the
// later file would take the earlier one's name. The stem of the first entry is also named in
// sample_spread(), so renaming it here alone would cost the sample spread its title.
std::vector<Design> designs() {
  const Face SC = Face::Script, SE = Face::Serif, IT = Face::Italic, SA = Face::Sans;
  return {
      {"Trăm_năm_hạnh_phúc", {{"Trăm năm hạnh phúc", SC, 230}}, CHAR, Orn::Flourish},
      {"Bách_niên_giai_lão", {{"BÁCH NIÊN GIAI LÃO", SE, 150, 18}}, BURG, Orn::Rules},
      {"Ngày_chung_đôi", {{"Ngày chung đôi", SC, 240}}, ROSE, Orn::Hearts, ROSE},
      {"Mãi_bên_nhau", {{"Mãi bên nhau", SC, 250}}, CHAR, Orn::Sprigs, EUCA},
      {"Lễ_thành_hôn", {{"LỄ THÀNH HÔN", SE, 170, 22}}, GOLD, Orn::Rules},
      {"Lễ_vu_quy", {{"LỄ VU QUY", SE, 180, 24}}, BURG, Orn::Rules, GOLD},
      {"Lễ_tân_hôn", {{"LỄ TÂN HÔN", SE, 180, 24}}, NAVY, Orn::Rules, GOLD},
      {"Song_hỷ", {{"Song Hỷ", SC, 260}}, BURG, Orn::Ring, GOLD},
      {"Hạnh_phúc", {{"Hạnh phúc", SC, 280}}, EUCA, Orn::Swash, GOLD},
      {"Yêu_thương_trọn_đời", {{"Yêu thương trọn đời", SC, 220}}, BURG, Orn::Hearts, ROSE},
      {"Kỷ_niệm_ngày_cưới", {{"Kỷ niệm ngày cưới", IT, 190}}, CHAR, Orn::Diamonds},
      {"Cảm_ơn_vì_đã_đến", {{"Cảm ơn vì đã đến", SC, 220}, {"CHUNG VUI CÙNG GIA ĐÌNH CHÚNG TÔI", SA, 64, 10}},
       NAVY, Orn::Flourish},
      {"Our_wedding_day", {{"Our wedding day", SC, 240}}, CHAR, Orn::Flourish},
      {"Save_the_date", {{"Save the date", SC, 250}}, BURG, Orn::Swash, GOLD},
      {"Save_the_date_chữ_in", {{"SAVE THE DATE", SE, 150, 26}, {"hãy dành ngày này cho chúng mình", IT, 90}}, NAVY,
       Orn::Rules},
      {"Just_married", {{"Just married", SC, 260}}, NAVY, Orn::Swash, GOLD},
      {"Thank_you", {{"Thank you", SC, 270}}, CHAR, Orn::Sprigs, EUCA},
      {"Forever_&_always", {{"Forever & always", SC, 230}}, ROSE, Orn::Flourish, GOLD},
      {"Chúng_mình_cưới_rồi", {{"Chúng mình cưới rồi", SC, 220}}, BURG, Orn::Hearts, GOLD},
      {"Tiệc_cưới", {{"TIỆC CƯỚI", SE, 190, 26}, {"trân trọng kính mời", IT, 96}}, GOLD, Orn::Diamonds},
      {"Welcome_to_our_wedding", {{"Welcome", SC, 260}, {"TO OUR WEDDING", SA, 80, 16}}, CHAR, Orn::Flourish},
      {"Tình_yêu", {{"Tình yêu", SC, 280}}, ROSE, Orn::Hearts, ROSE},
      {"Chữ_lồng_M_L", {{"M&L", SC, 300}}, GOLD, Orn::Ring},
      {"Chữ_lồng_H_N", {{"H & N", IT, 240}}, NAVY, Orn::Ring, GOLD},
      {"Gia_đình_nhỏ", {{"Gia đình nhỏ", SC, 240}, {"HẠNH PHÚC TO", SA, 76, 16}}, EUCA, Orn::Sprigs, EUCA},
  };
}

}  // namespace

QStringList write_text_art(const QString& dir) {
  QStringList names;
  for (const Design& d : designs()) {
    const QString name = "chu_" + d.stem + ".png";
    // Each design is lettered and saved before the next begins, so a throw from check_letters()
    // leaves the files of the earlier designs in the folder.
    write_png(letter(d), dir + "/" + name);
    names << name;
    std::printf("  %s\n", qPrintable(name));
  }
  return names;
}

}  // namespace pack
