// Rewrites into the forms OpenCV 4.6 runs fast, and into forms it can run
// with several inputs in one batch. Every rewrite computes the same values
// up to float rounding.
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

    const std::string wname = gr.fresh("gemm_w"), bname = gr.fresh("gemm_b");
    gr.set_const(wname, make_floats({N, K}, std::move(wt)));
    gr.set_const(bname, make_floats({N}, std::move(bias)));
    const std::int64_t rows = product(xs, 0, xs.size() - 1);
    std::vector<onnx::NodeProto> seq;
    std::string x2 = x, y2 = y;
    if (xs.size() > 2) {
      x2 = gr.fresh("rows");
      y2 = gr.fresh("rows_out");
      seq.push_back(reshape(gr, x, {rows, K}, x2));
    }
    onnx::NodeProto gemm = make_node("Gemm", {x2, wname, bname}, {y2}, gr.fresh("gemm"));
    set_int(gemm, "transB", 1);
    seq.push_back(std::move(gemm));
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

std::vector<std::int64_t> perm_of(const onnx::NodeProto& t, std::size_t rank) {
  std::vector<std::int64_t> perm;
  if (const auto* a = find_attr(t, "perm")) perm.assign(a->ints().begin(), a->ints().end());
  if (perm.empty())
    for (std::size_t d = rank; d-- > 0;) perm.push_back(std::int64_t(d));
  return perm;
}

std::vector<std::int64_t> swap_last_two(std::size_t rank) {
  std::vector<std::int64_t> perm(rank);
  std::iota(perm.begin(), perm.end(), 0);
  std::swap(perm[rank - 1], perm[rank - 2]);
  return perm;
}

bool is_transpose(const Graph& gr, int k, const std::vector<std::int64_t>& perm) {
  if (k < 0) return false;
  const auto& n = gr.g.node(k);
  return standard(n) && n.op_type() == "Transpose" && perm_of(n, perm.size()) == perm;
}

onnx::NodeProto transpose(Graph& gr, const std::string& in, const std::vector<std::int64_t>& perm,
                          const std::string& out) {
  onnx::NodeProto t = make_node("Transpose", {in}, {out}, gr.fresh("transpose"));
  set_ints(t, "perm", perm);
  return t;
}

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

// Y = A B as a grouped convolution; `transposed` computes Y's transpose
// (B^T A^T) and transposes it back, which puts a softmax over Y's rows on
// contiguous columns and lets the transposes merge with their neighbours.
void emit_product(Graph& gr, std::vector<onnx::NodeProto>& seq, const onnx::NodeProto& n, const Product& p,
                  bool transposed, const std::string& out) {
  const std::size_t r = p.lead.size() + 2;
  if (!transposed) {
    conv_product(gr, seq, n.input(0), n.input(1), p.lead, p.G, p.M, p.K, p.N, out);
    return;
  }
  const std::string at = gr.fresh("mm_at"), bt = gr.fresh("mm_bt");
  seq.push_back(transpose(gr, n.input(0), swap_last_two(r), at));
  seq.push_back(transpose(gr, n.input(1), swap_last_two(r), bt));
  conv_product(gr, seq, bt, at, p.lead, p.G, p.N, p.K, p.M, out);
}

void note_product(Graph& gr) { gr.note("MatMul of two activations -> grouped Conv"); }

}  // namespace

void matmul_as_conv(Graph& gr) {
  // A product whose rows go through a softmax: the softmax runs on the
  // transpose, over its columns.
  if (gr.opset >= 13) {
    const auto shapes = gr.infer_shapes();
    Edit ed(gr);
    for (int k = 0; k < gr.g.node_size(); ++k) {
      const auto& n = gr.g.node(k);
      const auto p = product_of(gr, n, shapes);
      if (!p) continue;
      const std::int64_t r = std::int64_t(p->lead.size() + 2);
      const int sm = sole_consumer(gr, n.output(0));
      if (sm < 0 || !standard(gr.g.node(sm)) || gr.g.node(sm).op_type() != "Softmax") continue;
      const auto* ax = find_attr(gr.g.node(sm), "axis");
      const std::int64_t axis = ax ? ax->i() : -1;
      if (axis != -1 && axis != r - 1) continue;
      std::vector<onnx::NodeProto> seq;
      const std::string yt = gr.fresh("mm_yt"), pt = gr.fresh("softmax_t");
      emit_product(gr, seq, n, *p, true, yt);
      onnx::NodeProto softmax = make_node("Softmax", {yt}, {pt}, gr.fresh("softmax"));
      set_int(softmax, "axis", r - 2);
      seq.push_back(std::move(softmax));
      seq.push_back(transpose(gr, pt, swap_last_two(std::size_t(r)), gr.g.node(sm).output(0)));
      ed.replace[k] = std::move(seq.back());
      seq.pop_back();
      ed.before[k] = std::move(seq);
      ed.drop[std::size_t(sm)] = true;
      note_product(gr);
    }
    ed.apply();
  }
  // The others; transposed where the first factor is itself a transpose.
  const auto shapes = gr.infer_shapes();
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    const auto p = product_of(gr, n, shapes);
    if (!p) continue;
    const std::size_t r = p->lead.size() + 2;
    const bool transposed = is_transpose(gr, producer_of(gr, n.input(0)), swap_last_two(r));
    std::vector<onnx::NodeProto> seq;
    if (transposed) {
      const std::string yt = gr.fresh("mm_yt");
      emit_product(gr, seq, n, *p, true, yt);
      seq.push_back(transpose(gr, yt, swap_last_two(r), n.output(0)));
    } else {
      emit_product(gr, seq, n, *p, false, n.output(0));
    }
    ed.replace[k] = std::move(seq.back());
    seq.pop_back();
    ed.before[k] = std::move(seq);
    note_product(gr);
  }
  ed.apply();
}

void merge_transposes(Graph& gr) {
  // One change per transpose and round; rounds go on until none changes.
  for (int round = 0; round <= gr.g.node_size(); ++round) {
    Edit ed(gr);
    std::unordered_map<std::string, std::string> rename;
    std::vector<bool> touched(std::size_t(gr.g.node_size()), false);
    for (int k = 0; k < gr.g.node_size(); ++k) {
      const auto& t = gr.g.node(k);
      if (!standard(t) || t.op_type() != "Transpose" || t.input_size() != 1 || touched[std::size_t(k)]) continue;
      const int p = producer_of(gr, t.input(0));
      if (p >= 0 && touched[std::size_t(p)]) continue;
      const auto* pa = find_attr(t, "perm");
      if (!pa) continue;
      const std::vector<std::int64_t> outer(pa->ints().begin(), pa->ints().end());
      const std::size_t rank = outer.size();
      std::vector<std::int64_t> ident(rank);
      std::iota(ident.begin(), ident.end(), 0);
      if (outer == ident) {
        if (gr.is_output(t.output(0))) {
          ed.replace[k] = make_node("Identity", {t.input(0)}, {t.output(0)}, gr.fresh("identity"));
        } else {
          rename[t.output(0)] = t.input(0);
          ed.drop[std::size_t(k)] = true;
        }
        touched[std::size_t(k)] = true;
        continue;
      }
      if (p < 0) continue;
      const auto& pn = gr.g.node(p);
      if (!standard(pn)) continue;
      if (pn.op_type() == "Transpose") {
        // Transpose of a transpose: one transpose.
        const auto inner = perm_of(pn, rank);
        if (inner.size() != rank) continue;
        std::vector<std::int64_t> both(rank);
        for (std::size_t d = 0; d < rank; ++d) both[d] = inner[std::size_t(outer[d])];
        ed.replace[k] = transpose(gr, pn.input(0), both, t.output(0));
        touched[std::size_t(k)] = true;
        continue;
      }
      // A transpose behind a scalar Mul / Div / Add / Sub whose input is a
      // transpose moves ahead of it, next to the other transpose.
      const std::string& op = pn.op_type();
      std::string var, c;
      if ((op != "Mul" && op != "Div" && op != "Add" && op != "Sub") || !split_const(gr, pn, var, c)) continue;
      const auto cv = gr.value(c);
      if (!cv || cv->size() != 1 || sole_consumer(gr, pn.output(0)) != k || touched[std::size_t(p)]) continue;
      if (producer_of(gr, var) < 0 || gr.g.node(producer_of(gr, var)).op_type() != "Transpose") continue;
      const std::string moved = gr.fresh("transposed");
      ed.before[p].push_back(transpose(gr, var, outer, moved));
      onnx::NodeProto scaled = pn;
      for (int i = 0; i < scaled.input_size(); ++i)
        if (scaled.input(i) == var) scaled.set_input(i, moved);
      scaled.set_output(0, t.output(0));
      ed.replace[p] = std::move(scaled);
      ed.drop[std::size_t(k)] = true;
      touched[std::size_t(k)] = touched[std::size_t(p)] = true;
    }
    if (rename.empty() && ed.replace.empty() && ed.before.empty() &&
        std::none_of(ed.drop.begin(), ed.drop.end(), [](bool d) { return d; }))
      return;
    auto follow = [&](onnx::NodeProto& node) {
      for (auto& i : *node.mutable_input())
        for (auto it = rename.find(i); it != rename.end(); it = rename.find(i)) i = it->second;
    };
    for (auto& node : *gr.g.mutable_node()) follow(node);
    for (auto& [at, node] : ed.replace) follow(node);
    for (auto& [at, nodes] : ed.before)
      for (auto& node : nodes) follow(node);
    ed.apply();
  }
}

void batch_forms(Graph& gr) {
  const auto shapes = gr.infer_shapes();
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    const std::string& op = n.op_type();
    if (!standard(n) || n.input_size() != 2 || (op != "Add" && op != "Sub" && op != "Mul" && op != "Div")) continue;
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
    // that only with a leading 1, so the leading axes fold into rows.
    const auto ia = shapes.find(n.input(0)), ib = shapes.find(n.input(1));
    if (ia == shapes.end() || ib == shapes.end()) continue;
    const Shape &a = ia->second, &b = ib->second;
    const std::size_t r = a.size();
    if (r < 2 || b.size() != r || a == b || a[0] <= 1 || a[r - 1] <= 1 || b[r - 1] != 1 ||
        !std::equal(a.begin(), a.end() - 1, b.begin()))
      continue;
    const std::int64_t rows = product(a, 0, r - 1);
    const std::string x = gr.fresh("rows"), y = gr.fresh("rows"), out = gr.fresh("rows_out");
    std::vector<onnx::NodeProto> seq;
    seq.push_back(reshape(gr, n.input(0), {1, rows, a[r - 1]}, x));
    seq.push_back(reshape(gr, n.input(1), {1, rows, 1}, y));
    seq.push_back(make_node(op, {x, y}, {out}, gr.fresh("rows_op")));
    ed.replace[k] = reshape(gr, out, a, n.output(0));
    ed.before[k] = std::move(seq);
    gr.note("broadcast over a batch run on rows");
  }
  ed.apply();
}

}  // namespace onnxfit::detail
