// Rewrites into the forms OpenCV 4.6 runs fast, and into forms it can run
// with several inputs in one batch. Every rewrite computes the same values
// up to float rounding.
#include "onnxfit/blas.h"
#include "onnxfit/graph.h"

#include <algorithm>
#include <numeric>

namespace onnxfit::detail {

namespace {

// A constant expanded to more values than this is left as it is.
constexpr std::size_t EXPAND_MAX_VALUES = std::size_t(1) << 22;

std::int64_t product(const Shape& s, std::size_t from, std::size_t to) {
  std::int64_t p = 1;
  for (std::size_t d = from; d < to; ++d) p *= s[d];
  return p;
}

// The n values of a constant that applies along the last axis of a tensor
// of rank `rank` without widening it (every other dim 1, or a scalar).
std::optional<std::vector<double>> per_feature(const std::optional<Const>& c, std::int64_t n, std::size_t rank) {
  if (!c || !c->floating() || c->dims.size() > rank) return std::nullopt;
  if (c->size() == 1) return std::vector<double>(std::size_t(n), c->f[0]);
  if (std::int64_t(c->size()) != n || c->dims.empty() || c->dims.back() != n) return std::nullopt;
  return c->f;
}

// The non-constant input of a binary node with one constant input, and that
// constant's name; false when the node is not such a node.
bool split_const(const Graph& gr, const onnx::NodeProto& n, std::string& var, std::string& c) {
  if (n.input_size() != 2) return false;
  const bool c0 = gr.is_const(n.input(0)), c1 = gr.is_const(n.input(1));
  if (c0 == c1) return false;
  var = c0 ? n.input(1) : n.input(0);
  c = c0 ? n.input(0) : n.input(1);
  return true;
}

onnx::NodeProto reshape(Graph& gr, const std::string& in, const Shape& to, const std::string& out) {
  const std::string shape = gr.fresh("shape");
  gr.set_const(shape, make_ints({std::int64_t(to.size())}, to));
  return make_node("Reshape", {in, shape}, {out}, gr.fresh("reshape"));
}

void set_int(onnx::NodeProto& n, const char* name, std::int64_t v) {
  auto* a = n.add_attribute();
  a->set_name(name);
  a->set_type(onnx::AttributeProto::INT);
  a->set_i(v);
}

void set_ints(onnx::NodeProto& n, const char* name, const std::vector<std::int64_t>& v) {
  auto* a = n.add_attribute();
  a->set_name(name);
  a->set_type(onnx::AttributeProto::INTS);
  for (std::int64_t x : v) a->add_ints(x);
}

// `in` (the shape `to` with axis `axis` of size 1) repeated along that axis
// to `to`, times `fill`, into `out`: a product with a constant of `fill`s, so
// OpenCV spreads it on all its threads (its broadcasting layers run on one).
// Along the last axis that is a Gemm with a row of `fill`s; along another
// axis a grouped 1 x 1 convolution with one input channel per group.
void spread(Graph& gr, std::vector<onnx::NodeProto>& seq, const std::string& in, const Shape& to, std::size_t axis,
            double fill, const std::string& out) {
  const std::int64_t w = to[axis], outer = product(to, 0, axis), inner = product(to, axis + 1, to.size());
  const std::string ones = gr.fresh("fill");
  if (axis + 1 == to.size()) {
    const std::string col = gr.fresh("column"), rows = gr.fresh("spread");
    seq.push_back(reshape(gr, in, {outer, 1}, col));
    gr.set_const(ones, make_floats({w, 1}, std::vector<double>(std::size_t(w), fill)));
    onnx::NodeProto gemm = make_node("Gemm", {col, ones}, {rows}, gr.fresh("spread"));
    set_int(gemm, "transB", 1);
    seq.push_back(std::move(gemm));
    seq.push_back(reshape(gr, rows, to, out));
    return;
  }
  const std::string img = gr.fresh("groups"), conv_out = gr.fresh("spread");
  seq.push_back(reshape(gr, in, {1, outer, inner, 1}, img));
  gr.set_const(ones, make_floats({outer * w, 1, 1, 1}, std::vector<double>(std::size_t(outer * w), fill)));
  onnx::NodeProto conv = make_node("Conv", {img, ones}, {conv_out}, gr.fresh("spread"));
  set_ints(conv, "kernel_shape", {1, 1});
  set_int(conv, "group", outer);
  seq.push_back(std::move(conv));
  seq.push_back(reshape(gr, conv_out, to, out));
}

// x = x0 * gamma + beta with per-feature constants ahead of a linear layer of
// width k: folded into its weights, so the layer reads x0 itself.
struct Affine {
  std::string source;
  std::vector<double> gamma, beta;
};

std::optional<Affine> affine_ahead(const Graph& gr, const std::string& x, std::int64_t k, std::size_t rank) {
  Affine a{x, std::vector<double>(std::size_t(k), 1.0), std::vector<double>(std::size_t(k), 0.0)};
  bool found = false;
  std::string var, c;
  int p = producer_of(gr, a.source);
  if (p >= 0 && standard(gr.g.node(p)) && gr.g.node(p).op_type() == "Add" && split_const(gr, gr.g.node(p), var, c)) {
    if (auto v = per_feature(const_cast<Graph&>(gr).value(c), k, rank)) {
      a.beta = *v;
      a.source = var;
      found = true;
      p = producer_of(gr, a.source);
    }
  }
  if (p >= 0 && standard(gr.g.node(p)) && gr.g.node(p).op_type() == "Mul" && split_const(gr, gr.g.node(p), var, c)) {
    if (auto v = per_feature(const_cast<Graph&>(gr).value(c), k, rank)) {
      a.gamma = *v;
      a.source = var;
      found = true;
    }
  }
  if (!found) return std::nullopt;
  return a;
}

}  // namespace

void scalars_outward(Graph& gr) {
  // (y * s) * z -> (y * z) * s for a constant scalar s and an activation z,
  // so that s meets the linear layer after the product and folds into it.
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& m = gr.g.node(k);
    if (!standard(m) || m.op_type() != "Mul" || m.input_size() != 2) continue;
    if (gr.is_const(m.input(0)) || gr.is_const(m.input(1))) continue;
    for (int side = 0; side < 2; ++side) {
      const int p = producer_of(gr, m.input(side));
      if (p < 0 || ed.drop[std::size_t(p)] || ed.replace.count(p) || ed.before.count(p) || sole_consumer(gr, m.input(side)) != k)
        continue;
      const auto& pn = gr.g.node(p);
      std::string y, c;
      if (!standard(pn) || pn.op_type() != "Mul" || !split_const(gr, pn, y, c)) continue;
      const auto sc = gr.value(c);
      if (!sc || !sc->floating() || sc->size() != 1 || !sc->dims.empty()) continue;
      const std::string inner = gr.fresh("product");
      ed.drop[std::size_t(p)] = true;
      ed.before[k].push_back(make_node("Mul", {y, m.input(1 - side)}, {inner}, gr.fresh("product")));
      ed.replace[k] = make_node("Mul", {inner, c}, {m.output(0)}, gr.fresh("scaled"));
      gr.note("scalar moved out of a product");
      break;
    }
  }
  ed.apply();
}

void merge_reshapes(Graph& gr) {
  // Reshape of a reshape: one reshape of the first one's input.
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    if (!standard(n) || n.op_type() != "Reshape" || n.input_size() != 2 || !gr.is_const(n.input(1))) continue;
    const int p = producer_of(gr, n.input(0));
    if (p < 0) continue;
    const auto& pn = gr.g.node(p);
    if (!standard(pn) || pn.op_type() != "Reshape") continue;
    const auto target = gr.value(n.input(1));
    if (!target) continue;
    const auto dims = target->ints();
    // Sizes given as 0 copy the input's; those would mean something else
    // against the first reshape's input.
    if (std::find(dims.begin(), dims.end(), 0) != dims.end()) continue;
    onnx::NodeProto r = n;
    r.set_input(0, pn.input(0));
    ed.replace[k] = std::move(r);
    gr.note("reshapes merged");
  }
  ed.apply();
}

void linear_forms(Graph& gr) {
  const auto shapes = gr.infer_shapes();
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    if (!standard(n) || n.op_type() != "MatMul" || n.input_size() != 2 || ed.drop[std::size_t(k)]) continue;
    if (gr.is_const(n.input(0)) || !gr.is_const(n.input(1))) continue;
    const auto it = shapes.find(n.input(0));
    if (it == shapes.end() || it->second.size() < 2) continue;
    const Shape& xs = it->second;
    const auto w = gr.value(n.input(1));
    if (!w || !w->floating() || w->dims.size() != 2 || w->dims[0] != xs.back()) continue;
    const std::int64_t K = w->dims[0], N = w->dims[1];
    if (K < 1 || N < 1) continue;

    // Weights as Gemm reads them with transB: N rows of K.
    std::vector<double> wt(std::size_t(N * K)), bias(std::size_t(N), 0.0);
    for (std::int64_t r = 0; r < K; ++r)
      for (std::int64_t c = 0; c < N; ++c) wt[std::size_t(c * K + r)] = w->f[std::size_t(r * N + c)];
    std::string x = n.input(0), y = n.output(0);

    // (x0 * gamma + beta) W = x0 (gamma W) + beta W.
    auto a = affine_ahead(gr, x, K, xs.size());
    if (a) {
      const auto src = shapes.find(a->source);
      if (src == shapes.end() || src->second != xs) a.reset();
    }
    if (a) {
      for (std::int64_t c = 0; c < N; ++c) {
        double s = 0.0;
        for (std::int64_t r = 0; r < K; ++r) {
          double& v = wt[std::size_t(c * K + r)];
          s += a->beta[std::size_t(r)] * v;
          v *= a->gamma[std::size_t(r)];
        }
        bias[std::size_t(c)] += s;
      }
      x = a->source;
      gr.note("per-feature scale and shift folded into the next MatMul");
    }
    // xW + b, then (xW + b) * s, with per-feature b and s.
    std::string var, c;
    int next = sole_consumer(gr, y);
    if (next >= 0 && standard(gr.g.node(next)) && gr.g.node(next).op_type() == "Add" &&
        split_const(gr, gr.g.node(next), var, c) && var == y) {
      if (auto b = per_feature(gr.value(c), N, xs.size())) {
        for (std::int64_t j = 0; j < N; ++j) bias[std::size_t(j)] += (*b)[std::size_t(j)];
        ed.drop[std::size_t(next)] = true;
        y = gr.g.node(next).output(0);
        next = sole_consumer(gr, y);
      }
    }
    if (next >= 0 && standard(gr.g.node(next)) && gr.g.node(next).op_type() == "Mul" &&
        split_const(gr, gr.g.node(next), var, c) && var == y) {
      if (auto s = per_feature(gr.value(c), N, xs.size())) {
        for (std::int64_t j = 0; j < N; ++j) {
          const double f = (*s)[std::size_t(j)];
          bias[std::size_t(j)] *= f;
          for (std::int64_t r = 0; r < K; ++r) wt[std::size_t(j * K + r)] *= f;
        }
        ed.drop[std::size_t(next)] = true;
        y = gr.g.node(next).output(0);
        gr.note("per-feature scale folded into the MatMul ahead");
      }
    }

    const std::int64_t rows = product(xs, 0, xs.size() - 1);
    std::vector<onnx::NodeProto> seq;
    const std::string wname = gr.fresh("gemm_w"), bname = gr.fresh("gemm_b");
    gr.set_const(wname, make_floats({N, K}, std::move(wt)));
    gr.set_const(bname, make_floats({N}, std::move(bias)));
    std::string x2 = x, y2 = y;
    if (xs.size() > 2) {
      x2 = gr.fresh("rows");
      y2 = gr.fresh("rows_out");
      seq.push_back(reshape(gr, x, {rows, K}, x2));
    }
    onnx::NodeProto gemm = make_node("Gemm", {x2, wname, bname}, {y2}, gr.fresh("gemm"));
    set_int(gemm, "transB", 1);
    seq.push_back(std::move(gemm));
    gr.products.insert(y2);
    if (xs.size() > 2) {
      Shape out(xs.begin(), xs.end() - 1);
      out.push_back(N);
      seq.push_back(reshape(gr, y2, out, y));
    }
    ed.replace[k] = std::move(seq.back());
    seq.pop_back();
    ed.before[k] = std::move(seq);
    gr.note("MatMul + Add -> Gemm");
  }
  ed.apply();
}

namespace {

// An activation MatMul with static shapes, no broadcasting: A (L..., M, K)
// times B (L..., K, N).
struct Product {
  Shape lead;
  std::int64_t G = 1, M = 0, K = 0, N = 0;
};

std::optional<Product> product_of(const Graph& gr, const onnx::NodeProto& n,
                                  const std::unordered_map<std::string, Shape>& shapes) {
  if (!standard(n) || n.op_type() != "MatMul" || n.input_size() != 2) return std::nullopt;
  if (gr.is_const(n.input(0)) || gr.is_const(n.input(1))) return std::nullopt;
  const auto ia = shapes.find(n.input(0)), ib = shapes.find(n.input(1));
  if (ia == shapes.end() || ib == shapes.end()) return std::nullopt;
  const Shape &a = ia->second, &b = ib->second;
  const std::size_t r = a.size();
  if (r < 2 || b.size() != r || a[r - 1] != b[r - 2] || !std::equal(a.begin(), a.end() - 2, b.begin()))
    return std::nullopt;
  Product p{Shape(a.begin(), a.end() - 2), product(a, 0, r - 2), a[r - 2], a[r - 1], b[r - 1]};
  if (p.G < 1 || p.M < 1 || p.K < 1 || p.N < 1) return std::nullopt;
  return p;
}

// out[g, m, n] = sum_k W[g, m, k] In[g, k, n]: a 1 x 1 convolution of In
// (G * K channels, N pixels) with the weights W, in G groups. `w` is
// (L..., M, K), `in` (L..., K, N); `out` gets (L..., M, N).
void conv_product(Graph& gr, std::vector<onnx::NodeProto>& seq, const std::string& w, const std::string& in,
                  const Shape& lead, std::int64_t G, std::int64_t M, std::int64_t K, std::int64_t N,
                  const std::string& out) {
  const std::string w4 = gr.fresh("mm_w"), in4 = gr.fresh("mm_in"), y4 = gr.fresh("mm_out");
  seq.push_back(reshape(gr, w, {G * M, K, 1, 1}, w4));
  seq.push_back(reshape(gr, in, {1, G * K, N, 1}, in4));
  onnx::NodeProto conv = make_node("Conv", {in4, w4}, {y4}, gr.fresh("mm_conv"));
  set_ints(conv, "kernel_shape", {1, 1});
  set_int(conv, "group", G);
  seq.push_back(std::move(conv));
  Shape y = lead;
  y.push_back(M);
  y.push_back(N);
  seq.push_back(reshape(gr, y4, y, out));
}

}  // namespace

void matmul_as_conv(Graph& gr) {
  const auto shapes = gr.infer_shapes();
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    const auto p = product_of(gr, n, shapes);
    if (!p) continue;
    if (gr.blas) {
      gr.matmuls.insert(n.output(0));
      continue;
    }
    std::vector<onnx::NodeProto> seq;
    conv_product(gr, seq, n.input(0), n.input(1), p->lead, p->G, p->M, p->K, p->N, n.output(0));
    ed.replace[k] = std::move(seq.back());
    seq.pop_back();
    ed.before[k] = std::move(seq);
    gr.note("MatMul of two activations -> grouped Conv");
  }
  ed.apply();
}

void softmax_forms(Graph& gr) {
  // Single-axis Softmax, ReduceMax and ReduceMean with an axes attribute.
  if (gr.opset < 13 || gr.opset >= 18) return;
  const auto shapes = gr.infer_shapes();
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    if (!standard(n) || n.op_type() != "Softmax" || n.input_size() != 1) continue;
    const auto it = shapes.find(n.input(0));
    if (it == shapes.end() || it->second.empty()) continue;
    const Shape& x = it->second;
    const auto* ax = find_attr(n, "axis");
    std::int64_t axis = ax ? ax->i() : -1;
    if (axis < 0) axis += std::int64_t(x.size());
    if (axis < 0 || axis >= std::int64_t(x.size()) || x[std::size_t(axis)] <= 1) continue;
    if (gr.softmax_rows && axis + 1 == std::int64_t(x.size())) continue;
    // exp(x - max) / sum, as OpenCV's own softmax computes it, in layers
    // that run on all threads (its softmax runs on one): the max and the sum
    // (the mean times the axis length) are spread back along the axis.
    const std::size_t a = std::size_t(axis);
    const std::string p = gr.fresh("softmax");
    auto reduce = [&](const char* op, const std::string& in, const std::string& out) {
      onnx::NodeProto r = make_node(op, {in}, {out}, out);
      set_ints(r, "axes", {axis});
      set_int(r, "keepdims", 1);
      return r;
    };
    std::vector<onnx::NodeProto> seq;
    seq.push_back(reduce("ReduceMax", n.input(0), p + "_max"));
    spread(gr, seq, p + "_max", x, a, 1.0, p + "_maxes");
    seq.push_back(make_node("Sub", {n.input(0), p + "_maxes"}, {p + "_d"}, p + "_d"));
    seq.push_back(make_node("Exp", {p + "_d"}, {p + "_e"}, p + "_e"));
    seq.push_back(reduce("ReduceMean", p + "_e", p + "_mean"));
    spread(gr, seq, p + "_mean", x, a, double(x[a]), p + "_sums");
    ed.replace[k] = make_node("Div", {p + "_e", p + "_sums"}, {n.output(0)}, p + "_y");
    ed.before[k] = std::move(seq);
    gr.note("Softmax written out");
  }
  ed.apply();
}

void batch_forms(Graph& gr) {
  const auto shapes = gr.infer_shapes();
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    const std::string& op = n.op_type();
    if (!standard(n) || n.input_size() != 2 || (op != "Add" && op != "Sub" && op != "Mul" && op != "Div")) continue;
    if (n.output_size() == 1 && gr.norms.count(n.output(0))) continue;
    const bool c0 = gr.is_const(n.input(0)), c1 = gr.is_const(n.input(1));
    if (c0 && c1) continue;

    if (c0 || c1) {
      // A constant repeated over leading axes of a batch (position
      // embeddings): OpenCV broadcasts a constant only along one axis, so it
      // gets the full shape.
      const std::string& v = c0 ? n.input(1) : n.input(0);
      const auto it = shapes.find(v);
      const auto c = gr.value(c0 ? n.input(0) : n.input(1));
      if (it == shapes.end() || !c || !c->floating() || c->dims.size() != it->second.size()) continue;
      const Shape& s = it->second;
      if (c->dims == s || s.empty() || c->dims[0] != 1 || s[0] <= 1 || count(s) > EXPAND_MAX_VALUES) continue;
      bool repeats = true;
      std::size_t lead = 0;
      while (lead < s.size() && c->dims[lead] == 1) ++lead;
      for (std::size_t d = lead; d < s.size(); ++d) repeats = repeats && c->dims[d] == s[d];
      // Only repeats along leading axes; a constant that is per-feature
      // (only the last axis) is OpenCV's own form.
      if (!repeats || lead + 1 >= s.size()) continue;
      Const full = *c;
      full.dims = s;
      const std::size_t block = c->size(), times = count(s) / block;
      full.f.resize(block * times);
      for (std::size_t t = 1; t < times; ++t) std::copy(c->f.begin(), c->f.end(), full.f.begin() + std::ptrdiff_t(t * block));
      const std::string name = gr.fresh("batched");
      gr.set_const(name, full);
      onnx::NodeProto r = n;
      r.set_input(c0 ? 0 : 1, name);
      ed.replace[k] = std::move(r);
      gr.note("constant repeated over the batch");
      continue;
    }

    // x (..., w) against y (..., 1) of two activations: OpenCV broadcasts
    // that on one thread, and only with a leading 1. y is spread to x's
    // shape first and the op runs on equal shapes.
    const auto ia = shapes.find(n.input(0)), ib = shapes.find(n.input(1));
    if (ia == shapes.end() || ib == shapes.end()) continue;
    const Shape &a = ia->second, &b = ib->second;
    const std::size_t r = a.size();
    if (r < 2 || b.size() != r || a == b || !std::equal(a.begin(), a.end() - 1, b.begin())) continue;
    if ((a[r - 1] == 1) == (b[r - 1] == 1)) continue;
    const int small = a[r - 1] == 1 ? 0 : 1;
    const Shape& big = small == 0 ? b : a;
    const std::string full = gr.fresh("spread");
    std::vector<onnx::NodeProto> seq;
    spread(gr, seq, n.input(small), big, r - 1, 1.0, full);
    onnx::NodeProto same = n;
    same.set_input(small, full);
    ed.replace[k] = std::move(same);
    ed.before[k] = std::move(seq);
    gr.note("broadcast of a column spread first");
  }
  ed.apply();
}

void blas_products(Graph& gr) {
  // Last of the passes: ONNX's shape inference knows nothing of the layer.
  for (auto& n : *gr.g.mutable_node()) {
    if (standard(n) && n.op_type() == "MatMul" && n.output_size() == 1 && gr.matmuls.count(n.output(0))) {
      n.set_op_type(BLAS_MATMUL);
      gr.note("MatMul of two activations -> OpenBLAS");
      continue;
    }
    if (!standard(n) || n.op_type() != "Gemm" || n.output_size() != 1 || !gr.products.count(n.output(0))) continue;
    n.set_op_type(BLAS_GEMM);
    n.clear_attribute();
    gr.note("Gemm -> OpenBLAS");
  }
}

}  // namespace onnxfit::detail
