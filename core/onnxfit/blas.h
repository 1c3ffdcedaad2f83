#pragma once
// The layer that runs a product with constant weights through OpenBLAS's
// sgemm: y (rows, N) = x (rows, K) W^T + b, with W (N, K) and b (N) its
// blobs. Internal to onnxfit: fit writes it when asked, read_net registers it.
namespace onnxfit::detail {

// The op type the layer is registered under.
inline constexpr const char* BLAS_GEMM = "OrvanBlasGemm";

// Registers the layer with OpenCV's layer factory (once per process).
void register_blas_gemm();

}  // namespace onnxfit::detail
