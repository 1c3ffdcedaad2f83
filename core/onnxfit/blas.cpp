// y = x W^T + b on OpenBLAS's sgemm, about 1.5 times OpenCV 4.6's
// InnerProduct at a ViT's sizes.
#include "onnxfit/blas.h"

#include <cblas.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

#include <cstring>
#include <mutex>

namespace onnxfit::detail {

namespace {

class BlasGemm : public cv::dnn::Layer {
 public:
  explicit BlasGemm(const cv::dnn::LayerParams& p) : Layer(p) {
    CV_Assert(blobs.size() == 2);
    const cv::Mat& w = blobs[0];
    const cv::Mat& b = blobs[1];
    CV_Assert(w.type() == CV_32F && w.dims == 2 && w.isContinuous() && w.rows > 0 && w.cols > 0);
    CV_Assert(b.type() == CV_32F && b.isContinuous() && b.total() == std::size_t(w.rows));
    n_ = w.rows;
    k_ = w.cols;
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& p) { return cv::makePtr<BlasGemm>(p); }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 2 && inputs[0][0] > 0 && inputs[0][1] == k_);
    outputs.assign(1, cv::dnn::MatShape{inputs[0][0], n_});
    return false;
  }

  void forward(cv::InputArrayOfArrays in_arr, cv::OutputArrayOfArrays out_arr, cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> in, out;
    in_arr.getMatVector(in);
    out_arr.getMatVector(out);
    CV_Assert(in.size() == 1 && out.size() == 1);
    const cv::Mat& x = in[0];
    cv::Mat& y = out[0];
    CV_Assert(x.type() == CV_32F && x.isContinuous() && x.dims == 2 && x.size[1] == k_);
    CV_Assert(y.type() == CV_32F && y.isContinuous() && y.dims == 2 && y.size[0] == x.size[0] && y.size[1] == n_);
    const int rows = x.size[0];
    const float* xp = x.ptr<float>();
    const float* wp = blobs[0].ptr<float>();
    const float* bias = blobs[1].ptr<float>();
    float* yp = y.ptr<float>();

    // Tiles of the output on OpenCV's threads, one single-threaded sgemm
    // each: OpenBLAS's own threads would spin against OpenCV's between
    // layers. The grid keeps tiles about as tall as wide.
    openblas_set_num_threads(1);
    const int tiles = std::max(1, cv::getNumThreads());
    int mt = 1, nt = tiles;
    for (int a = 1; a <= tiles; ++a)
      if (tiles % a == 0 && 2.0 * rows / a >= double(n_) / (tiles / a)) mt = a, nt = tiles / a;
    cv::parallel_for_(cv::Range(0, mt * nt), [&](const cv::Range& r) {
      for (int t = r.start; t < r.end; ++t) {
        const int i = t / nt, j = t % nt;
        const int m0 = int(std::int64_t(rows) * i / mt), m1 = int(std::int64_t(rows) * (i + 1) / mt);
        const int n0 = n_ * j / nt, n1 = n_ * (j + 1) / nt;
        if (m1 <= m0 || n1 <= n0) continue;
        float* yt = yp + std::size_t(m0) * n_ + n0;
        for (int m = m0; m < m1; ++m) std::memcpy(yt + std::size_t(m - m0) * n_, bias + n0, std::size_t(n1 - n0) * sizeof(float));
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m1 - m0, n1 - n0, k_, 1.0f, xp + std::size_t(m0) * k_, k_,
                    wp + std::size_t(n0) * k_, k_, 1.0f, yt, n_);
      }
    }, mt * nt);
  }

 private:
  int n_ = 0, k_ = 0;
};

}  // namespace

void register_blas_gemm() {
  static std::once_flag once;
  std::call_once(once, [] { cv::dnn::LayerFactory::registerLayer(BLAS_GEMM, BlasGemm::create); });
}

}  // namespace onnxfit::detail
