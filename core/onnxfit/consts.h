#pragma once
// Constant tensors of an ONNX graph and the small evaluator that folds the
// nodes whose inputs are all constant. Internal to onnxfit.
#include <onnx/onnx_pb.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace onnxfit::detail {

// A constant held in one of two value lists: `f` for floating types, `i`
// for integer and boolean ones (so 64-bit shape values stay exact).
struct Const {
  int type = onnx::TensorProto::FLOAT;
  std::vector<std::int64_t> dims;
  std::vector<double> f;
  std::vector<std::int64_t> i;

  bool floating() const;
  std::size_t size() const;
  double at(std::size_t k) const { return floating() ? f[k] : double(i[k]); }
  std::int64_t int_at(std::size_t k) const { return floating() ? std::int64_t(f[k]) : i[k]; }
  std::vector<std::int64_t> ints() const;
};

// Element count of `dims` (negative sizes count as 0), saturated at the
// largest std::size_t.
std::size_t count(const std::vector<std::int64_t>& dims);

// Most elements one constant may have while folding: a model whose folding
// would make a larger one (a ConstantOfShape of a huge shape) is refused.
inline constexpr std::size_t FOLD_MAX = std::size_t(1) << 25;
struct TooLarge : std::runtime_error {
  TooLarge() : std::runtime_error("constant too large to fold") {}
};

// Reads a TensorProto (raw or typed data); nullopt for types and layouts
// this evaluator does not hold (float16, strings, external data).
std::optional<Const> from_proto(const onnx::TensorProto& t);
onnx::TensorProto to_proto(const Const& c, const std::string& name);
Const make_floats(std::vector<std::int64_t> dims, std::vector<double> values);
Const make_ints(std::vector<std::int64_t> dims, std::vector<std::int64_t> values);

// The value of a Constant node's attribute; nullopt when it has none we read.
std::optional<Const> constant_node_value(const onnx::NodeProto& n);

// Shapes of `a` and `b` broadcast together (numpy rules); nullopt when they
// do not broadcast.
std::optional<std::vector<std::int64_t>> broadcast(const std::vector<std::int64_t>& a,
                                                   const std::vector<std::int64_t>& b);
// Index into a tensor of shape `from` for flat index `k` of shape `to`
// that `from` broadcasts to.
std::size_t broadcast_index(std::size_t k, const std::vector<std::int64_t>& to,
                            const std::vector<std::int64_t>& from);

// Add, Sub, Mul, Div, Pow, Max, Min, Equal, Less or Greater of two
// constants with broadcasting; nullopt when the shapes do not broadcast.
std::optional<Const> elementwise(const Const& a, const Const& b, const std::string& op);

// Evaluates node `n` over constant inputs (empty optional = absent input).
// Returns the outputs, or nullopt when the node is not one this evaluator
// folds or its inputs do not fit it.
std::optional<std::vector<Const>> evaluate(const onnx::NodeProto& n, const std::vector<std::optional<Const>>& in,
                                           int opset);

}  // namespace onnxfit::detail
