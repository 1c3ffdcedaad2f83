#pragma once
// The graph being rewritten and the rewriting passes. Internal to onnxfit.
#include "onnxfit/consts.h"

#include <onnx/onnx_pb.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace onnxfit::detail {

using Shape = std::vector<std::int64_t>;

class Graph {
 public:
  explicit Graph(onnx::ModelProto& m);

  onnx::ModelProto& model;
  onnx::GraphProto& g;
  int opset = 1;

  bool is_const(const std::string& name) const;
  // The constant's value; nullopt when `name` is not a constant this
  // evaluator can hold. Small values are cached.
  std::optional<Const> value(const std::string& name);
  // Adds or replaces the initializer `name`.
  void set_const(const std::string& name, const Const& c);
  std::string fresh(const std::string& base);

  // Producer node index and consumer node indices of every value name,
  // rebuilt by index().
  void index();
  std::unordered_map<std::string, int> producer;
  std::unordered_map<std::string, std::vector<int>> consumers;
  bool is_output(const std::string& name) const;

  // Static shapes from ONNX shape inference (only fully known shapes). The
  // model's value_info is left as it was.
  std::unordered_map<std::string, Shape> infer_shapes();

  // Counts of rewrites by kind, in first-seen order, for Fitted::changes.
  void note(const std::string& what, int n = 1);
  std::vector<std::pair<std::string, int>> notes;

  // Outputs of the Gemms linear_forms wrote for products with constant weights.
  std::unordered_set<std::string> products;
  // Values inside LayerNorms that norm_rows will write as one layer, which
  // the passes in between leave as they are.
  std::unordered_set<std::string> norms;
  // Softmaxes over the last axis stay for softmax_rows.
  bool softmax_rows = false;
  // With products on OpenBLAS, matmul_as_conv leaves MatMuls of two
  // activations as they are and names their outputs here.
  bool blas = false;
  std::unordered_set<std::string> matmuls;

 private:
  std::unordered_map<std::string, int> init_;  // initializer name -> index
  std::unordered_map<std::string, Const> cache_;
  std::unordered_set<std::string> names_;
  int counter_ = 0;
};

const onnx::AttributeProto* find_attr(const onnx::NodeProto& n, const char* name);
// Whether the node belongs to the default ONNX domain.
bool standard(const onnx::NodeProto& n);
// The one node reading `name`, or -1 when there are none, several, or the
// value is also a graph output. Reads the index of Graph::index().
int sole_consumer(const Graph& gr, const std::string& name);
// The node writing `name`, or -1 (a graph input or a constant).
int producer_of(const Graph& gr, const std::string& name);
onnx::NodeProto make_node(const std::string& op, const std::vector<std::string>& in,
                          const std::vector<std::string>& out, const std::string& name);

// Edits to the node list, applied in one go: nodes marked to drop go,
// `before[k]` nodes are emitted ahead of node k, `replace[k]` takes node k's
// place. Indexes the graph when made.
struct Edit {
  explicit Edit(Graph& g);
  Graph& gr;
  std::vector<bool> drop;
  std::map<int, std::vector<onnx::NodeProto>> before;
  std::map<int, onnx::NodeProto> replace;

  void apply();
};

// Passes, in the order the adapter runs them. Each returns the reasons it
// could not rewrite something (empty = fine).
void constants_to_initializers(Graph& gr);
void fix_input_shapes(Graph& gr, const std::vector<std::pair<std::string, Shape>>& shapes);
void fold(Graph& gr);
std::vector<std::string> dequantize_dynamic(Graph& gr);
void drop_activation_qdq(Graph& gr);
std::vector<std::string> decompose_layer_norm(Graph& gr);
void scalars_outward(Graph& gr);
void linear_forms(Graph& gr);
void opencv_forms(Graph& gr);
void matmul_as_conv(Graph& gr);
void softmax_forms(Graph& gr);
void mark_norms(Graph& gr);
void batch_forms(Graph& gr);
void merge_reshapes(Graph& gr);
void norm_rows(Graph& gr);
void softmax_rows(Graph& gr);
void blas_products(Graph& gr);
void gelu_into_products(Graph& gr);
void prune(Graph& gr);

}  // namespace onnxfit::detail
