/*
 * Keeps a graph's constants, names and producer/consumer links for the rewriting passes, and holds
 * the passes that make constants explicit, fold them and drop what nothing reads. Constants and
 * nodes are found by position in the protobuf lists, so whatever moves entries makes those
 * positions stale: index() has to run again once nodes were added or removed, which building an
 * Edit does. An Edit collects changes against one numbering and apply() carries them out together.
 * fold feeds on infer_shapes and on the constants it stores itself through set_const.
 */
#include "onnxfit/graph.h"

#include <onnx/shape_inference/implementation.h>

#include <algorithm>

namespace onnxfit::detail {

namespace {

// Counted in elements, not bytes. A larger constant is decoded from its initializer at each
// value() call instead of being held twice.
constexpr std::size_t CACHE_MAX_VALUES = 4096;

}  // namespace

// Works on `m` in place, so the model must outlive the Graph. The names of initializers, node
// outputs and inputs are gathered here so that fresh() can avoid them.
Graph::Graph(onnx::ModelProto& m) : model(m), g(*m.mutable_graph()) {
  for (const auto& o : m.opset_import())
    if (o.domain().empty() || o.domain() == "ai.onnx") opset = int(o.version());
  for (int k = 0; k < g.initializer_size(); ++k) {
    init_[g.initializer(k).name()] = k;
    names_.insert(g.initializer(k).name());
  }
  for (const auto& n : g.node())
    for (const auto& o : n.output()) names_.insert(o);
  for (const auto& i : g.input()) names_.insert(i.name());
}

bool Graph::is_const(const std::string& name) const { return init_.count(name) != 0; }

// nullopt has two meanings: the name is no constant, or it is one that from_proto cannot hold.
// is_const() alone therefore does not promise a value.
std::optional<Const> Graph::value(const std::string& name) {
  if (auto it = cache_.find(name); it != cache_.end()) return it->second;
  auto it = init_.find(name);
  if (it == init_.end()) return std::nullopt;
  auto c = from_proto(g.initializer(it->second));
  if (c && c->size() <= CACHE_MAX_VALUES) cache_[name] = *c;
  return c;
}

void Graph::set_const(const std::string& name, const Const& c) {
  // Otherwise value() would go on returning the tensor that is replaced here.
  cache_.erase(name);
  names_.insert(name);
  onnx::TensorProto t = to_proto(c, name);
  if (auto it = init_.find(name); it != init_.end()) {
    *g.mutable_initializer(it->second) = std::move(t);
  } else {
    // Taken before the add: with 3 initializers the new one lands at position 3.
    init_[name] = g.initializer_size();
    *g.add_initializer() = std::move(t);
  }
}

// One counter serves all bases: after "onnxfit_norm_1", base "mul" tries "onnxfit_mul_2". The name
// is reserved at once, before any node uses it.
std::string Graph::fresh(const std::string& base) {
  std::string name;
  do name = "onnxfit_" + base + "_" + std::to_string(++counter_);
  while (names_.count(name));
  names_.insert(name);
  return name;
}

void Graph::index() {
  producer.clear();
  consumers.clear();
  for (int k = 0; k < g.node_size(); ++k) {
    for (const auto& o : g.node(k).output())
      if (!o.empty()) producer[o] = k;
    // A node is listed once per input, so Mul(d, d) appears twice among the consumers of d and
    // sole_consumer(d) gives -1. Empty names stand for absent optional inputs.
    for (const auto& i : g.node(k).input())
      if (!i.empty()) consumers[i].push_back(k);
  }
}

bool Graph::is_output(const std::string& name) const {
  return std::any_of(g.output().begin(), g.output().end(), [&](const auto& o) { return o.name() == name; });
}

// Inference writes its results into the model itself; value infos and outputs are saved first and
// put back, so callers see the graph unchanged.
std::unordered_map<std::string, Shape> Graph::infer_shapes() {
  const auto saved_info = g.value_info();
  const auto saved_out = g.output();
  try {
    onnx::shape_inference::InferShapes(model);
  } catch (const std::exception&) {
    // Shapes stay unknown where inference gave up.
  }
  std::unordered_map<std::string, Shape> shapes;
  auto take = [&](const onnx::ValueInfoProto& vi) {
    if (!vi.type().has_tensor_type() || !vi.type().tensor_type().has_shape()) return;
    Shape s;
    for (const auto& d : vi.type().tensor_type().shape().dim()) {
      // One symbolic size drops the whole shape: [N, 3, 224] counts as unknown. A scalar is kept,
      // as an empty Shape.
      if (!d.has_dim_value() || d.dim_value() < 0) return;
      s.push_back(d.dim_value());
    }
    shapes[vi.name()] = s;
  };
  for (const auto& vi : g.value_info()) take(vi);
  for (const auto& vi : g.input()) take(vi);
  for (const auto& vi : g.output()) take(vi);
  *g.mutable_value_info() = saved_info;
  *g.mutable_output() = saved_out;
  return shapes;
}

void Graph::note(const std::string& what, int n) {
  for (auto& [w, c] : notes)
    if (w == what) {
      c += n;
      return;
    }
  notes.emplace_back(what, n);
}

const onnx::AttributeProto* find_attr(const onnx::NodeProto& n, const char* name) {
  for (const auto& a : n.attribute())
    if (a.name() == name) return &a;
  return nullptr;
}

bool standard(const onnx::NodeProto& n) { return n.domain().empty() || n.domain() == "ai.onnx"; }

// Gives -1 for no reader, for several, and for a graph output, whose value is needed outside the
// nodes too. Relies on a current index().
int sole_consumer(const Graph& gr, const std::string& name) {
  auto it = gr.consumers.find(name);
  if (it == gr.consumers.end() || it->second.size() != 1 || gr.is_output(name)) return -1;
  return it->second[0];
}

// -1 for graph inputs and initializers, which no node makes.
int producer_of(const Graph& gr, const std::string& name) {
  auto it = gr.producer.find(name);
  return it == gr.producer.end() ? -1 : it->second;
}

// Edits are keyed by the node positions of this moment, so the node list must keep its length and
// order until apply().
Edit::Edit(Graph& g) : gr(g), drop(std::size_t(g.g.node_size()), false) { g.index(); }

// Nodes in `before` go out ahead of position k even if k is dropped, and a replacement wins over a
// drop. The edits are moved out, so an Edit applies once; the index still describes the old list
// afterwards.
void Edit::apply() {
  google::protobuf::RepeatedPtrField<onnx::NodeProto> out;
  for (int k = 0; k < gr.g.node_size(); ++k) {
    if (auto it = before.find(k); it != before.end())
      for (auto& n : it->second) *out.Add() = std::move(n);
    if (auto it = replace.find(k); it != replace.end())
      *out.Add() = std::move(it->second);
    else if (!drop[std::size_t(k)])
      *out.Add() = gr.g.node(k);
  }
  gr.g.mutable_node()->Swap(&out);
}

onnx::NodeProto make_node(const std::string& op, const std::vector<std::string>& in,
                          const std::vector<std::string>& out, const std::string& name) {
  onnx::NodeProto n;
  n.set_op_type(op);
  n.set_name(name);
  for (const auto& i : in) n.add_input(i);
  for (const auto& o : out) n.add_output(o);
  return n;
}

void constants_to_initializers(Graph& gr) {
  auto* nodes = gr.g.mutable_node();
  for (int k = 0; k < nodes->size();) {
    const auto& n = nodes->Get(k);
    if (n.op_type() == "Constant" && n.domain().empty() && n.output_size() == 1 && !gr.is_output(n.output(0))) {
      if (auto c = constant_node_value(n)) {
        // Stored under the node's output name, so its readers need no rewiring. This must precede
        // the delete, as `n` refers into the list.
        gr.set_const(n.output(0), *c);
        nodes->DeleteSubrange(k, 1);
        continue;
      }
    }
    ++k;
  }
}

// Overwrites all dimensions, rank included; names that match no tensor input are ignored. Sizes
// fixed here can let infer_shapes report shapes that were symbolic.
void fix_input_shapes(Graph& gr, const std::vector<std::pair<std::string, Shape>>& shapes) {
  for (auto& in : *gr.g.mutable_input())
    for (const auto& [name, dims] : shapes) {
      if (in.name() != name || !in.type().has_tensor_type()) continue;
      auto* shape = in.mutable_type()->mutable_tensor_type()->mutable_shape();
      shape->clear_dim();
      for (std::int64_t d : dims) shape->add_dim()->set_dim_value(d);
    }
}

void fold(Graph& gr) {
  // Every round can make more shapes static (a Reshape whose target shape
  // just folded), so rounds go on until one changes nothing.
  for (int round = 0; round <= gr.g.node_size(); ++round) {
    // Taken once per round, while constants folded in this round are visible at once to the nodes
    // after them.
    const auto shapes = gr.infer_shapes();
    auto* nodes = gr.g.mutable_node();
    bool changed = false;
    for (int k = 0; k < nodes->size();) {
      const onnx::NodeProto& n = nodes->Get(k);
      const bool standard = n.domain().empty() || n.domain() == "ai.onnx";
      bool to_output = false;
      for (const auto& o : n.output()) to_output = to_output || gr.is_output(o);
      std::optional<std::vector<Const>> out;
      // A node without inputs would otherwise pass as having only constant ones. Nodes that make a
      // graph output stay, so the output keeps its producer.
      if (standard && !to_output && n.input_size() > 0) {
        // Shape needs only the static shape of its input, not its value.
        if (n.op_type() == "Shape") {
          auto it = shapes.find(n.input(0));
          if (it != shapes.end()) {
            const auto rank = std::int64_t(it->second.size());
            std::int64_t start = 0, end = rank;
            if (const auto* a = find_attr(n, "start")) start = a->i();
            if (const auto* a = find_attr(n, "end")) end = a->i();
            if (start < 0) start += rank;
            if (end < 0) end += rank;
            // For shape [2, 3, 224, 224], start -2 becomes 2 and end stays 4, giving [224, 224].
            // Clamping `end` to at least `start` makes a reversed range an empty tensor.
            start = std::clamp<std::int64_t>(start, 0, rank);
            end = std::clamp<std::int64_t>(end, start, rank);
            out = std::vector<Const>{make_ints({end - start}, {it->second.begin() + start, it->second.begin() + end})};
          }
        } else {
          std::vector<std::optional<Const>> in;
          bool all = true;
          for (const auto& i : n.input()) {
            if (i.empty()) {
              // Keeps the later inputs at their positions.
              in.emplace_back();
              continue;
            }
            if (!gr.is_const(i)) {
              all = false;
              break;
            }
            in.push_back(gr.value(i));
            // A constant that cannot be read must stop the fold, since evaluate() would take the
            // empty slot for an absent input.
            if (!in.back()) all = false;
          }
          if (all) out = evaluate(n, in, gr.opset);
        }
      }
      if (out && out->size() == std::size_t(n.output_size())) {
        gr.note("folded " + n.op_type());
        for (int o = 0; o < n.output_size(); ++o) gr.set_const(n.output(o), (*out)[std::size_t(o)]);
        nodes->DeleteSubrange(k, 1);
        changed = true;
        continue;
      }
      ++k;
    }
    if (!changed) return;
  }
}

void prune(Graph& gr) {
  std::unordered_set<std::string> live;
  for (const auto& o : gr.g.output()) live.insert(o.name());
  auto* nodes = gr.g.mutable_node();
  std::vector<bool> keep(std::size_t(nodes->size()), false);
  // Walking backwards meets readers before producers, as ONNX lists nodes in topological order, so
  // one pass finds everything the outputs depend on.
  for (int k = nodes->size(); k-- > 0;) {
    const auto& n = nodes->Get(k);
    bool used = false;
    for (const auto& o : n.output()) used = used || live.count(o);
    if (!used) continue;
    keep[std::size_t(k)] = true;
    for (const auto& i : n.input()) live.insert(i);
  }
  int w = 0;
  for (int k = 0; k < nodes->size(); ++k)
    if (keep[std::size_t(k)]) {
      // Slots from w to k hold only dropped nodes, so swapping keeps the survivors in order: with
      // keep = {1, 0, 1}, node 2 moves to slot 1 and the tail is cut.
      if (w != k) nodes->SwapElements(w, k);
      ++w;
    }
  nodes->DeleteSubrange(w, nodes->size() - w);

  std::unordered_set<std::string> declared;
  // Collected before the removal, to tell inputs that merely declare an initializer from real
  // ones, which stay even when unread.
  for (const auto& t : gr.g.initializer()) declared.insert(t.name());
  auto* inits = gr.g.mutable_initializer();
  w = 0;
  for (int k = 0; k < inits->size(); ++k)
    if (live.count(inits->Get(k).name())) {
      if (w != k) inits->SwapElements(w, k);
      ++w;
    }
  inits->DeleteSubrange(w, inits->size() - w);
  // Graph inputs that only declared a removed initializer go too.
  auto* inputs = gr.g.mutable_input();
  for (int k = 0; k < inputs->size();) {
    const std::string& name = inputs->Get(k).name();
    if (!live.count(name) && declared.count(name)) {
      inputs->DeleteSubrange(k, 1);
      continue;
    }
    ++k;
  }
  // Shapes recorded for values that are gone would only confuse a reader.
  auto* info = gr.g.mutable_value_info();
  for (int k = 0; k < info->size();) {
    if (!live.count(info->Get(k).name())) {
      info->DeleteSubrange(k, 1);
      continue;
    }
    ++k;
  }
}

}  // namespace onnxfit::detail
