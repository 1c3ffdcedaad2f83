// Rewrites into this adapter's own layers (see blas.h): a LayerNorm's
// normalisation written out as ReduceMean, Sub, Pow, ReduceMean, Add, Sqrt
// and Div becomes one layer; GELU's Erf form behind a product runs inside
// that product's layer.
#include "onnxfit/blas.h"
#include "onnxfit/graph.h"

#include <cmath>

namespace onnxfit::detail {

namespace {

// The value of a constant of one floating value, or nullopt.
std::optional<double> scalar(Graph& gr, const std::string& name) {
  if (!gr.is_const(name)) return std::nullopt;
  const auto c = gr.value(name);
  if (!c || !c->floating() || c->size() != 1) return std::nullopt;
  return c->f[0];
}

const onnx::NodeProto* node_of(const Graph& gr, const std::string& value, const char* op, int inputs) {
  const int p = producer_of(gr, value);
  if (p < 0) return nullptr;
  const auto& n = gr.g.node(p);
  if (!standard(n) || n.op_type() != op || n.input_size() != inputs || n.output_size() != 1) return nullptr;
  return &n;
}

// Shapes as ONNX infers them, the row layers already written taken for what
// they are to shapes: each keeps its input's.
std::unordered_map<std::string, Shape> row_shapes(Graph& gr) {
  std::vector<std::pair<int, onnx::NodeProto>> rows;
  for (int k = 0; k < gr.g.node_size(); ++k) {
    onnx::NodeProto& n = *gr.g.mutable_node(k);
    if (n.op_type() != NORM_ROWS && n.op_type() != SOFTMAX_ROWS) continue;
    rows.emplace_back(k, n);
    n.set_op_type("Identity");
    n.clear_attribute();
  }
  auto shapes = gr.infer_shapes();
  for (auto& [k, n] : rows) *gr.g.mutable_node(k) = std::move(n);
  return shapes;
}

// Whether `axis` is the last axis of `in`, of a known rank of 2 or more:
// the row layers see OpenCV's 1-D blobs as columns, one value per row.
bool last_of_rows(Graph& gr, const std::string& in, std::int64_t axis,
                  std::optional<std::unordered_map<std::string, Shape>>& shapes) {
  if (!shapes) shapes = row_shapes(gr);
  const auto it = shapes->find(in);
  if (it == shapes->end() || it->second.size() < 2) return false;
  return axis == -1 || axis == std::int64_t(it->second.size()) - 1;
}

// Whether `r` is a ReduceMean of `in` over its last axis alone, keeping dims.
bool mean_over_last(Graph& gr, const onnx::NodeProto& r, const std::string& in,
                    std::optional<std::unordered_map<std::string, Shape>>& shapes) {
  if (r.input(0) != in) return false;
  std::vector<std::int64_t> axes;
  if (const auto* a = find_attr(r, "axes")) {
    if (r.input_size() != 1) return false;
    axes.assign(a->ints().begin(), a->ints().end());
  } else {
    if (r.input_size() != 2 || !gr.is_const(r.input(1))) return false;
    const auto c = gr.value(r.input(1));
    if (!c || c->floating()) return false;
    axes = c->ints();
  }
  for (const auto& a : r.attribute())
    if (a.name() != "axes" && !(a.name() == "keepdims" && a.i() == 1)) return false;
  return axes.size() == 1 && last_of_rows(gr, in, axes[0], shapes);
}

struct Norm {
  std::string x;
  float eps = 0.0f;
  std::vector<int> nodes;  // the pattern's nodes but the last (the Div)
};

// The normalisation (x - mean) / sqrt(var + eps) over the last axis that
// ends in node k, matched strictly: every value between x and the output is
// read only inside the pattern.
std::optional<Norm> norm_at(Graph& gr, int k, std::optional<std::unordered_map<std::string, Shape>>& shapes) {
  const auto& div = gr.g.node(k);
  if (!standard(div) || div.op_type() != "Div" || div.input_size() != 2 || div.output_size() != 1) return std::nullopt;
  const std::string &d = div.input(0), &sd = div.input(1);
  const auto* sqrt = node_of(gr, sd, "Sqrt", 1);
  if (!sqrt || sole_consumer(gr, sd) != k) return std::nullopt;
  const auto* add = node_of(gr, sqrt->input(0), "Add", 2);
  if (!add || sole_consumer(gr, sqrt->input(0)) != producer_of(gr, sd)) return std::nullopt;
  const bool eps_first = gr.is_const(add->input(0));
  const std::string& var = add->input(eps_first ? 1 : 0);
  const auto eps = scalar(gr, add->input(eps_first ? 0 : 1));
  if (!eps || !std::isfinite(*eps) || *eps < 0.0 || gr.is_const(var)) return std::nullopt;
  const auto* rm2 = node_of(gr, var, "ReduceMean", 1);
  if (!rm2) rm2 = node_of(gr, var, "ReduceMean", 2);
  if (!rm2 || sole_consumer(gr, var) != producer_of(gr, sqrt->input(0))) return std::nullopt;
  const std::string& d2 = rm2->input(0);
  const int sq_at = producer_of(gr, d2);
  if (sq_at < 0 || sole_consumer(gr, d2) != producer_of(gr, var)) return std::nullopt;
  const auto& sq = gr.g.node(sq_at);
  const bool pow2 = standard(sq) && sq.op_type() == "Pow" && sq.input_size() == 2 && sq.input(0) == d &&
                    scalar(gr, sq.input(1)) == 2.0;
  const bool self = standard(sq) && sq.op_type() == "Mul" && sq.input_size() == 2 && sq.input(0) == d &&
                    sq.input(1) == d;
  if (!pow2 && !self) return std::nullopt;
  const auto* sub = node_of(gr, d, "Sub", 2);
  if (!sub || gr.is_output(d)) return std::nullopt;
  for (int c : gr.consumers.at(d))
    if (c != k && c != sq_at) return std::nullopt;
  const std::string &x = sub->input(0), &mean = sub->input(1);
  if (gr.is_const(x)) return std::nullopt;
  const auto* rm1 = node_of(gr, mean, "ReduceMean", rm2->input_size());
  if (!rm1 || sole_consumer(gr, mean) != producer_of(gr, d)) return std::nullopt;
  if (!mean_over_last(gr, *rm1, x, shapes) || !mean_over_last(gr, *rm2, d2, shapes)) return std::nullopt;
  return Norm{x, float(*eps),
              {producer_of(gr, mean), producer_of(gr, d), sq_at, producer_of(gr, var), producer_of(gr, sqrt->input(0)),
               producer_of(gr, sd)}};
}

}  // namespace

void mark_norms(Graph& gr) {
  gr.index();
  std::optional<std::unordered_map<std::string, Shape>> shapes;
  for (int k = 0; k < gr.g.node_size(); ++k)
    if (auto m = norm_at(gr, k, shapes)) {
      gr.norms.insert(gr.g.node(k).output(0));
      gr.norms.insert(gr.g.node(k).input(0));
    }
}

void norm_rows(Graph& gr) {
  Edit ed(gr);
  std::optional<std::unordered_map<std::string, Shape>> shapes;
  for (int k = 0; k < gr.g.node_size(); ++k) {
    if (gr.g.node(k).output_size() != 1 || !gr.norms.count(gr.g.node(k).output(0))) continue;
    const auto m = norm_at(gr, k, shapes);
    if (!m) continue;
    onnx::NodeProto n = make_node(NORM_ROWS, {m->x}, {gr.g.node(k).output(0)}, gr.fresh("norm"));
    auto* a = n.add_attribute();
    a->set_name("epsilon");
    a->set_type(onnx::AttributeProto::FLOAT);
    a->set_f(m->eps);
    for (int p : m->nodes) ed.drop[std::size_t(p)] = true;
    ed.replace[k] = std::move(n);
    gr.note("LayerNorm -> one layer");
  }
  ed.apply();
}

void softmax_rows(Graph& gr) {
  std::optional<std::unordered_map<std::string, Shape>> shapes;
  for (auto& n : *gr.g.mutable_node()) {
    if (!standard(n) || n.op_type() != "Softmax" || n.input_size() != 1 || n.output_size() != 1) continue;
    const auto* ax = find_attr(n, "axis");
    if (n.attribute_size() > (ax ? 1 : 0)) continue;
    // Before opset 13 the axis (1 by default) flattens all axes from it on:
    // the same as the last axis when it is the last.
    const std::int64_t axis = ax ? ax->i() : gr.opset >= 13 ? -1 : 1;
    if (!last_of_rows(gr, n.input(0), axis, shapes)) continue;
    n.set_op_type(SOFTMAX_ROWS);
    n.clear_attribute();
    gr.note("Softmax -> one layer");
  }
}

void gelu_into_products(Graph& gr) {
  Edit ed(gr);
  for (int k = 0; k < gr.g.node_size(); ++k) {
    const auto& g = gr.g.node(k);
    if (!standard(g) || g.op_type() != BLAS_GEMM || g.output_size() != 1 || g.attribute_size() != 0) continue;
    // y = the product, or its reshape.
    std::string y = g.output(0);
    int shape_at = sole_consumer(gr, y);
    if (shape_at >= 0) {
      const auto& r = gr.g.node(shape_at);
      if (standard(r) && r.op_type() == "Reshape" && r.input_size() == 2 && r.input(0) == y)
        y = r.output(0);
      else
        shape_at = -1;
    }
    // y (1 + erf(y / c)): y read by the Div and the Mul alone.
    const auto it = gr.consumers.find(y);
    if (it == gr.consumers.end() || it->second.size() != 2 || gr.is_output(y)) continue;
    int div_at = it->second[0], mul_at = it->second[1];
    if (gr.g.node(div_at).op_type() != "Div") std::swap(div_at, mul_at);
    const auto& div = gr.g.node(div_at);
    if (!standard(div) || div.op_type() != "Div" || div.input_size() != 2 || div.input(0) != y) continue;
    const auto c = scalar(gr, div.input(1));
    if (!c || !std::isfinite(*c) || *c == 0.0) continue;
    const int erf_at = sole_consumer(gr, div.output(0));
    if (erf_at < 0) continue;
    const auto& erf = gr.g.node(erf_at);
    if (!standard(erf) || erf.op_type() != "Erf" || erf.input_size() != 1 || erf.output_size() != 1) continue;
    const int add_at = sole_consumer(gr, erf.output(0));
    if (add_at < 0) continue;
    const auto& add = gr.g.node(add_at);
    if (!standard(add) || add.op_type() != "Add" || add.input_size() != 2 || add.output_size() != 1) continue;
    const int one = add.input(0) == erf.output(0) ? 1 : 0;
    if (add.input(1 - one) != erf.output(0) || scalar(gr, add.input(one)) != 1.0) continue;
    if (sole_consumer(gr, add.output(0)) != mul_at) continue;
    const auto& mul = gr.g.node(mul_at);
    if (!standard(mul) || mul.op_type() != "Mul" || mul.input_size() != 2 || mul.output_size() != 1) continue;
    const bool pair = (mul.input(0) == y && mul.input(1) == add.output(0)) ||
                      (mul.input(1) == y && mul.input(0) == add.output(0));
    if (!pair) continue;

    onnx::NodeProto fused = g;
    auto* act = fused.add_attribute();
    act->set_name("activation");
    act->set_type(onnx::AttributeProto::STRING);
    act->set_s("gelu");
    auto* dv = fused.add_attribute();
    dv->set_name("divisor");
    dv->set_type(onnx::AttributeProto::FLOAT);
    dv->set_f(float(*c));
    if (shape_at >= 0) {
      onnx::NodeProto r = gr.g.node(shape_at);
      r.set_output(0, mul.output(0));
      ed.replace[shape_at] = std::move(r);
    } else {
      fused.set_output(0, mul.output(0));
    }
    ed.replace[k] = std::move(fused);
    for (int p : {div_at, erf_at, add_at, mul_at}) ed.drop[std::size_t(p)] = true;
    gr.note("GELU into the product ahead");
  }
  ed.apply();
}

}  // namespace onnxfit::detail
