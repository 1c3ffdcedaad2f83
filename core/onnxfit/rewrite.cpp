// Rewrites of quantised chains, LayerNormalization and the forms OpenCV
// 4.6 computes wrongly.
#include "onnxfit/graph.h"

#include <algorithm>

namespace onnxfit::detail {

namespace {

// Node names are optional in ONNX; the first output identifies a nameless node.
std::string label(const onnx::NodeProto& n) {
  return n.op_type() + " “" + (n.name().empty() ? (n.output_size() ? n.output(0) : std::string()) : n.name()) + "”";
}

bool is_8bit(const Const& c) {
  return c.type == onnx::TensorProto::INT8 || c.type == onnx::TensorProto::UINT8;
}

// Splits the scale `name` into the dynamic scale `xs` (counted) times a
// product of constants. False when some factor is neither.
bool split_scale(Graph& gr, const std::string& name, const std::string& xs, int& seen, std::optional<Const>& prod,
                 int depth = 0) {
  // Bounds the recursion: a factor more than eight Muls below the top makes the split fail.
  if (depth > 8) return false;
  // Counted rather than just noted, because the caller has to tell xs from xs * xs.
  if (name == xs) return ++seen, true;
  if (gr.is_const(name)) {
    auto v = gr.value(name);
    if (!v || !v->floating()) return false;
    if (!prod) return prod = v, true;
    // Constants of different shapes are combined by broadcasting, a scalar with a per-column
    // vector for example; when that yields nothing, the split fails.
    prod = elementwise(*prod, *v, "Mul");
    return prod.has_value();
  }
  const int p = producer_of(gr, name);
  if (p < 0) return false;
  const auto& n = gr.g.node(p);
  if (!standard(n) || n.op_type() != "Mul" || n.input_size() != 2) return false;
  // Both factors have to split. For (xs * 0.5) * ws the left side counts xs and stores 0.5, then
  // the right side makes the product 0.5 * ws, with `seen` at 1.
  return split_scale(gr, n.input(0), xs, seen, prod, depth + 1) && split_scale(gr, n.input(1), xs, seen, prod, depth + 1);
}

// Per-slice values of a scale or zero point for `len` slices (columns of a
// MatMul weight, output channels of a Conv weight); `axis` is where the
// slice axis sits in a right-aligned broadcast of rank `rank`. Empty when the
// shape does not fit.
std::vector<double> per_slice(const Const& c, std::int64_t len, std::size_t axis, std::size_t rank) {
  // One value serves all slices, whatever its number of dimensions.
  if (c.size() == 1) return std::vector<double>(std::size_t(len), c.at(0));
  if (std::int64_t(c.size()) != len || c.dims.size() > rank) return {};
  if (c.dims.size() == 1 && axis + 1 != rank) {
    // A 1-D zero point lists the slices whatever the rank (as ONNX defines it).
  } else {
    // Dimensions are lined up from the right, as in broadcasting, and must be 1 except on the
    // slice axis. With rank 4, axis 1 and `len` 8, dims {8, 1, 1} land on axes 1, 2, 3 and fit;
    // {1, 1, 8} would vary along axis 3 and gives an empty result.
    for (std::size_t d = 0; d < c.dims.size(); ++d) {
      const std::size_t at = rank - c.dims.size() + d;
      if (c.dims[d] != (at == axis ? len : 1)) return {};
    }
  }
  std::vector<double> v(static_cast<std::size_t>(len));
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = c.at(k);
  return v;
}

}  // namespace

// Matches the chain from its integer product: back to the DynamicQuantizeLinear, forward through
// Cast and Mul. That chain computes (qx - zx) · (w - zw) * (xs * ws), and (qx - zx) * xs is x up
// to rounding, so x · ((w - zw) * ws) can take its place. A product that does not match adds a
// reason and the loop goes on, so the caller gets them together.
std::vector<std::string> dequantize_dynamic(Graph& gr) {
  std::vector<std::string> reasons;
  // Edits are only recorded until apply, so the node indices and references used in the loop stay
  // valid. set_const adds initializers, not nodes.
  Edit ed(gr);
  auto& drop = ed.drop;
  auto& replace = ed.replace;
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    const bool conv = n.op_type() == "ConvInteger";
    if (!standard(n) || (n.op_type() != "MatMulInteger" && !conv)) continue;
    auto fail = [&](const std::string& why) { reasons.push_back(label(n) + ": " + why); };

    const int dq = producer_of(gr, n.input(0));
    // The product has to read output 0, the quantised values; the other two outputs are their
    // scale and zero point.
    if (dq < 0 || gr.g.node(dq).op_type() != "DynamicQuantizeLinear" || gr.g.node(dq).output(0) != n.input(0)) {
      fail("đầu vào không đến từ DynamicQuantizeLinear");
      continue;
    }
    const auto& d = gr.g.node(dq);
    // The zero point taken off in the product must be the one added in quantising. Only then do
    // the two cancel and leave the plain input.
    if (n.input_size() < 3 || d.output_size() < 3 || n.input(2) != d.output(2)) {
      fail("điểm không của đầu vào không phải của DynamicQuantizeLinear");
      continue;
    }
    std::optional<Const> w = n.input_size() > 1 && gr.is_const(n.input(1)) ? gr.value(n.input(1)) : std::nullopt;
    if (!w || !is_8bit(*w) || w->dims.size() < 2 || (!conv && w->dims.size() != 2)) {
      fail("trọng số không phải hằng số 8 bit");
      continue;
    }
    std::optional<Const> wz;
    if (n.input_size() > 3 && !n.input(3).empty()) {
      wz = gr.is_const(n.input(3)) ? gr.value(n.input(3)) : std::nullopt;
      if (!wz) {
        fail("điểm không của trọng số không phải hằng số");
        continue;
      }
    }
    // sole_consumer gives -1 when the integer result is also read elsewhere or is a graph output.
    // The chain cannot be replaced then, since that reader needs the integers. The same holds for
    // the Cast's output.
    const int cast = sole_consumer(gr, n.output(0));
    const auto* to = cast >= 0 ? find_attr(gr.g.node(cast), "to") : nullptr;
    const int mul = cast >= 0 ? sole_consumer(gr, gr.g.node(cast).output(0)) : -1;
    if (cast < 0 || gr.g.node(cast).op_type() != "Cast" || !to || to->i() != onnx::TensorProto::FLOAT || mul < 0 ||
        gr.g.node(mul).op_type() != "Mul" || gr.g.node(mul).input_size() != 2) {
      fail("kết quả không đi qua đúng một Cast sang số thực rồi một Mul");
      continue;
    }
    const auto& m = gr.g.node(mul);
    const std::string& scale_name = m.input(0) == gr.g.node(cast).output(0) ? m.input(1) : m.input(0);
    int seen = 0;
    std::optional<Const> prod;
    // xs must occur exactly once: without it the result is not in the input's units, and twice
    // would leave a dynamic factor that no constant weight can absorb. A missing `prod` means no
    // weight scale was found.
    if (!split_scale(gr, scale_name, d.output(1), seen, prod) || seen != 1 || !prod) {
      fail("hệ số tỉ lệ không tách được thành tỉ lệ động nhân hằng số");
      continue;
    }
    // Slices: columns of a (K, N) MatMul weight, output channels of a Conv
    // weight (M, C, k...).
    const std::int64_t slices = conv ? w->dims[0] : w->dims[1];
    const std::size_t rank = w->dims.size();
    // The scale multiplies the product's output, so its slice axis is the output's: channels at
    // axis 1 for a Conv, columns last for a MatMul.
    const std::vector<double> scale = per_slice(*prod, slices, conv ? 1 : rank - 1, rank);
    // A 1-D zero point is matched as a plain list, axis 0 of rank 1; one with more dimensions is
    // placed like the scale.
    const std::vector<double> zero =
        wz ? per_slice(*wz, slices, wz->dims.size() == 1 ? 0 : (conv ? 1 : rank - 1), wz->dims.size() == 1 ? 1 : rank)
           : std::vector<double>(std::size_t(slices), 0.0);
    if (scale.empty() || zero.empty()) {
      fail("hệ số tỉ lệ hoặc điểm không không khớp kích thước trọng số");
      continue;
    }
    Const deq;
    deq.type = onnx::TensorProto::FLOAT;
    deq.dims = w->dims;
    deq.f.resize(w->size());
    // Elements lie in row-major order, so a Conv's output channel is one contiguous run, while a
    // MatMul's columns alternate. For Conv weights of 4 x 3 x 2 x 2, `inner` is 12 and element 25
    // belongs to channel 2; for a MatMul with 3 columns, element 7 belongs to column 1.
    const std::size_t inner = conv ? w->size() / std::size_t(slices) : 1;
    for (std::size_t e = 0; e < w->size(); ++e) {
      const std::size_t s = conv ? e / inner : e % std::size_t(slices);
      // Const holds doubles; rounding to float keeps the value equal to what a FLOAT tensor can
      // store. A weight of 130 with zero point 128 and scale 0.5 becomes 1.0.
      deq.f[e] = double(float((double(w->i[e]) - zero[s]) * scale[s]));
    }
    const std::string wname = gr.fresh((n.name().empty() ? std::string("w") : n.name()) + "_dequantized");
    gr.set_const(wname, deq);
    // Reads the activation from before its quantisation and writes the Mul's output name, so later
    // nodes need no change.
    onnx::NodeProto f = make_node(conv ? "Conv" : "MatMul", {d.input(0), wname}, {m.output(0)}, gr.fresh(conv ? "conv" : "matmul"));
    // ConvInteger and Conv share their attributes (strides, pads, dilations, group), so they carry
    // over as they are.
    if (conv)
      for (const auto& a : n.attribute()) *f.add_attribute() = a;
    replace[mul] = std::move(f);
    // The DynamicQuantizeLinear is not marked, since other products may read the same quantised
    // input.
    drop[std::size_t(k)] = drop[std::size_t(cast)] = true;
    gr.note(n.op_type() + " -> " + (conv ? "Conv" : "MatMul"));
  }
  ed.apply();
  return reasons;
}

void drop_activation_qdq(Graph& gr) {
  Edit ed(gr);
  auto& drop = ed.drop;
  auto& replace = ed.replace;
  std::unordered_map<std::string, std::string> rename;
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& dq = gr.g.node(k);
    if (!standard(dq) || dq.op_type() != "DequantizeLinear") continue;
    const int qk = producer_of(gr, dq.input(0));
    if (qk < 0) continue;
    const auto& q = gr.g.node(qk);
    // A quantised constant is not an activation and is left out here.
    if (!standard(q) || q.op_type() != "QuantizeLinear" || gr.is_const(q.input(0))) continue;
    // Same scale and zero point on both sides: the pair only rounds.
    bool same = q.input_size() == dq.input_size();
    // Scale and zero point may be separate initializers with equal contents, so differing names
    // are compared by value. An input that is not a constant passes only under the same name.
    for (int i = 1; same && i < q.input_size(); ++i) {
      if (q.input(i) == dq.input(i)) continue;
      const auto a = gr.value(q.input(i)), b = gr.value(dq.input(i));
      same = a && b && a->dims == b->dims && a->ints() == b->ints() && a->f == b->f;
    }
    const auto* qa = find_attr(q, "axis");
    const auto* da = find_attr(dq, "axis");
    // An absent axis means 1, the ONNX default, so writing it out on one side makes no difference.
    same = same && (qa ? qa->i() : 1) == (da ? da->i() : 1);
    if (!same) continue;
    // The name of a graph output has to be written by some node, so the pair shrinks to an
    // Identity there instead of being renamed away.
    if (gr.is_output(dq.output(0))) {
      replace[k] = make_node("Identity", {q.input(0)}, {dq.output(0)}, gr.fresh("identity"));
    } else {
      rename[dq.output(0)] = q.input(0);
      // Only the DequantizeLinear goes: its QuantizeLinear may have other readers.
      drop[std::size_t(k)] = true;
    }
    gr.note("QuantizeLinear/DequantizeLinear pair dropped");
  }
  if (rename.empty() && replace.empty()) return;
  for (auto& n : *gr.g.mutable_node())
    for (auto& i : *n.mutable_input())
      if (auto it = rename.find(i); it != rename.end()) i = it->second;
  ed.apply();
}

// Writes y = (x - mean) / sqrt(mean((x - mean)^2) + eps) * scale + bias as separate nodes. The
// last of them takes the node's place and its output name, the others are emitted ahead of it.
std::vector<std::string> decompose_layer_norm(Graph& gr) {
  std::vector<std::string> reasons;
  std::unordered_map<std::string, Shape> shapes;
  bool inferred = false;
  Edit ed(gr);
  auto& before = ed.before;
  auto& replace = ed.replace;
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    if (!standard(n) || n.op_type() != "LayerNormalization" || n.input_size() < 2) continue;
    bool extra = false;
    // The optional outputs have no counterpart in the nodes written below, so the rewrite is
    // possible only when they go unread and are not graph outputs.
    for (int o = 1; o < n.output_size(); ++o)
      extra = extra || (!n.output(o).empty() && (gr.consumers.count(n.output(o)) || gr.is_output(n.output(o))));
    if (extra) {
      reasons.push_back(label(n) + ": đầu ra Mean/InvStdDev được dùng tiếp");
      continue;
    }
    const auto* ax = find_attr(n, "axis");
    const auto* ep = find_attr(n, "epsilon");
    // Absent attributes take the ONNX defaults, axis -1 and epsilon 1e-5.
    std::int64_t axis = ax ? ax->i() : -1;
    const double eps = ep ? ep->f() : 1e-5;
    std::vector<std::int64_t> axes;
    // Normalisation runs from `axis` to the last dimension. A negative axis counts from the end
    // and needs no rank: -2 gives {-2, -1}. Otherwise the rank is required: axis 1 of a 3-D input
    // gives {1, 2}.
    if (axis < 0) {
      for (std::int64_t a = axis; a < 0; ++a) axes.push_back(a);
    } else {
      // Inference covers the whole graph, so it is put off until a node needs it and then done
      // once.
      if (!inferred) shapes = gr.infer_shapes(), inferred = true;
      auto it = shapes.find(n.input(0));
      if (it == shapes.end()) {
        reasons.push_back(label(n) + ": không biết số chiều của đầu vào");
        continue;
      }
      for (std::int64_t a = axis; a < std::int64_t(it->second.size()); ++a) axes.push_back(a);
    }
    const std::string x = n.input(0), y = n.output(0), p = gr.fresh("ln");
    auto reduce = [&](const std::string& in, const std::string& out) {
      onnx::NodeProto r = make_node("ReduceMean", {in}, {out}, out);
      // From opset 18 on, ReduceMean takes its axes as an input; before that they are an
      // attribute.
      if (gr.opset >= 18) {
        const std::string an = p + "_axes";
        // The mean and the variance reduce over the same axes and share one constant.
        if (!gr.is_const(an)) gr.set_const(an, make_ints({std::int64_t(axes.size())}, axes));
        r.add_input(an);
      } else {
        auto* a = r.add_attribute();
        a->set_name("axes");
        a->set_type(onnx::AttributeProto::INTS);
        for (std::int64_t v : axes) a->add_ints(v);
      }
      auto* kd = r.add_attribute();
      kd->set_name("keepdims");
      kd->set_type(onnx::AttributeProto::INT);
      // Reduced dimensions stay as 1 so that the result broadcasts against x: 2 x 5 x 8 over the
      // last axis gives 2 x 5 x 1.
      kd->set_i(1);
      return r;
    };
    gr.set_const(p + "_eps", make_floats({1}, {double(float(eps))}));
    std::vector<onnx::NodeProto> seq;
    seq.push_back(reduce(x, p + "_mean"));
    seq.push_back(make_node("Sub", {x, p + "_mean"}, {p + "_d"}, p + "_d"));
    seq.push_back(make_node("Mul", {p + "_d", p + "_d"}, {p + "_d2"}, p + "_d2"));
    seq.push_back(reduce(p + "_d2", p + "_var"));
    seq.push_back(make_node("Add", {p + "_var", p + "_eps"}, {p + "_ve"}, p + "_ve"));
    seq.push_back(make_node("Sqrt", {p + "_ve"}, {p + "_sd"}, p + "_sd"));
    seq.push_back(make_node("Div", {p + "_d", p + "_sd"}, {p + "_n"}, p + "_n"));
    // Bias is optional, and an empty name also means absent. Without it the Mul by scale is the
    // last node and writes `y` itself.
    const bool bias = n.input_size() > 2 && !n.input(2).empty();
    seq.push_back(make_node("Mul", {p + "_n", n.input(1)}, {bias ? p + "_ns" : y}, p + "_ns"));
    if (bias) seq.push_back(make_node("Add", {p + "_ns", n.input(2)}, {y}, p + "_y"));
    // Order in `seq` is order of evaluation: the nodes that stay in it go ahead of k, so the one
    // moved out here finds its inputs written.
    replace[k] = std::move(seq.back());
    seq.pop_back();
    before[k] = std::move(seq);
    gr.note("LayerNormalization decomposed");
  }
  ed.apply();
  return reasons;
}

// Looks at Mul, Div, Add and Sub with one constant operand. A scalar Mul or Div moves ahead of the
// MatMul that feeds it; a constant along the last axis becomes 1-D, and for Mul and Div the tensor
// is folded to two dimensions around the operation as well.
void opencv_forms(Graph& gr) {
  const auto shapes = gr.infer_shapes();
  Edit ed(gr);
  auto& drop = ed.drop;
  auto& before = ed.before;
  auto& replace = ed.replace;
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& n = gr.g.node(k);
    const std::string& op = n.op_type();
    if (!standard(n) || n.input_size() != 2 || (op != "Mul" && op != "Div" && op != "Add" && op != "Sub")) continue;
    const bool c0 = gr.is_const(n.input(0)), c1 = gr.is_const(n.input(1));
    // Two constants or two activations: neither form applies.
    if (c0 == c1) continue;
    const bool commutes = op == "Mul" || op == "Add";
    // A constant minus or divided by a tensor cannot swap its operands. Past this line a constant
    // in first place implies Mul or Add.
    if (c0 && !commutes) continue;
    const std::string& v = c0 ? n.input(1) : n.input(0);
    const auto c = gr.value(c0 ? n.input(0) : n.input(1));
    if (!c || !c->floating()) continue;

    // A scalar scale behind a MatMul of two activations: OpenCV fuses it
    // into that MatMul and then drops it. Scale the first factor instead.
    if (c->size() == 1 && op != "Add" && op != "Sub") {
      const int mm = producer_of(gr, v);
      // Other readers of the MatMul would see scaled values, so this node has to be its only one.
      // A node with an edit already recorded is left alone, because the graph still shows its old
      // form: in (A·B) * 2 * 3 the second Mul finds the first one dropped and stays.
      if (mm < 0 || sole_consumer(gr, v) != k || drop[std::size_t(mm)] || replace.count(mm)) continue;
      const auto& m = gr.g.node(mm);
      if (!standard(m) || m.op_type() != "MatMul" || gr.is_const(m.input(0)) || gr.is_const(m.input(1))) continue;
      const std::string scaled = gr.fresh("scaled");
      // (A·B) * c equals (A * c)·B, and likewise for division. The operation is kept with the
      // constant second, which for a Div it already was.
      before[mm].push_back(make_node(op, {m.input(0), c0 ? n.input(0) : n.input(1)}, {scaled}, scaled));
      onnx::NodeProto moved = m;
      moved.set_input(0, scaled);
      // Takes over the scale's output name, so its readers are not touched.
      moved.set_output(0, n.output(0));
      replace[mm] = std::move(moved);
      drop[std::size_t(k)] = true;
      gr.note("scale moved ahead of MatMul");
      continue;
    }

    // A per-feature constant on a tensor of rank 3 or more: OpenCV applies
    // a constant along axis 1. Add / Sub take it as 1-D; Mul / Div run on
    // the tensor folded to two dimensions.
    auto it = shapes.find(v);
    // Without a known shape the last axis cannot be told from the others, so the node stays as it
    // is.
    if (it == shapes.end() || it->second.size() < 3 || c->size() < 2) continue;
    const Shape& s = it->second;
    const std::int64_t width = s.back();
    // Having as many elements as the last axis is not enough. On 2 x 4 x 4, a constant {4, 1} has
    // 4 elements but runs along axis 1; {4} and {1, 1, 4} pass.
    bool last_only = std::int64_t(c->size()) == width && c->dims.size() <= s.size();
    for (std::size_t d = 0; last_only && d + 1 < c->dims.size(); ++d) last_only = c->dims[d] == 1;
    if (!last_only) continue;
    // Already in the wanted form. A constant in first place still goes on, to be put second.
    if ((op == "Add" || op == "Sub") && c->dims.size() == 1 && !c0) continue;
    // A new constant is written because the old one may have readers that need its shape.
    const std::string flat = gr.fresh("feature");
    Const c1d = *c;
    c1d.dims = {width};
    gr.set_const(flat, c1d);
    if (op == "Add" || op == "Sub") {
      onnx::NodeProto r = n;
      r.set_input(0, v);
      r.set_input(1, flat);
      replace[k] = std::move(r);
      gr.note("per-feature " + op + " made 1-D");
      continue;
    }
    const std::string two = gr.fresh("rows"), back = gr.fresh("shape"), y2 = gr.fresh("rows_out");
    // The -1 gathers the leading dimensions: 2 x 5 x 768 becomes 10 x 768, is scaled by 768 values
    // and goes back to 2 x 5 x 768.
    gr.set_const(two + "_shape", make_ints({2}, {-1, width}));
    // The way back uses the inferred sizes, so the rewritten graph is bound to the input sizes it
    // was fitted for.
    gr.set_const(back, make_ints({std::int64_t(s.size())}, s));
    before[k].push_back(make_node("Reshape", {v, two + "_shape"}, {two}, two));
    before[k].push_back(make_node(op, {two, flat}, {y2}, y2));
    replace[k] = make_node("Reshape", {y2, back}, {n.output(0)}, gr.fresh("reshape"));
    gr.note("per-feature " + op + " on 3-D run in 2-D");
  }
  ed.apply();
}

}  // namespace onnxfit::detail
