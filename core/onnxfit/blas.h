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
// BLAS_MATMUL is a MatMul of two activations of equal leading axes, A
// (L..., M, K) B (L..., K, N), on sgemm.
//
// NORM_ROWS normalises each row of its input over the last axis:
// (x - mean) / sqrt(variance + epsilon), with the float attribute
// `epsilon`; the shape stays. SOFTMAX_ROWS is a softmax over the last axis.
namespace onnxfit::detail {

inline constexpr const char* BLAS_GEMM = "OrvanBlasGemm";
inline constexpr const char* BLAS_MATMUL = "OrvanBlasMatMul";
inline constexpr const char* NORM_ROWS = "OrvanNormRows";
inline constexpr const char* SOFTMAX_ROWS = "OrvanSoftmaxRows";

// Registers the layers (once per process).
void register_layers();

}  // namespace onnxfit::detail
