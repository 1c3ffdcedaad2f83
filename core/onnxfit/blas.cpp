// The adapter's own layers (see blas.h): products on OpenBLAS's sgemm,
// about 1.5 times OpenCV 4.6's InnerProduct at a ViT's sizes, and a
// LayerNorm's normalisation and a softmax in one pass over each row.
// TBB ahead of Qt, whose "emit" TBB uses as a name.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "onnxfit/blas.h"
#include "onnxfit/onnxfit.h"

#include <cblas.h>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
// glibc's vector erff for SSE registers (libmvec).
extern "C" __m128 _ZGVbN4v_erff(__m128);
#endif

namespace onnxfit {

namespace {
thread_local int own_thread = 0;  // OwnThread scopes alive on this thread
}

OwnThread::OwnThread() { ++own_thread; }
OwnThread::~OwnThread() { --own_thread; }

}  // namespace onnxfit

namespace onnxfit::detail {

namespace {

// Parts of a layer's work under an OwnThread: enough for idle cores to help,
// few enough that each stays one large product.
constexpr int OWN_PARTS = 4;

// Runs body over [0, n) in about `threads()` pieces. On OpenCV's threads;
// under an OwnThread, in OWN_PARTS parts on TBB's, which the calling thread
// runs itself unless idle cores take them. OpenCV 4.6 runs one parallel loop
// at a time in the whole process (the others run where they were called), so
// networks of several threads cannot all use its threads.
template <typename Fn>
void spread(int n, Fn body, double stripes = -1.0) {
  if (own_thread == 0) return cv::parallel_for_(cv::Range(0, n), body, stripes);
  const int parts = std::min(n, OWN_PARTS);
  if (parts <= 1) return body(cv::Range(0, n));
  tbb::parallel_for(
      tbb::blocked_range<int>(0, parts, 1),
      [&](const tbb::blocked_range<int>& r) {
        for (int p = r.begin(); p < r.end(); ++p)
          body(cv::Range(int(std::int64_t(n) * p / parts), int(std::int64_t(n) * (p + 1) / parts)));
      },
      tbb::simple_partitioner());
}

// Threads a layer cuts its work for.
int threads() { return own_thread > 0 ? OWN_PARTS : std::max(1, cv::getNumThreads()); }

// v (1 + erf(v / d)) on n values; erf four at a time through glibc's vector
// math library (within 4 ulp of erff).
void gelu_values(float* v, int n, float d) {
  int c = 0;
#if defined(__x86_64__)
  const __m128 dv = _mm_set1_ps(d), one = _mm_set1_ps(1.0f);
  for (; c + 4 <= n; c += 4) {
    const __m128 x = _mm_loadu_ps(v + c);
    _mm_storeu_ps(v + c, _mm_mul_ps(x, _mm_add_ps(_ZGVbN4v_erff(_mm_div_ps(x, dv)), one)));
  }
#endif
  for (; c < n; ++c) v[c] *= std::erf(v[c] / d) + 1.0f;
}

// A layer's one input and one output (headers on the network's blobs).
std::pair<cv::Mat, cv::Mat> one_each(cv::InputArrayOfArrays in_arr, cv::OutputArrayOfArrays out_arr) {
  std::vector<cv::Mat> in, out;
  in_arr.getMatVector(in);
  out_arr.getMatVector(out);
  CV_Assert(in.size() == 1 && out.size() == 1);
  return {in[0], out[0]};
}

class BlasGemm : public cv::dnn::Layer {
 public:
  explicit BlasGemm(const cv::dnn::LayerParams& p) : Layer(p) {
    if (p.has("shared")) {
      CV_Assert(blobs.empty());
      const auto held = held_weights(p.get<cv::String>("shared"));
      CV_Assert(held.has_value());
      blobs = {held->first, held->second};
    }
    CV_Assert(blobs.size() == 2);
    const cv::Mat& w = blobs[0];
    const cv::Mat& b = blobs[1];
    CV_Assert(w.type() == CV_32F && w.dims == 2 && w.isContinuous() && w.rows > 0 && w.cols > 0);
    CV_Assert(b.type() == CV_32F && b.isContinuous() && b.total() == std::size_t(w.rows));
    n_ = w.rows;
    k_ = w.cols;
    if (p.has("activation")) {
      CV_Assert(p.get<cv::String>("activation") == "gelu" && p.has("divisor"));
      divisor_ = p.get<float>("divisor");
      CV_Assert(std::isfinite(divisor_) && divisor_ != 0.0f);
      gelu_ = true;
    }
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& p) { return cv::makePtr<BlasGemm>(p); }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 1 && inputs[0].size() == 2 && inputs[0][0] > 0 && inputs[0][1] == k_);
    outputs.assign(1, cv::dnn::MatShape{inputs[0][0], n_});
    return false;
  }

  void forward(cv::InputArrayOfArrays in_arr, cv::OutputArrayOfArrays out_arr, cv::OutputArrayOfArrays) override {
    auto [x, y] = one_each(in_arr, out_arr);
    CV_Assert(x.type() == CV_32F && x.isContinuous() && x.dims == 2 && x.size[1] == k_);
    CV_Assert(y.type() == CV_32F && y.isContinuous() && y.dims == 2 && y.size[0] == x.size[0] && y.size[1] == n_);
    const int rows = x.size[0];
    const float* xp = x.ptr<float>();
    const float* wp = blobs[0].ptr<float>();
    const float* bias = blobs[1].ptr<float>();
    float* yp = y.ptr<float>();

    // Tiles of the output spread as `spread` does, one single-threaded sgemm
    // each (see register_layers). The grid keeps tiles about as tall as wide.
    const int tiles = threads();
    int mt = 1, nt = tiles;
    for (int a = 1; a <= tiles; ++a)
      if (tiles % a == 0 && 2.0 * rows / a >= double(n_) / (tiles / a)) mt = a, nt = tiles / a;
    spread(mt * nt, [&](const cv::Range& r) {
      for (int t = r.start; t < r.end; ++t) {
        const int i = t / nt, j = t % nt;
        const int m0 = int(std::int64_t(rows) * i / mt), m1 = int(std::int64_t(rows) * (i + 1) / mt);
        const int n0 = n_ * j / nt, n1 = n_ * (j + 1) / nt;
        if (m1 <= m0 || n1 <= n0) continue;
        float* yt = yp + std::size_t(m0) * n_ + n0;
        for (int m = m0; m < m1; ++m) std::memcpy(yt + std::size_t(m - m0) * n_, bias + n0, std::size_t(n1 - n0) * sizeof(float));
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m1 - m0, n1 - n0, k_, 1.0f, xp + std::size_t(m0) * k_, k_,
                    wp + std::size_t(n0) * k_, k_, 1.0f, yt, n_);
        // While the tile is in cache; the same float steps as the graph's
        // Div, Erf, Add and Mul.
        if (gelu_)
          for (int m = m0; m < m1; ++m) gelu_values(yt + std::size_t(m - m0) * n_, n1 - n0, divisor_);
      }
    }, mt * nt);
  }

 private:
  int n_ = 0, k_ = 0;
  bool gelu_ = false;
  float divisor_ = 1.0f;
};

// Products of two activations, A (L..., M, K) B (L..., K, N), one sgemm per
// group of L and band of rows.
class BlasMatMul : public cv::dnn::Layer {
 public:
  explicit BlasMatMul(const cv::dnn::LayerParams& p) : Layer(p) { CV_Assert(blobs.empty()); }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& p) { return cv::makePtr<BlasMatMul>(p); }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 2);
    const auto &a = inputs[0], &b = inputs[1];
    const std::size_t r = a.size();
    CV_Assert(r >= 2 && b.size() == r && a[r - 1] == b[r - 2] && std::equal(a.begin(), a.end() - 2, b.begin()));
    for (std::size_t d = 0; d < r; ++d) CV_Assert(a[d] > 0 && b[d] > 0);
    cv::dnn::MatShape y = a;
    y[r - 1] = b[r - 1];
    outputs.assign(1, y);
    return false;
  }

  void forward(cv::InputArrayOfArrays in_arr, cv::OutputArrayOfArrays out_arr, cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> in, out;
    in_arr.getMatVector(in);
    out_arr.getMatVector(out);
    CV_Assert(in.size() == 2 && out.size() == 1);
    const cv::Mat &a = in[0], &b = in[1];
    cv::Mat& y = out[0];
    const int r = a.dims;
    CV_Assert(r >= 2 && b.dims == r && y.dims == r);
    for (const cv::Mat* m : {&a, &b, const_cast<const cv::Mat*>(&y)}) CV_Assert(m->type() == CV_32F && m->isContinuous());
    const int M = a.size[r - 2], K = a.size[r - 1], N = b.size[r - 1];
    CV_Assert(b.size[r - 2] == K && y.size[r - 2] == M && y.size[r - 1] == N);
    const std::size_t G = a.total() / (std::size_t(M) * K);
    CV_Assert(b.total() == G * K * N && y.total() == G * M * N);
    const float *ap = a.ptr<float>(), *bp = b.ptr<float>();
    float* yp = y.ptr<float>();
    // Bands of rows so that a batch of one still fills the threads.
    const int bands = std::max(1, std::min(M, int((threads() * 2 + G - 1) / G)));
    const int tiles = int(G) * bands;
    spread(tiles, [&](const cv::Range& t) {
      for (int k = t.start; k < t.end; ++k) {
        const std::size_t g = std::size_t(k / bands);
        const int i = k % bands, m0 = M * i / bands, m1 = M * (i + 1) / bands;
        if (m1 <= m0) continue;
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m1 - m0, N, K, 1.0f,
                    ap + (g * M + std::size_t(m0)) * K, K, bp + g * K * N, N, 0.0f, yp + (g * M + std::size_t(m0)) * N, N);
      }
    }, tiles);
  }
};

// A layer that maps each row of its input (over the last axis) to the
// same row of its output, rows spread on OpenCV's threads.
class RowLayer : public cv::dnn::Layer {
 public:
  explicit RowLayer(const cv::dnn::LayerParams& p) : Layer(p) { CV_Assert(blobs.empty()); }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    CV_Assert(inputs.size() == 1 && !inputs[0].empty());
    for (int d : inputs[0]) CV_Assert(d > 0);
    outputs.assign(1, inputs[0]);
    return false;
  }

  void forward(cv::InputArrayOfArrays in_arr, cv::OutputArrayOfArrays out_arr, cv::OutputArrayOfArrays) override {
    auto [x, y] = one_each(in_arr, out_arr);
    CV_Assert(x.type() == CV_32F && y.type() == CV_32F && x.isContinuous() && y.isContinuous() && x.dims >= 1);
    CV_Assert(x.total() == y.total() && x.total() > 0);
    const std::size_t w = std::size_t(x.size[x.dims - 1]);
    CV_Assert(w > 0 && x.total() % w == 0);
    const int rows = int(x.total() / w);
    const float* xp = x.ptr<float>();
    float* yp = y.ptr<float>();
    spread(rows, [&](const cv::Range& r) {
      for (int i = r.start; i < r.end; ++i) row(xp + std::size_t(i) * w, yp + std::size_t(i) * w, w);
    });
  }

 protected:
  virtual void row(const float* a, float* b, std::size_t w) const = 0;
};

class NormRows : public RowLayer {
 public:
  explicit NormRows(const cv::dnn::LayerParams& p) : RowLayer(p) {
    CV_Assert(p.has("epsilon"));
    eps_ = p.get<float>("epsilon");
    CV_Assert(std::isfinite(eps_) && eps_ >= 0.0f);
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& p) { return cv::makePtr<NormRows>(p); }

 private:
  void row(const float* a, float* b, std::size_t w) const override {
    // Four sums in turn, so the additions do not wait on each other.
    double s4[4] = {0, 0, 0, 0};
    std::size_t c = 0;
    for (; c + 4 <= w; c += 4)
      for (int k = 0; k < 4; ++k) s4[k] += a[c + std::size_t(k)];
    double s = (s4[0] + s4[1]) + (s4[2] + s4[3]);
    for (; c < w; ++c) s += a[c];
    const double mean = s / double(w);
    double q4[4] = {0, 0, 0, 0};
    for (c = 0; c + 4 <= w; c += 4)
      for (int k = 0; k < 4; ++k) {
        const double d = a[c + std::size_t(k)] - mean;
        q4[k] += d * d;
      }
    double q = (q4[0] + q4[1]) + (q4[2] + q4[3]);
    for (; c < w; ++c) q += (a[c] - mean) * (a[c] - mean);
    const float m = float(mean), sd = float(std::sqrt(q / double(w) + double(eps_)));
    for (std::size_t c = 0; c < w; ++c) b[c] = (a[c] - m) / sd;
  }

  float eps_ = 0.0f;
};

class SoftmaxRows : public RowLayer {
 public:
  explicit SoftmaxRows(const cv::dnn::LayerParams& p) : RowLayer(p) {}

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& p) { return cv::makePtr<SoftmaxRows>(p); }

 private:
  void row(const float* a, float* b, std::size_t w) const override {
    const float top = *std::max_element(a, a + w);
    for (std::size_t c = 0; c < w; ++c) b[c] = a[c] - top;
    cv::hal::exp32f(b, b, int(w));
    double s4[4] = {0, 0, 0, 0};
    std::size_t c = 0;
    for (; c + 4 <= w; c += 4)
      for (int k = 0; k < 4; ++k) s4[k] += b[c + std::size_t(k)];
    double s = (s4[0] + s4[1]) + (s4[2] + s4[3]);
    for (; c < w; ++c) s += b[c];
    const float sum = float(s);
    for (std::size_t c = 0; c < w; ++c) b[c] /= sum;
  }
};

}  // namespace

void register_layers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The layers spread their sgemms on OpenCV's threads: OpenBLAS's own
    // would spin against OpenCV's between layers. One setting for the
    // process, as OpenBLAS has none per call.
    openblas_set_num_threads(1);
    cv::dnn::LayerFactory::registerLayer(BLAS_GEMM, BlasGemm::create);
    cv::dnn::LayerFactory::registerLayer(NORM_ROWS, NormRows::create);
    cv::dnn::LayerFactory::registerLayer(SOFTMAX_ROWS, SoftmaxRows::create);
    cv::dnn::LayerFactory::registerLayer(BLAS_MATMUL, BlasMatMul::create);
  });
}

}  // namespace onnxfit::detail
