// The record's defaults, the fixed tables and the presets.
#include "standee/standee.h"

#include "couple/couple.h"

namespace standee {

// The list is built on first use and lives until the program ends, so the returned reference stays
// valid. The tables below work the same way.
const QStringList& DEFAULT_LYRICS() {
  static const QStringList lines = {
      QStringLiteral("you walked in with the morning light"),
      QStringLiteral("and I forgot the words I came to say"),
      QStringLiteral("every road I took was leading here"),
      QStringLiteral("to your hand in mine, to this one day"),
      QStringLiteral("we will dance slow when the music fades"),
      QStringLiteral("keep the small things, keep the rain"),
      QStringLiteral("through the years and all the changes"),
      QStringLiteral("I would choose you all over again"),
  };
  return lines;
}

QString StandeeSpec::default_subtitle() {
  // front() requires at least one sample couple.
  const auto& [bride, groom] = couple::SAMPLE_COUPLES().front();
  return bride + QStringLiteral(" & ") + groom;
}

// The ids must match the strings compared in draw in render.cpp, where an id without a branch is
// drawn as class_of. The labels also become part of the preset names.
const std::vector<std::pair<QString, QString>>& TEMPLATES() {
  static const std::vector<std::pair<QString, QString>> t = {
      {"now_playing", QStringLiteral("Now Playing (trình phát nhạc)")},
      {"welcome", QStringLiteral("Welcome – Chào mừng tiệc cưới")},
      {"polaroid", QStringLiteral("Polaroid kỷ niệm")},
      {"class_of", QStringLiteral("Kỷ yếu – Class of")},
      {"arch", QStringLiteral("Ảnh vòm cổng (arch)")},
      {"frame", QStringLiteral("Khung viền thanh lịch")},
      {"split", QStringLiteral("Ảnh trên – dải màu dưới")},
      {"names", QStringLiteral("Tối giản – tên lớn")},
  };
  return t;
}

// size_cm finds a size by its exact label, so renaming one sends records that hold the old text to
// the 60x160 fallback.
const std::vector<std::pair<QString, std::pair<double, double>>>& SIZES() {
  static const std::vector<std::pair<QString, std::pair<double, double>>> s = {
      {"60x160 cm", {60, 160}},
      {"45x120 cm", {45, 120}},
      {"60x90 cm", {60, 90}},
      {"A3 29.7x42", {29.7, 42}},
  };
  return s;
}

// The order fixes the preset numbers: each palette before the last fills eight in a row, so the
// second one starts at SD009. Inserting or moving a palette changes the design behind existing
// ids.
const std::vector<Palette>& PALETTES() {
  static const std::vector<Palette> p = {
      {QStringLiteral("Kem – nâu"), "#f4efe8", "#5a4636"},
      {QStringLiteral("Trắng – đen"), "#ffffff", "#1f1f1f"},
      {QStringLiteral("Hồng phấn"), "#f7e8e6", "#9b4f5a"},
      {QStringLiteral("Xanh rêu"), "#eef0e6", "#4f5d3a"},
      {QStringLiteral("Đỏ cưới"), "#fbf3ee", "#a3202a"},
      {QStringLiteral("Xanh navy"), "#f2f4f8", "#1f3352"},
      {QStringLiteral("Vàng đồng"), "#faf6ee", "#9a7440"},
      {QStringLiteral("Be cát"), "#ece3d6", "#6b5640"},
      {QStringLiteral("Đen sang"), "#151515", "#d9c08a"},
      {QStringLiteral("Xanh Orvan"), "#f1f7f3", "#17874a"},
      {QStringLiteral("Tím lavender"), "#f3f0f8", "#5e4b7d"},
      {QStringLiteral("Xám tro"), "#eeeeec", "#3d3f44"},
      {QStringLiteral("Cam đất"), "#f8eee6", "#a1532e"},
  };
  return p;
}

// These are catalogue names, that is, file names without suffix. Where no such file is installed,
// the alias table in fontcatalog.cpp can answer with another face.
const QStringList& SERIF() {
  static const QStringList n = {"georgia", "times", "UTM Times", "VTIMESN"};
  return n;
}
const QStringList& SERIF_B() {
  static const QStringList n = {"georgiab", "timesbd", "UTMTimesBold"};
  return n;
}
const QStringList& SCRIPT() {
  static const QStringList n = {"UTM Scriptina KT", "SVN-Aaron Script", "UTM Silk Script", "BucklaneScript",
                                "segoesc"};
  return n;
}
const QStringList& SANS() {
  static const QStringList n = {"segoeui", "arial"};
  return n;
}
const QStringList& SANS_B() {
  static const QStringList n = {"segoeuib", "arialbd"};
  return n;
}

namespace {

// Template ids in preset order, the name-font styles, the preset titles.
const char* const LAYOUT_ORDER[] = {"welcome", "arch", "frame", "split", "names", "polaroid", "now_playing", "class_of"};
// The array length is repeated as the modulus in presets, so a new style needs both changed.
const char* const FONTS[] = {"serif", "script", "sans"};
constexpr int PRESET_COUNT = 100;

QString title_of(const QString& id) {
  if (id == "class_of") return QStringLiteral("CLASS OF 2026");
  if (id == "now_playing") return QStringLiteral("OUR SONG");
  if (id == "frame") return QStringLiteral("THE WEDDING OF");
  return QStringLiteral("WEDDING DAY");
}

QString label_of(const QString& id) {
  for (const auto& [key, label] : TEMPLATES())
    if (key == id) return label;
  // An id missing from TEMPLATES serves as its own label, so a preset still gets a name.
  return id;
}

}  // namespace

std::vector<jsonio::Json> presets() {
  std::vector<jsonio::Json> out;
  const auto& palettes = PALETTES();
  for (size_t pi = 0; pi < palettes.size(); ++pi) {
    for (size_t li = 0; li < std::size(LAYOUT_ORDER); ++li) {
      // Thirteen palettes times eight layouts would give 104. Twelve palettes fill 96 places and
      // the last adds welcome, arch, frame and split before this stops the list at SD100.
      if (out.size() >= PRESET_COUNT) return out;
      const QString id = LAYOUT_ORDER[li];
      const Palette& p = palettes[pi];
      jsonio::Json rec = jsonio::Json::object();
      // The size is read before the record is added, so numbering starts at 1, padded to three
      // digits: the seventh record is SD007.
      rec["id"] = QStringLiteral("SD%1").arg(out.size() + 1, 3, 10, QChar('0')).toStdString();
      rec["name"] = (label_of(id) + QStringLiteral(" · ") + p.name).toStdString();
      rec["template"] = id.toStdString();
      rec["bg"] = p.bg.toStdString();
      rec["accent"] = p.accent.toStdString();
      // Adding the palette index shifts the cycle, so a layout changes style from one palette to
      // the next: welcome is serif in the first, script in the second and sans in the third.
      rec["font"] = FONTS[(pi + li) % 3];
      rec["title"] = title_of(id).toStdString();
      out.push_back(std::move(rec));
    }
  }
  return out;
}

}  // namespace standee
