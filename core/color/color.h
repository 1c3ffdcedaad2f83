#pragma once
// The colour engine: a reference photo's colour carried over, nine
// adjustments, built-in and user presets, and the person cut out of a photo.
// Every function may be called from several threads at once.
#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace color {

// Mean and standard deviation of CIE Lab L, a, b (D65, L 0..100) over the
// visible pixels of a photo.
struct LabStats {
  std::array<double, 3> mean{};
  std::array<double, 3> std{};
  bool operator==(const LabStats&) const = default;
};

// The nine settings, in slider order.
inline constexpr std::array<std::string_view, 9> KEYS = {
    "ref_strength", "exposure", "contrast", "highlights", "shadows",
    "saturation",   "temperature", "tint",  "vignette"};

// One colour adjustment. ref_strength and vignette run from 0 to 1, the
// others from -1 to 1; 0 is neutral for all of them. apply() clamps values
// outside these ranges.
struct Adjust {
  double ref_strength = 0.0;  // how far the photo moves to ref_stats
  double exposure = 0.0;      // ±2 stops
  double contrast = 0.0;
  double highlights = 0.0;
  double shadows = 0.0;
  double saturation = 0.0;    // -1 is grey
  double temperature = 0.0;   // + warmer
  double tint = 0.0;          // + magenta, - green
  double vignette = 0.0;      // darkens the corners
  std::optional<LabStats> ref_stats;

  Adjust() = default;
  // A neutral record holding these reference statistics.
  explicit Adjust(std::optional<LabStats> stats) : ref_stats(std::move(stats)) {}

  // The setting named by a KEYS entry; throws std::out_of_range otherwise.
  double get(std::string_view key) const;
  void set(std::string_view key, double value);

  // True when applying the record changes nothing: all nine settings are 0,
  // or only ref_strength is set and there are no statistics.
  bool is_identity() const;

  bool operator==(const Adjust&) const = default;
};

// Statistics of an RGB888 or RGBA8888 image (other formats are converted),
// taken from a copy reduced to at most 600 pixels on its longest side.
// Pixels count by their alpha; an image without a visible pixel counts every
// pixel. Throws std::invalid_argument for a null image.
LabStats lab_stats(const QImage& image);

// A new image of the same size and format (RGB888, or RGBA8888 with its alpha
// kept; other formats come back as one of these two) with the adjustment
// applied. The input is left unchanged.
QImage apply(const QImage& image, const Adjust& adj);

// ---- presets ----
using NamedAdjusts = std::vector<std::pair<QString, Adjust>>;

// The built-in looks, in display order (no reference statistics).
const NamedAdjusts& BUILTIN();
// The built-in look of that name, or nullptr.
const Adjust* find_builtin(const QString& name);

// The user's presets, kept in USER_DIR/preset_mau.json as one JSON object,
// name -> record, in saving order. A name is only a key in that file.
// Names in file order; a missing or broken file lists nothing.
QStringList list_presets();
// The record saved under the name; throws UserError when there is none.
Adjust load_preset(const QString& name);
// Stores the record (statistics included) under the name: a new name goes
// last, an existing one is replaced in place. The whole file is written
// atomically; a broken file is first renamed aside (".hong"). An empty name
// throws UserError, as does a failed write.
void save_preset(const QString& name, const Adjust& adj);

// ---- background removal ----
inline constexpr const char* MATTING_MODEL = "modnet_photographic_portrait_matting.onnx";

// Whether the matting model file is in the models folder (looked at on every
// call).
bool matting_available();
// The hint shown while the model is missing, naming the file and the folder.
QString matting_missing_text();
// What the latest load of the model file, as it is now (same path, size and
// time), gave on any thread: "" when it loaded, else why not (the loader's
// reason, one line). Nothing when the file is missing or that file was not
// loaded yet.
std::optional<QString> matting_failure();
// Loads the model file on the calling thread as a cut-out would, so that
// matting_failure() knows the answer; never throws. The network stays with
// the thread for its later cut-outs.
void load_matting_model();
// Loads the model file at `path` as a cut-out does and cuts out one small
// picture with it; throws UserError (a Vietnamese sentence naming the file,
// OpenCV's own words in its detail) when it does not load or run.
void check_matting_model(const QString& path);

// No background (transparent), a colour "#rrggbb", or an image.
using Background = std::variant<std::monostate, QString, QImage>;

// The person cut out of an RGB888 or RGBA8888 image. The matte is the model's
// alpha times the image's own alpha, softened by a Gaussian of sigma
// feather × shorter side / 1000 (feather 0..10). Without a background the
// result is RGBA8888 with the original colours under the matte; a colour, or
// an image cover-fitted to the photo (centred), gives RGB888. Inputs are
// left unchanged.
// Throws UserError: matting_missing_text() without the model file; a text
// naming the file when it does not load or gives other shapes; a text naming
// the colour when it is not "#rrggbb".
QImage remove_background(const QImage& image, const Background& bg, double feather);

}  // namespace color
