#pragma once
// Model adapter between ONNX files and OpenCV 4.6's DNN module. A model is
// read with the ONNX library and rewritten into operators OpenCV runs:
//   - dynamic quantisation chains (DynamicQuantizeLinear -> MatMulInteger /
//     ConvInteger -> Cast -> Mul) become a float MatMul / Conv whose weights
//     are dequantised;
//   - DequantizeLinear over constant weights folds into float constants, and
//     QuantizeLinear -> DequantizeLinear pairs on activations are dropped;
//   - LayerNormalization is written out as ReduceMean, Sub, Mul, Sqrt, Div;
//   - sub-graphs over constants and over static input sizes (Shape, Gather,
//     Concat, ...) fold to constants;
//   - forms OpenCV 4.6 imports but computes wrongly (a per-feature Mul / Div
//     on a 3-D tensor, a scalar scale behind a MatMul of two activations) are
//     rewritten into equivalent ones it computes right;
//   - forms OpenCV 4.6 runs slowly or on one thread are written in ones it
//     runs fast on all its threads: a MatMul with constant weights becomes a
//     Gemm with its bias, the per-feature scale after it and the per-feature
//     scale and shift ahead of it (a LayerNormalization's) folded in; a
//     MatMul of two activations becomes a grouped 1 x 1 convolution; a
//     softmax and a column broadcast against rows are written out with the
//     column spread by a product with a row of ones (on request, such a
//     Gemm runs on OpenBLAS instead, see Options);
//   - broadcasts OpenCV runs only with a batch of one (a constant repeated
//     over the batch) are written so that a model fitted for several inputs
//     runs them all in one pass.
// A model that needs none of this passes through byte for byte. What cannot
// be rewritten fails with a UserError whose text is a finished Vietnamese
// sentence naming the file and the reason.
#include <QString>

#include <opencv2/dnn.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace onnxfit {

// Fixed sizes of graph inputs, by name: symbolic sizes are replaced, so
// shape arithmetic over them folds.
using InputShapes = std::vector<std::pair<std::string, std::vector<std::int64_t>>>;

struct Fitted {
  std::string bytes;                 // the model OpenCV reads
  bool rewritten = false;            // false: the file's own bytes
  std::vector<std::string> changes;  // what was rewritten, e.g. "MatMulInteger -> MatMul x 48"
  std::vector<std::string> inputs;   // graph inputs that are not constants, in order
  // Their sizes as the file declares them, -1 where a size is symbolic or
  // unknown (before `fit` fixes them).
  std::vector<std::vector<std::int64_t>> input_dims;
  std::vector<std::string> outputs;  // graph outputs, in order
  // The products' weights with Options::shared_weights, which read_net needs
  // alive; a network keeps the weights it uses after it is read.
  std::shared_ptr<const void> weights;
};

struct Options {
  // Products with constant weights (the Gemms above) run as a layer of this
  // adapter, tiles of OpenBLAS's sgemm on OpenCV's threads, rather than as
  // OpenCV's InnerProduct: faster on large products such as a ViT's. So do
  // MatMuls of two activations, rather than as grouped convolutions.
  bool blas_products = false;
  // A LayerNorm's normalisation (written out or decomposed from
  // LayerNormalization) and a softmax over the last axis each run as one
  // layer of this adapter over the rows, on OpenCV's threads; with
  // blas_products, GELU's Erf form behind a product runs inside it.
  bool fused_layers = false;
  // With blas_products, the products' weights are held once outside the
  // fitted bytes (Fitted::weights): every network read_net makes of them
  // while it is alive shares that copy.
  bool shared_weights = false;
};

// Rewrites `bytes` (an ONNX model) for OpenCV. `label` names the model in
// failure texts (usually its file name). Throws UserError.
Fitted fit(const std::string& bytes, const QString& label, const InputShapes& inputs = {}, const Options& options = {});

// The network of fitted bytes, read from memory.
// Throws UserError when OpenCV cannot import it.
cv::dnn::Net read_net(const Fitted& model, const QString& label);

// Reads the file at `path`, fits it and imports it. Throws UserError.
cv::dnn::Net read_net(const QString& path, const InputShapes& inputs = {});

// While one lives on a thread, the adapter's layers that the thread runs
// leave OpenCV's threads alone: each cuts its work in a few parts on TBB's
// threads, which idle cores take and the calling thread does itself when
// none is idle. For networks that several busy threads run at once, one
// each. The values differ only by float rounding.
class OwnThread {
 public:
  OwnThread();
  ~OwnThread();
  OwnThread(const OwnThread&) = delete;
  OwnThread& operator=(const OwnThread&) = delete;
};

// Largest model file read_file takes: what protobuf reads at most.
inline constexpr qint64 MAX_MODEL_BYTES = qint64(2) << 30;

// Reads a model file whole; throws UserError when it cannot be read (also
// for what is not a regular file, or is larger than MAX_MODEL_BYTES).
std::string read_file(const QString& path);

}  // namespace onnxfit
