#pragma once
// The template file and its record; used inside the template store only.
//
// File (UTF-8 JSON object):
//   "format": "orvan-template", "version": 1,
//   "id":     text, generated, never derived from the name,
//   "name":   display name (data only),
//   "genre":  a GENRES key,
//   "aspect": width / height of the designed area (0.2 .. 6),
//   "bg":     "#rrggbb" ground,
//   "feather", "radius": frame style 0..1 (optional),
//   "frames": [{"x","y","w","h"[, "mask"]}] 1..16 boxes in fractions of the
//             designed area, gaps and margins already in the boxes,
//   "layers": [{"x","y","w","h", "color": "#rrggbb" | "src": image,
//               "opacity"}] decorations under the frames; a relative "src"
//             lies beside the file,
//   "texts":  [text item fields ("text", "x", "y", "size", "color", "font",
//             "bold", "shadow", "align", "opacity", "wrap", "png", "png_w")
//             plus "role": "couple" | "date" | "studio" | "" ],
//             "font" is a font file, or font names to try in order
//             separated by "|", looked up when applied.
#include "project/project.h"
#include "support/jsonio.h"

#include <QString>

#include <optional>
#include <vector>

namespace templates::detail {

inline constexpr const char* FORMAT = "orvan-template";
inline constexpr int VERSION = 1;
inline constexpr const char* USER_PREFIX = "user:";
inline constexpr const char* USER_GENRE = "cua_toi";
// The studio line's text while no studio name is set.
inline constexpr const char* STUDIO_SAMPLE = "TÊN STUDIO";

struct Box {
  double x = 0, y = 0, w = 1, h = 1;
  QString mask;
};

struct Text {
  project::TextItem item;  // fields as designed; id unused
  QString role;            // "couple", "date", "studio" or empty
};

struct Template {
  QString id, name, genre;
  double aspect = 1.0;
  QString bg = "#ffffff";
  QString bg_photo;
  double feather = 0.0, radius = 0.0;
  std::vector<Box> frames;
  std::vector<jsonio::Json> layers;
  std::vector<Text> texts;
  QString file;         // where it was read from
  long long order = 0;  // user templates: time of saving (ms)
  bool user() const { return id.startsWith(USER_PREFIX); }
};

// The checked record of a file's JSON; nothing, with `why` set, when the file
// is not a valid template. Relative layer images are resolved against the
// file's folder.
std::optional<Template> from_json(const jsonio::Json& j, const QString& file, QString* why = nullptr);
// The file form of a template (relative paths are not made).
jsonio::Json to_json(const Template& t);
// Reads and checks one file; a bad file is named once in the log.
std::optional<Template> read_file(const QString& file);

}  // namespace templates::detail
