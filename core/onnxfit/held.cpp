// Weights of the OpenBLAS products held outside a fitted model's bytes, so
// that every network read from those bytes uses one copy of them.
#include "onnxfit/blas.h"
#include "onnxfit/graph.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>

namespace onnxfit::detail {

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, std::pair<cv::Mat, cv::Mat>> held;
};

Registry& registry() {
  static Registry r;
  return r;
}

// A key no file can count on: a random prefix per process, then a counter.
std::string new_key() {
  static const std::string prefix = [] {
    std::random_device rd;
    return std::to_string(rd()) + "-" + std::to_string(rd()) + "-";
  }();
  static std::atomic<unsigned long long> next{0};
  return prefix + std::to_string(++next);
}

cv::Mat floats(const Const& c, int rows, int cols) {
  cv::Mat m(rows, cols, CV_32F);
  float* p = m.ptr<float>();
  for (std::size_t k = 0; k < c.f.size(); ++k) p[k] = float(c.f[k]);
  return m;
}

}  // namespace

HeldWeights::~HeldWeights() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  for (const std::string& k : keys) r.held.erase(k);
}

std::optional<std::pair<cv::Mat, cv::Mat>> held_weights(const std::string& key) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const auto it = r.held.find(key);
  if (it == r.held.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<HeldWeights> hold_weights(Graph& gr) {
  auto store = std::make_shared<HeldWeights>();
  for (auto& n : *gr.g.mutable_node()) {
    if (!standard(n) || n.op_type() != BLAS_GEMM || n.input_size() != 3 || find_attr(n, "shared")) continue;
    const auto w = gr.value(n.input(1)), b = gr.value(n.input(2));
    if (!w || !b || !w->floating() || !b->floating() || w->dims.size() != 2 || w->dims[0] <= 0 || w->dims[1] <= 0)
      continue;
    const int rows = int(w->dims[0]), cols = int(w->dims[1]);
    if (b->size() != std::size_t(rows)) continue;
    const std::string key = new_key();
    {
      Registry& r = registry();
      std::lock_guard guard(r.lock);
      r.held.emplace(key, std::make_pair(floats(*w, rows, cols), floats(*b, 1, rows)));
    }
    store->keys.push_back(key);
    auto* a = n.add_attribute();
    a->set_name("shared");
    a->set_type(onnx::AttributeProto::STRING);
    a->set_s(key);
    n.mutable_input()->DeleteSubrange(1, 2);  // the initializers go with prune
    gr.note("product weights held outside the model");
  }
  return store;
}

}  // namespace onnxfit::detail
