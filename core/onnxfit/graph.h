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

 private:
  std::unordered_map<std::string, int> init_;  // initializer name -> index
  std::unordered_map<std::string, Const> cache_;
  std::unordered_set<std::string> names_;
  int counter_ = 0;
};

const onnx::AttributeProto* find_attr(const onnx::NodeProto& n, const char* name);
onnx::NodeProto make_node(const std::string& op, const std::vector<std::string>& in,
                          const std::vector<std::string>& out, const std::string& name);

// Passes, in the order the adapter runs them. Each returns the reasons it
// could not rewrite something (empty = fine).
void constants_to_initializers(Graph& gr);
void fix_input_shapes(Graph& gr, const std::vector<std::pair<std::string, Shape>>& shapes);
void fold(Graph& gr);
std::vector<std::string> dequantize_dynamic(Graph& gr);
void drop_activation_qdq(Graph& gr);
std::vector<std::string> decompose_layer_norm(Graph& gr);
void opencv_forms(Graph& gr);
void prune(Graph& gr);

}  // namespace onnxfit::detail
