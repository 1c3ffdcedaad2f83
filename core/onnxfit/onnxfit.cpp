/*
 * Turns ONNX bytes into bytes OpenCV imports, and those into a network. The parsed model first has
 * its declared tensor sizes held against their data and is refused for external weights or foreign
 * operators; the passes then edit it in place through one Graph, in an order where later ones rely
 * on what earlier ones wrote. The notes gathered on that Graph decide the result: none means the
 * input bytes are returned, otherwise the edited model is serialized. Importing registers the
 * adapter's layers first. Refusals in both halves leave through one helper as a UserError.
 */
#include "onnxfit/onnxfit.h"

#include "onnxfit/blas.h"
#include "onnxfit/graph.h"
#include "support/usererror.h"
#include "support/userfile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <unordered_set>

namespace onnxfit {

using detail::Graph;

namespace {

// `why` is a clause without a full stop, since it is set after a colon and the sentence is closed
// here. Both texts go in through one arg call, so a "%1" inside a file name is not taken for a
// placeholder.
[[noreturn]] void refuse(const QString& label, const QString& why, const QString& detail = {}) {
  throw UserError(QStringLiteral("Mô hình “%1” không chạy được bằng OpenCV 4.6: %2.").arg(label, why), detail);
}

// Repeated reasons are said once, at the place of their first appearance.
QString join(const std::vector<std::string>& parts) {
  QStringList list;
  for (const auto& p : parts) list << QString::fromStdString(p);
  list.removeDuplicates();
  return list.join(QStringLiteral("; "));
}

bool uses_external_data(const onnx::GraphProto& g) {
  for (const auto& t : g.initializer())
    if (t.data_location() == onnx::TensorProto::EXTERNAL) return true;
  return false;
}

// Operators of other runtimes' domains, which OpenCV has no layers for.
std::vector<std::string> foreign_ops(const onnx::GraphProto& g) {
  std::vector<std::string> ops;
  std::unordered_set<std::string> seen;
  for (const auto& n : g.node()) {
    // An empty domain and "ai.onnx" both name the default ONNX domain.
    if (n.domain().empty() || n.domain() == "ai.onnx") continue;
    const std::string name = n.domain() + "." + n.op_type();
    if (seen.insert(name).second) ops.push_back(name);
  }
  return ops;
}

// Operators the passes should have removed; one left means its pattern was
// not one they know.
std::vector<std::string> leftover_ops(const onnx::GraphProto& g) {
  static const std::unordered_set<std::string> unrunnable = {
      "DynamicQuantizeLinear", "MatMulInteger", "ConvInteger", "LayerNormalization", "DequantizeLinear"};
  std::vector<std::string> ops;
  std::unordered_set<std::string> seen;
  // Types are compared without their domain: foreign_ops has already refused a main graph with
  // nodes of other domains.
  for (const auto& n : g.node())
    if (unrunnable.count(n.op_type()) && seen.insert(n.op_type()).second) ops.push_back(n.op_type());
  return ops;
}

// ---- declared tensor sizes against their data ----

// Bytes of one element of a raw tensor; 0 for types held otherwise or unknown.
std::uint64_t raw_item(int type) {
  using T = onnx::TensorProto;
  switch (type) {
    case T::UINT8: case T::INT8: case T::BOOL: return 1;
    case T::UINT16: case T::INT16: case T::FLOAT16: case T::BFLOAT16: return 2;
    case T::FLOAT: case T::INT32: case T::UINT32: return 4;
    case T::DOUBLE: case T::INT64: case T::UINT64: case T::COMPLEX64: return 8;
    case T::COMPLEX128: return 16;
    // The 0 makes tensor_fault skip its size comparison, so a type not listed here is let through
    // rather than called damaged.
    default: return 0;
  }
}

// Elements the typed fields hold; nullopt for an unknown type.
std::optional<std::uint64_t> typed_count(const onnx::TensorProto& t) {
  using T = onnx::TensorProto;
  switch (t.data_type()) {
    case T::FLOAT: return t.float_data_size();
    // Complex numbers lie in the field as real and imaginary parts in turn, two entries to an
    // element.
    case T::COMPLEX64: return t.float_data_size() / 2;
    case T::DOUBLE: return t.double_data_size();
    case T::COMPLEX128: return t.double_data_size() / 2;
    case T::INT64: return t.int64_data_size();
    case T::UINT32: case T::UINT64: return t.uint64_data_size();
    case T::STRING: return t.string_data_size();
    // ONNX keeps these narrow types in int32_data, one entry for each element whatever its width.
    case T::UINT8: case T::INT8: case T::BOOL: case T::UINT16: case T::INT16: case T::INT32:
    case T::FLOAT16: case T::BFLOAT16: return t.int32_data_size();
    default: return std::nullopt;
  }
}

// Element count of `dims`, nullopt when a size is negative or the count
// (or its bytes) does not fit in 63 bits.
std::optional<std::uint64_t> element_count(const google::protobuf::RepeatedField<std::int64_t>& dims) {
  // Starting at 1 gives a tensor without dimensions, a scalar, its one element; a size of 0 gives
  // 0.
  std::uint64_t n = 1;
  // The sign is tested ahead of the product, as the cast to unsigned would turn -1 into a huge
  // factor. The bound of 2^58 elements leaves room for the widest type: at 16 bytes each that is
  // 2^62 bytes.
  for (const std::int64_t d : dims)
    if (d < 0 || __builtin_mul_overflow(n, std::uint64_t(d), &n) || n > (std::uint64_t(1) << 58)) return std::nullopt;
  return n;
}

// Why a tensor cannot be what it declares, or "" when it can. A tensor
// whose element count wraps, or whose data is shorter or longer than its
// sizes say, would have OpenCV's importer read or allocate what is not there.
QString tensor_fault(const onnx::TensorProto& t) {
  const QString name = QString::fromStdString(t.name());
  const std::optional<std::uint64_t> n = element_count(t.dims());
  if (!n) return QStringLiteral("tệp bị hỏng, hằng số “%1” khai báo kích thước không hợp lệ").arg(name);
  // External data is not in the message, so there is nothing to count; the sizes themselves have
  // been checked by now.
  if (t.data_location() == onnx::TensorProto::EXTERNAL) return {};
  std::optional<std::uint64_t> held;
  if (t.has_raw_data()) {
    const std::uint64_t item = raw_item(t.data_type());
    if (item == 0) return {};
    // A byte count that is no multiple of the element size leaves `held` empty, which the
    // comparison below takes as a mismatch. FLOAT with sizes 2 x 3 needs 6 elements: 24 raw bytes
    // give 24 / 4 = 6 and pass, 22 bytes give no count and fail.
    if (t.raw_data().size() % item == 0) held = t.raw_data().size() / item;
  } else {
    held = typed_count(t);
    if (!held) return {};
  }
  if (held != n)
    return QStringLiteral("tệp bị hỏng, hằng số “%1” khai báo kích thước không khớp với dữ liệu của nó").arg(name);
  return {};
}

// Declared ahead because the two functions call each other: a node such as If or Loop carries
// whole graphs in its attributes, whose nodes may carry more.
QString graph_fault(const onnx::GraphProto& g);

QString node_fault(const onnx::NodeProto& n) {
  for (const auto& a : n.attribute()) {
    QString why;
    if (a.has_t()) why = tensor_fault(a.t());
    // The first fault found ends the search; the tests of `why` keep a later tensor or graph from
    // overwriting it.
    for (int k = 0; why.isEmpty() && k < a.tensors_size(); ++k) why = tensor_fault(a.tensors(k));
    if (why.isEmpty() && a.has_g()) why = graph_fault(a.g());
    for (int k = 0; why.isEmpty() && k < a.graphs_size(); ++k) why = graph_fault(a.graphs(k));
    if (why.isEmpty() && a.has_sparse_tensor()) why = tensor_fault(a.sparse_tensor().values());
    if (!why.isEmpty()) return why;
  }
  return {};
}

QString graph_fault(const onnx::GraphProto& g) {
  for (const auto& t : g.initializer())
    if (QString why = tensor_fault(t); !why.isEmpty()) return why;
  for (const auto& s : g.sparse_initializer()) {
    if (QString why = tensor_fault(s.values()); !why.isEmpty()) return why;
    if (QString why = tensor_fault(s.indices()); !why.isEmpty()) return why;
    // The dense shape is bounded but not compared with the data, since a sparse tensor stores
    // fewer values than its shape has places.
    if (!element_count(s.dims()))
      return QStringLiteral("tệp bị hỏng, hằng số “%1” khai báo kích thước không hợp lệ")
          .arg(QString::fromStdString(s.values().name()));
  }
  for (const auto& n : g.node())
    if (QString why = node_fault(n); !why.isEmpty()) return why;
  return {};
}

void names_of(const onnx::GraphProto& g, Fitted& out) {
  // Older ONNX files list their initializers among the graph inputs as well; those are not for the
  // caller to feed.
  std::unordered_set<std::string> consts;
  for (const auto& t : g.initializer()) consts.insert(t.name());
  for (const auto& i : g.input())
    if (!consts.count(i.name())) out.inputs.push_back(i.name());
  for (const auto& o : g.output()) out.outputs.push_back(o.name());
}

std::vector<std::int64_t> declared_dims(const onnx::ValueInfoProto& vi) {
  std::vector<std::int64_t> dims;
  // An empty result stands for an undeclared shape, and also for a declared scalar.
  if (!vi.type().has_tensor_type() || !vi.type().tensor_type().has_shape()) return dims;
  // A size of 0 counts as unknown too. Sizes "batch", 3, 224, 224 give -1, 3, 224, 224.
  for (const auto& d : vi.type().tensor_type().shape().dim())
    dims.push_back(d.has_dim_value() && d.dim_value() > 0 ? d.dim_value() : -1);
  return dims;
}

}  // namespace

std::string read_file(const QString& path) {
  userfile::Failure why;
  const std::optional<QByteArray> bytes = userfile::read(path, MAX_MODEL_BYTES, &why);
  if (!bytes)
    throw UserError(QStringLiteral("Không đọc được tệp mô hình “%1” (%2).")
                        .arg(QFileInfo(path).fileName(), userfile::phrase(why)));
  return std::string(bytes->constData(), std::size_t(bytes->size()));
}

// The try block spans the whole function, so a TooLarge from whichever pass evaluates constants
// ends in the handler at the bottom, where `label` is still in scope. A UserError from refuse goes
// past that handler.
Fitted fit(const std::string& bytes, const QString& label, const InputShapes& inputs, const Options& options) try {
  onnx::ModelProto model;
  if (bytes.empty() || !model.ParseFromString(bytes) || !model.has_graph())
    refuse(label, QStringLiteral("tệp không phải mô hình ONNX đọc được"));
  // Comes before the passes, which read tensors by their declared sizes.
  if (const QString why = graph_fault(model.graph()); !why.isEmpty()) refuse(label, why);
  // Model-local functions keep their nodes outside the main graph, so graph_fault does not reach
  // them.
  for (const auto& f : model.functions())
    for (const auto& n : f.node())
      if (const QString why = node_fault(n); !why.isEmpty()) refuse(label, why);
  if (uses_external_data(model.graph()))
    refuse(label, QStringLiteral("trọng số nằm trong tệp riêng bên ngoài, hãy dùng bản gộp trong một tệp"));
  if (const auto ops = foreign_ops(model.graph()); !ops.empty())
    refuse(label, QStringLiteral("mô hình dùng phép toán riêng của bộ chạy khác (%1)").arg(join(ops)));

  // Copied now because fix_input_shapes changes the sizes in this same model.
  std::vector<std::pair<std::string, std::vector<std::int64_t>>> declared;
  for (const auto& i : model.graph().input()) declared.emplace_back(i.name(), declared_dims(i));

  // `gr` refers to `model` rather than holding a copy, so what the passes do is what gets
  // serialized at the end.
  Graph gr(model);
  // Constants and input sizes are settled ahead of fold, and fold ahead of dequantize_dynamic,
  // which accepts a weight, its zero point and its scale factors only as constants.
  detail::constants_to_initializers(gr);
  detail::fix_input_shapes(gr, inputs);
  detail::fold(gr);
  // Reasons of both passes are gathered before refusing, so one failure text names what either
  // could not convert.
  std::vector<std::string> reasons = detail::dequantize_dynamic(gr);
  detail::drop_activation_qdq(gr);
  const auto ln = detail::decompose_layer_norm(gr);
  reasons.insert(reasons.end(), ln.begin(), ln.end());
  if (!reasons.empty()) refuse(label, QStringLiteral("không chuyển được %1").arg(join(reasons)));
  detail::fold(gr);
  detail::scalars_outward(gr);
  detail::linear_forms(gr);
  detail::opencv_forms(gr);
  // Set before matmul_as_conv, which reads it to decide about MatMuls of two activations.
  gr.blas = options.blas_products;
  detail::matmul_as_conv(gr);
  // The adapter's own layers are written last: ONNX's shape inference knows
  // nothing of them. Until then the passes leave their patterns alone.
  gr.softmax_rows = options.fused_layers;
  detail::softmax_forms(gr);
  if (options.fused_layers) detail::mark_norms(gr);
  detail::batch_forms(gr);
  detail::merge_reshapes(gr);
  if (options.fused_layers) {
    detail::norm_rows(gr);
    detail::softmax_rows(gr);
  }
  if (options.blas_products) detail::blas_products(gr);
  if (options.blas_products && options.fused_layers) detail::gelu_into_products(gr);
  std::shared_ptr<detail::HeldWeights> held;
  // hold_weights looks for BLAS_GEMM nodes that still have three inputs, so it follows the passes
  // that write products. It cuts their weight inputs off, so it also has to precede prune.
  if (options.blas_products && options.shared_weights) held = detail::hold_weights(gr);
  // dequantize_dynamic leaves the DynamicQuantizeLinear nodes standing once nothing reads them.
  // They have to be gone before leftover_ops looks, or it would refuse the models that pass has
  // just converted.
  detail::prune(gr);
  if (const auto ops = leftover_ops(gr.g); !ops.empty())
    refuse(label, QStringLiteral("còn phép toán không chuyển được (%1)").arg(join(ops)));

  Fitted out;
  names_of(gr.g, out);
  for (const auto& name : out.inputs) {
    out.input_dims.emplace_back();
    for (const auto& [n, dims] : declared)
      if (n == name) out.input_dims.back() = dims;
  }
  // Folding Constant nodes and fixing input sizes alone change nothing
  // OpenCV cares about: such a model keeps its own bytes.
  if (gr.notes.empty()) {
    // The edited `model` is thrown away here. A pass whose edit OpenCV depends on therefore has to
    // call Graph::note, or its work is lost without a sign.
    out.bytes = bytes;
    return out;
  }
  out.rewritten = true;
  // The bytes name these weights by key, and the keys leave the registry when the last owner of
  // `held` goes. It is null when sharing is off.
  out.weights = std::move(held);
  for (const auto& [what, n] : gr.notes) out.changes.push_back(what + " x " + std::to_string(n));
  if (!model.SerializeToString(&out.bytes)) refuse(label, QStringLiteral("không ghi lại được mô hình đã chuyển"));
  return out;
} catch (const detail::TooLarge&) {
  refuse(label, QStringLiteral("tệp bị hỏng, phép tính trên hằng số tạo ra hơn %1 phần tử").arg(detail::FOLD_MAX));
}

static const QString CANNOT_IMPORT =
    QStringLiteral("OpenCV không nạp được mô hình này (tệp hỏng hoặc dùng dạng OpenCV chưa hỗ trợ)");

cv::dnn::Net read_net(const Fitted& model, const QString& label) {
  cv::dnn::Net net;
  // Fitted bytes may name the adapter's own layer types, which the importer can create only once
  // they are registered.
  detail::register_layers();
  try {
    net = cv::dnn::readNetFromONNX(model.bytes.data(), model.bytes.size());
  } catch (const cv::Exception& e) {
    const QString msg = QString::fromStdString(e.err);
    // The pattern starts at "of type" so as to skip the layer's own name: from `Can't create layer
    // "n1" of type "Foo"` it captures Foo. The quotes are optional.
    static const QRegularExpression layer_re(R"re(of type "?([A-Za-z0-9_]+)"?)re");
    const auto m = layer_re.match(msg);
    // OpenCV's own words (English) go to the details only.
    if (msg.contains("Can't create layer") && m.hasMatch())
      refuse(label, QStringLiteral("OpenCV không có phép toán “%1”").arg(m.captured(1)), msg.trimmed());
    refuse(label, CANNOT_IMPORT, msg.trimmed());
  } catch (const UserError&) {
    throw;
  } catch (const std::bad_alloc&) {
    // Running out of memory does not make the file a bad one, so it is passed on as it is.
    // bad_alloc is a std::exception, so this handler has to stand ahead of the next.
    throw;
  } catch (const std::exception& e) {
    refuse(label, CANNOT_IMPORT, QString::fromUtf8(e.what()));
  }
  if (net.empty()) refuse(label, QStringLiteral("OpenCV trả về mạng rỗng"));
  return net;
}

// Fits with default Options, so no weights are held outside the bytes. The temporary Fitted lives
// until the import has returned.
cv::dnn::Net read_net(const QString& path, const InputShapes& inputs) {
  const QString label = QFileInfo(path).fileName();
  return read_net(fit(read_file(path), label, inputs), label);
}

}  // namespace onnxfit
