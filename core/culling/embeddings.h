#pragma once
// Image embeddings: a small unit vector per photo, so that two shots of the
// same moment have a dot product close to 1. The ONNX model is made runnable
// by onnxfit (quantised weights dequantised, LayerNormalization written out)
// and runs through OpenCV's DNN module. Each thread that embeds runs a network
// of its own, and cores that nothing else keeps busy take parts of its layers
// (onnxfit::OwnThread), so a scan's workers and the networks spend the cores
// once; the networks share one copy of the model's weights. The projection
// to 32 values comes from an NPZ archive beside the model.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace culling {

// File names in the models folder.
inline constexpr const char* EMB_MODEL = "dinov2_small_uint8.onnx";
inline constexpr const char* EMB_PCA = "pca_dinov2_32.npz";
// Length of every embedding.
inline constexpr int EMB_DIM = 32;
// Most networks an embedder makes: one per thread that embeds at once. A
// network for one photo holds some MB of its own besides the shared weights.
int default_networks();

// One array of an NPY file: its shape and its values in C order (float32
// and float64 data both held exactly).
struct NpyArray {
  std::vector<std::size_t> shape;
  std::vector<double> values;
};

// Largest NPY header, and most bytes the arrays read from one NPZ archive
// may hold once unpacked.
inline constexpr std::size_t NPY_MAX_HEADER = 65536;
inline constexpr std::uint64_t NPZ_MAX_BYTES = std::uint64_t(64) << 20;

// Parses an NPY file. Only plain little-endian float arrays ("<f4", "<f8")
// in C order are accepted, and the data must fill the shape exactly (a
// shape whose product overflows never does); anything else (objects,
// pickles, big-endian, Fortran order, short data) throws std::runtime_error
// with a Vietnamese phrase.
NpyArray read_npy(const QByteArray& bytes);
// Reads the arrays named `keys` of an NPZ archive (a ZIP of NPY files, stored
// or deflated; every array when `keys` is empty), keyed by member name without
// ".npy", in archive order. Other members are never unpacked. Throws
// UserError (a Vietnamese sentence naming the file) when the archive is not a
// regular file or cannot be read, when one of those arrays cannot be read or
// is named twice, or when they would take more than NPZ_MAX_BYTES.
std::vector<std::pair<QString, NpyArray>> read_npz(const QString& path, const QStringList& keys = {});

// The embedding model of one models folder. The model is loaded on first use
// and the outcome is final for the object's life: a missing file, or a model
// or archive that cannot be loaded, leaves embeddings unavailable without
// trying again (the first failed load throws its reason once).
class Embedder {
 public:
  explicit Embedder(QString models_dir, int networks = default_networks());
  // Calls that wait for a network fail; the ones running finish first.
  ~Embedder();
  Embedder(const Embedder&) = delete;
  Embedder& operator=(const Embedder&) = delete;

  // 32 values rounded to 4 decimals, of unit length up to that rounding; empty
  // when embeddings are unavailable. The image (RGB or RGBA, any size) is
  // squashed to the model's 224 x 224 input. Safe to call from many threads:
  // each call runs a network on the calling thread, a free one or a new one
  // while fewer than `networks` exist, else it waits for one to be free. An
  // input that fails fails only its own call. Throws UserError (a Vietnamese
  // sentence) when the embedding fails.
  std::vector<double> embed(const QImage& im);
  // Whether embeddings can be computed (loads the model when not yet tried).
  bool available();
  // Why the model could not be loaded (a Vietnamese sentence); empty when it
  // loaded, was not tried, or the file is missing.
  QString failure();
  // Networks made so far, and calls waiting for a free one (for the
  // benchmark and tests).
  int networks();
  int waiting();

  struct Model;

 private:
  enum class State { NotTried, Unavailable, Ready };
  std::shared_ptr<Model> model(std::unique_lock<std::mutex>& lk);
  std::vector<float> class_token(Model& m, const QImage& im);

  QString dir_;
  const int most_;
  // The one lock: the model's state, its networks and the calls inside.
  std::mutex lock_;
  std::condition_variable changed_;
  State state_ = State::NotTried;
  std::shared_ptr<Model> model_;
  QString error_;
  int waiting_ = 0;
  int inside_ = 0;  // calls of embed not yet returned
  bool stopping_ = false;
};

// The process-wide embedder over the models folder that holds EMB_MODEL
// (paths::model_file), created on first use and never destroyed, so that a
// scan still running at exit goes on with it.
Embedder& _embedder();
// embed() of the process-wide embedder.
std::vector<double> embed(const QImage& im);
// Whether the process-wide embedder can compute embeddings. Loads the model
// when it was not tried yet, so call it only when an embedding is wanted.
bool embeddings_available();

}  // namespace culling
