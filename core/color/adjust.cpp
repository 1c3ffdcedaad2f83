// The adjustment record's key table and the built-in looks.
#include "color/color.h"

#include <stdexcept>
#include <string>

namespace color {
namespace {

using Member = double Adjust::*;

// One row per KEYS entry, in the same order.
constexpr std::array<std::pair<std::string_view, Member>, 9> FIELDS = {{
    {"ref_strength", &Adjust::ref_strength},
    {"exposure", &Adjust::exposure},
    {"contrast", &Adjust::contrast},
    {"highlights", &Adjust::highlights},
    {"shadows", &Adjust::shadows},
    {"saturation", &Adjust::saturation},
    {"temperature", &Adjust::temperature},
    {"tint", &Adjust::tint},
    {"vignette", &Adjust::vignette},
}};

// Stops the build when a row's name differs from KEYS at the same index. A KEYS longer than FIELDS
// fails too, because a constant expression may not index past the end.
static_assert([] {
  for (size_t i = 0; i < KEYS.size(); ++i)
    if (FIELDS[i].first != KEYS[i]) return false;
  return true;
}());

// Searches the rows in order. get, set and look all come through here, so a misspelt key throws
// instead of reading or writing the wrong setting.
Member member(std::string_view key) {
  for (const auto& [name, m] : FIELDS)
    if (name == key) return m;
  throw std::out_of_range("color::Adjust has no setting \"" + std::string(key) + "\"");
}

// A look: the settings named, the rest 0.
Adjust look(std::initializer_list<std::pair<std::string_view, double>> values) {
  Adjust a;
  for (const auto& [key, v] : values) a.set(key, v);
  return a;
}

}  // namespace

double Adjust::get(std::string_view key) const { return this->*member(key); }

void Adjust::set(std::string_view key, double value) { this->*member(key) = value; }

bool Adjust::is_identity() const {
  for (const auto& [name, m] : FIELDS)
    if (m != &Adjust::ref_strength && this->*m != 0.0) return false;
  return ref_strength == 0.0 || !ref_stats;
}

const NamedAdjusts& BUILTIN() {
  // Built once, on the first call, and kept until the program ends, so references to it stay
  // valid.
  static const NamedAdjusts looks = {
      {"Trong trẻo", look({{"exposure", 0.1}, {"contrast", 0.1}, {"highlights", -0.15},
                           {"shadows", 0.2}, {"saturation", 0.1}, {"temperature", -0.05}})},
      {"Ấm áp", look({{"temperature", 0.35}, {"tint", 0.05}, {"saturation", 0.1}, {"shadows", 0.1}})},
      {"Đen trắng", look({{"saturation", -1.0}, {"contrast", 0.25}, {"vignette", 0.2}})},
      {"Cổ điển", look({{"contrast", -0.15}, {"saturation", -0.3}, {"temperature", 0.2},
                        {"highlights", -0.2}, {"vignette", 0.3}})},
      {"Pastel", look({{"exposure", 0.15}, {"contrast", -0.25}, {"saturation", -0.2},
                       {"shadows", 0.3}, {"tint", 0.05}})},
      {"Điện ảnh", look({{"contrast", 0.3}, {"highlights", -0.3}, {"shadows", -0.1},
                         {"saturation", -0.1}, {"temperature", -0.15}, {"vignette", 0.35}})},
      {"Nắng chiều", look({{"exposure", 0.05}, {"temperature", 0.5}, {"tint", 0.1},
                           {"highlights", -0.15}, {"vignette", 0.2}})},
      {"Xanh mát", look({{"exposure", 0.05}, {"temperature", -0.3}, {"tint", -0.05}, {"saturation", 0.05}})},
  };
  return looks;
}

const Adjust* find_builtin(const QString& name) {
  // Bound by reference so that the address returned points into the lasting list and not at a
  // copy. The comparison is exact; an unknown name gives nullptr.
  for (const auto& [n, a] : BUILTIN())
    if (n == name) return &a;
  return nullptr;
}

}  // namespace color
