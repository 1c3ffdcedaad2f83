// The adapter's own layers (see blas.h): products on OpenBLAS's sgemm,
// about 1.5 times OpenCV 4.6's InnerProduct at a ViT's sizes, and a
// LayerNorm's normalisation and a softmax in one pass over each row.
// TBB ahead of Qt, whose "emit" it uses as a name.
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "onnxfit/blas.h"
#include "onnxfit/onnxfit.h"

#include <cblas.h>
#include <omp.h>
#include <oneapi/dnnl/dnnl.hpp>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <cmath>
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
thread_local int one_thread = 0;
}

OneThread::OneThread() { ++one_thread; }
OneThread::~OneThread() { --one_thread; }

}  // namespace onnxfit

namespace onnxfit::detail {

namespace {

// Runs body over [0, n) on OpenCV's threads, or on the calling thread alone
// while a OneThread lives on it.
int helped() {
  static const int n = std::getenv("ORVAN_TBB") ? std::max(1, std::atoi(std::getenv("ORVAN_TBB"))) : 0;
  return n;
}

template <typename Fn>
void spread(int n, Fn body, double stripes = -1.0) {
  if (one_thread > 0) {
    if (helped() && n > 1) {
      const int parts = std::min(n, helped());
      tbb::parallel_for(
          tbb::blocked_range<int>(0, parts, 1),
          [&](const tbb::blocked_range<int>& r) {
            for (int p = r.begin(); p < r.end(); ++p)
              body(cv::Range(int(std::int64_t(n) * p / parts), int(std::int64_t(n) * (p + 1) / parts)));
          },
          tbb::simple_partitioner());
      return;
    }
    return body(cv::Range(0, n));
  }
  cv::parallel_for_(cv::Range(0, n), body, stripes);
}

int threads() { return one_thread > 0 ? (helped() ? helped() : 1) : std::max(1, cv::getNumThreads()); }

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

// ---- measurement build: products through oneDNN when ORVAN_DNNL is set ----
bool dnnl_on() {
  static const bool on = std::getenv("ORVAN_DNNL") != nullptr;
  return on;
}
dnnl::engine& dnnl_engine() {
  static dnnl::engine e(dnnl::engine::kind::cpu, 0);
  return e;
}
void dnnl_threads() {
  static const int n = [] {
    if (const char* t = std::getenv("ORVAN_DNNL_THREADS")) return std::max(1, std::atoi(t));
    const int hw = int(std::thread::hardware_concurrency());
    return std::max(1, hw - std::max(2, std::min(8, hw - 1)));
  }();
  omp_set_num_threads(n);
}
using dt = dnnl::memory::data_type;
using tag = dnnl::memory::format_tag;

struct DnnlGemm {
  int rows = -1;
  dnnl::matmul prim;
  dnnl::memory wei, bias;
  dnnl::memory::desc src_md, dst_md;
};

struct DnnlMatMul {
  std::vector<int> shape;
  dnnl::matmul prim;
  dnnl::memory::desc a_md, b_md, y_md;
};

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
    if (dnnl_on()) {
      dnnl_threads();
      auto& d = dnnl_;
      if (d.rows != rows) {
        d.rows = rows;
        d.src_md = dnnl::memory::desc({rows, k_}, dt::f32, tag::ab);
        d.dst_md = dnnl::memory::desc({rows, n_}, dt::f32, tag::ab);
        const dnnl::memory::desc wany({k_, n_}, dt::f32, tag::any), bmd({1, n_}, dt::f32, tag::ab);
        dnnl::primitive_attr attr;
        if (gelu_) {
          dnnl::post_ops po;
          po.append_eltwise(1.0f, dnnl::algorithm::eltwise_linear, std::sqrt(2.0f) / divisor_, 0.0f);
          po.append_eltwise(std::sqrt(2.0f) * divisor_, dnnl::algorithm::eltwise_gelu_erf, 0.0f, 0.0f);
          attr.set_post_ops(po);
        }
        const dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(d.src_md, wany, bmd, d.dst_md), attr, dnnl_engine());
        d.prim = dnnl::matmul(pd);
        dnnl::stream st(dnnl_engine());
        const dnnl::memory plain(dnnl::memory::desc({k_, n_}, dt::f32, tag::ba), dnnl_engine(), const_cast<float*>(wp));
        d.wei = dnnl::memory(pd.weights_desc(), dnnl_engine());
        dnnl::reorder(plain, d.wei).execute(st, const_cast<dnnl::memory&>(plain), d.wei);
        d.bias = dnnl::memory(bmd, dnnl_engine(), const_cast<float*>(bias));
        st.wait();
      }
      dnnl::stream st(dnnl_engine());
      dnnl::memory src(d.src_md, dnnl_engine(), const_cast<float*>(xp)), dst(d.dst_md, dnnl_engine(), yp);
      d.prim.execute(st, {{DNNL_ARG_SRC, src}, {DNNL_ARG_WEIGHTS, d.wei}, {DNNL_ARG_BIAS, d.bias}, {DNNL_ARG_DST, dst}});
      st.wait();
      return;
    }

    // Tiles of the output on OpenCV's threads, one single-threaded sgemm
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
  DnnlGemm dnnl_;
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
    if (dnnl_on()) {
      dnnl_threads();
      const std::vector<int> shape{int(G), M, K, N};
      if (dnnl_.shape != shape) {
        dnnl_.shape = shape;
        const dnnl::memory::dim g = dnnl::memory::dim(G);
        dnnl_.a_md = dnnl::memory::desc({g, M, K}, dt::f32, tag::abc);
        dnnl_.b_md = dnnl::memory::desc({g, K, N}, dt::f32, tag::abc);
        dnnl_.y_md = dnnl::memory::desc({g, M, N}, dt::f32, tag::abc);
        const dnnl::matmul::primitive_desc pd(dnnl::matmul::desc(dnnl_.a_md, dnnl_.b_md, dnnl_.y_md), dnnl_engine());
        dnnl_.prim = dnnl::matmul(pd);
      }
      dnnl::stream st(dnnl_engine());
      dnnl::memory am(dnnl_.a_md, dnnl_engine(), const_cast<float*>(ap)), bm(dnnl_.b_md, dnnl_engine(), const_cast<float*>(bp)),
          ym(dnnl_.y_md, dnnl_engine(), yp);
      dnnl_.prim.execute(st, {{DNNL_ARG_SRC, am}, {DNNL_ARG_WEIGHTS, bm}, {DNNL_ARG_DST, ym}});
      st.wait();
      return;
    }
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

 private:
  DnnlMatMul dnnl_;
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
    std::size_t c = 0;
    double s4[4] = {0, 0, 0, 0};
    for (c = 0; c + 4 <= w; c += 4)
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
