#pragma once
// Layers of this adapter, registered with OpenCV's layer factory. Internal
// to onnxfit: fit writes them when asked, read_net registers them.
//
// BLAS_GEMM runs a product with constant weights through OpenBLAS's sgemm:
// y (rows, N) = x (rows, K) W^T + b, with W (N, K) and b (N) its blobs. With
// the attribute activation = "gelu" (and a float `divisor`) each output
// value v becomes v (1 + erf(v / divisor)): GELU's Erf form without its
// factor 1/2, which stays in the graph or in the next product.
//
// With the attribute shared = a key, W and b are not inputs of the node but
// weights held outside the model's bytes (see hold_weights).
//
// BLAS_MATMUL is a MatMul of two activations of equal leading axes, A
// (L..., M, K) B (L..., K, N), on sgemm.
//
// NORM_ROWS normalises each row of its input over the last axis:
// (x - mean) / sqrt(variance + epsilon), with the float attribute
// `epsilon`; the shape stays. SOFTMAX_ROWS is a softmax over the last axis.
#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace onnxfit::detail {

class Graph;

inline constexpr const char* BLAS_GEMM = "OrvanBlasGemm";
inline constexpr const char* BLAS_MATMUL = "OrvanBlasMatMul";
inline constexpr const char* NORM_ROWS = "OrvanNormRows";
inline constexpr const char* SOFTMAX_ROWS = "OrvanSoftmaxRows";

// Registers the layers (once per process).
void register_layers();

// Weights held for BLAS_GEMM nodes while the object lives; networks already
// made keep the ones they use.
struct HeldWeights {
  std::vector<std::string> keys;
  HeldWeights() = default;
  HeldWeights(const HeldWeights&) = delete;
  HeldWeights& operator=(const HeldWeights&) = delete;
  ~HeldWeights();
};

// Moves the constant W and b of every BLAS_GEMM node of the graph into held
// weights, the node naming them by the attribute `shared`.
std::shared_ptr<HeldWeights> hold_weights(Graph& gr);

// The held (W, b) of a key; nullopt when no live HeldWeights holds it.
std::optional<std::pair<cv::Mat, cv::Mat>> held_weights(const std::string& key);

}  // namespace onnxfit::detail
