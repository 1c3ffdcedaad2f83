/*
 * Keeps the slideshow's fixed choices and crosses two of them into ready-made presets. The table
 * accessors pair a code with its Vietnamese label; their tables are built on the first call and
 * handed out by reference afterwards. presets() joins every entry of LOOKS() with every row of
 * RHYTHMS, so 10 looks and 10 rows give 100 objects, built afresh on each call. The codes in
 * RHYTHMS have to match the strings that _blend and _text_layer compare, since both treat an
 * unknown code as their default.
 */
#include "slideshow/slideshow.h"

namespace slideshow {
namespace {

struct Rhythm {
  const char* name;
  double per_photo;
  const char* transition;
  bool ken_burns;
  const char* fit;
  const char* title_style;
  const char* title_color;
};

const Rhythm RHYTHMS[] = {
    {"Nhẹ nhàng", 3.0, "fade", true, "blur", "script", "#ffffff"},
    {"Nhịp nhanh", 1.2, "flash", false, "cover", "classic", "#ffffff"},
    {"Điện ảnh", 3.5, "fade", true, "cover", "minimal", "#ffffff"},
    {"Trượt trend", 1.6, "slide", true, "cover", "box", "#ffffff"},
    {"Phóng to", 2.0, "zoom", true, "cover", "classic", "#fff2cc"},
    {"Kỷ niệm", 2.8, "mix", true, "blur", "script", "#ffe6c7"},
    {"Beat cưới", 1.0, "flash", false, "cover", "box", "#ffffff"},
    {"Lãng mạn", 3.2, "fade", true, "blur", "script", "#ffd9e2"},
    {"Hiện đại", 1.8, "slide", false, "cover", "minimal", "#ffffff"},
    {"Kể chuyện", 2.5, "mix", true, "blur", "classic", "#ffffff"},
};

}  // namespace

const Table& TRANSITIONS() {
  static const Table t = {{"fade", "Mờ chồng"},
                          {"slide", "Trượt ngang"},
                          {"zoom", "Phóng to"},
                          {"flash", "Loé sáng"},
                          {"mix", "Ngẫu nhiên"}};
  return t;
}

const Table& LOOKS() {
  static const Table t = {{"none", "Gốc"},         {"warm", "Ấm áp"},       {"cool", "Mát lạnh"},
                          {"bw", "Đen trắng"},     {"vintage", "Vintage"},  {"fade", "Phim nhạt"},
                          {"pink", "Hồng ngọt"},   {"contrast", "Tương phản"}, {"gold", "Nắng vàng"},
                          {"teal", "Teal & cam"}};
  return t;
}

const Table& TITLE_STYLES() {
  static const Table t = {
      {"classic", "Chữ in đậm"}, {"script", "Thư pháp"}, {"minimal", "Tối giản"}, {"box", "Khung nhãn"}};
  return t;
}

std::vector<jsonio::Json> presets() {
  std::vector<jsonio::Json> out;
  for (const auto& [look, label] : LOOKS())
    for (const Rhythm& r : RHYTHMS) {
      jsonio::Json p = jsonio::Json::object();
      // The id comes from the position, padded to three digits: with 10 presets already in the
      // list the next is TK011, the second look with the first row. An eleventh row in RHYTHMS
      // would move that preset to TK012, so inserting rows renumbers later ids.
      p["id"] = QStringLiteral("TK%1").arg(out.size() + 1, 3, 10, QLatin1Char('0')).toStdString();
      p["name"] = (QString::fromUtf8(r.name) + QStringLiteral(" · ") + label).toStdString();
      p["look"] = look.toStdString();
      p["per_photo"] = r.per_photo;
      p["transition"] = r.transition;
      p["ken_burns"] = r.ken_burns;
      p["fit"] = r.fit;
      p["title_style"] = r.title_style;
      p["title_color"] = r.title_color;
      out.push_back(std::move(p));
    }
  return out;
}

}  // namespace slideshow
