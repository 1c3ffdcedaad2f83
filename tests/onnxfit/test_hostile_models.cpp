// Crafted model files: sizes that wrap, data that does not fill what a
// tensor declares, folds that would make huge constants. Each is refused
// with a Vietnamese reason before OpenCV's importer sees it, without a large
// allocation; the same graph with honest sizes still loads.
#include "onnxfit/onnxfit.h"

#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <onnx/onnx_pb.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <functional>
#include <string>

namespace {

using onnx::TensorProto;

// Two sides of 2^32 multiply to 2^64, which wraps to 0 in 64 bits. A tensor declaring them would
// then seem to agree with having no data.
constexpr std::int64_t HUGE_SIDE = std::int64_t(1) << 32;

// Describes a float tensor whose sizes are all fixed numbers, none of them symbolic.
void add_value(onnx::ValueInfoProto* v, const std::string& name, std::vector<std::int64_t> dims) {
  v->set_name(name);
  auto* t = v->mutable_type()->mutable_tensor_type();
  t->set_elem_type(TensorProto::FLOAT);
  for (std::int64_t d : dims) t->mutable_shape()->add_dim()->set_dim_value(d);
}

// y = x + w for an input x of shape [1, 4]; `edit` changes the model.
std::string model(const std::function<void(onnx::ModelProto&)>& edit) {
  onnx::ModelProto m;
  m.set_ir_version(8);
  m.add_opset_import()->set_version(13);
  onnx::GraphProto* g = m.mutable_graph();
  g->set_name("g");
  add_value(g->add_input(), "x", {1, 4});
  add_value(g->add_output(), "y", {1, 4});
  TensorProto* w = g->add_initializer();
  w->set_name("w");
  w->set_data_type(TensorProto::FLOAT);
  w->add_dims(1);
  w->add_dims(4);
  // Four values for the declared 1 x 4, so the unedited model is consistent and a refusal can only
  // come from the edit.
  for (float v : {1.f, 2.f, 3.f, 4.f}) w->add_float_data(v);
  onnx::NodeProto* n = g->add_node();
  n->set_op_type("Add");
  n->add_input("x");
  n->add_input("w");
  n->add_output("y");
  // Runs on the finished model, so an edit can change any part of it. An empty function, as in
  // model({}), leaves it alone.
  if (edit) edit(m);
  std::string bytes;
  m.SerializeToString(&bytes);
  return bytes;
}

// Refers to the first initializer inside `m`, which is `w` until an edit clears or replaces it.
TensorProto& weight(onnx::ModelProto& m) { return *m.mutable_graph()->mutable_initializer(0); }

// The Add's second input from a node of type `op` over a new initializer `s`.
void fed_by(onnx::ModelProto& m, const std::string& op, std::vector<std::int64_t> shape) {
  // The slot of `w` is reused for `s`, so `w` is no longer stored but has to be computed by the
  // new node.
  onnx::GraphProto* g = m.mutable_graph();
  TensorProto* s = g->mutable_initializer(0);
  s->Clear();
  s->set_name("s");
  s->set_data_type(TensorProto::INT64);
  // The shape is itself a one-dimensional tensor: {100000, 100000} is stored as two values with
  // the single size 2.
  s->add_dims(std::int64_t(shape.size()));
  for (std::int64_t d : shape) s->add_int64_data(d);
  onnx::NodeProto grow;
  grow.set_op_type(op);
  // Expand takes the data first and the shape second, so "one" has to be added before "s".
  // ConstantOfShape takes the shape alone.
  if (op == "Expand") {
    TensorProto* one = g->add_initializer();
    one->set_name("one");
    one->set_data_type(TensorProto::FLOAT);
    one->add_float_data(1.f);
    grow.add_input("one");
  }
  grow.add_input("s");
  // The Add already reads "w", so it needs no change. It is moved behind the new node because ONNX
  // wants a node to come after those that produce its inputs.
  grow.add_output("w");
  *g->add_node() = g->node(0);
  *g->mutable_node(0) = grow;
}

}  // namespace

// Each edit breaks one thing in a valid model, and fit must refuse it with a message that names
// the file. The end of the test runs the valid model and a small fold, so refusing everything
// would not pass.
TEST(HostileModels, DeclaredSizesAreCheckedAgainstTheirData) {
  const struct {
    const char* what;
    std::function<void(onnx::ModelProto&)> edit;
  } cases[] = {
      {"dims wrap to zero, no data",
       [](onnx::ModelProto& m) {
         weight(m).clear_dims();
         weight(m).add_dims(HUGE_SIDE);
         weight(m).add_dims(HUGE_SIDE);
         weight(m).clear_float_data();
       }},
      {"dims wrap, raw data of what they wrap to",
       [](onnx::ModelProto& m) {
         weight(m).clear_dims();
         // Declares 2^32 * 2^32 * 4 = 2^66 values against 16 bytes of data.
         for (std::int64_t d : {HUGE_SIDE, HUGE_SIDE, std::int64_t(4)}) weight(m).add_dims(d);
         weight(m).clear_float_data();
         weight(m).set_raw_data(std::string(16, '\0'));
       }},
      {"raw data short", [](onnx::ModelProto& m) {
         weight(m).clear_float_data();
         // 8 bytes hold two floats, while the declared 1 x 4 needs 16 bytes.
         weight(m).set_raw_data(std::string(8, '\0'));
       }},
      {"typed data long", [](onnx::ModelProto& m) { weight(m).add_float_data(5.f); }},
      {"negative size", [](onnx::ModelProto& m) { weight(m).set_dims(0, -1); }},
      {"a Constant node's value", [](onnx::ModelProto& m) {
         onnx::GraphProto* g = m.mutable_graph();
         // With the stored weight gone, the Constant node is the sole source of "w".
         g->clear_initializer();
         onnx::NodeProto c;
         c.set_op_type("Constant");
         c.add_output("w");
         onnx::AttributeProto* a = c.add_attribute();
         a->set_name("value");
         a->set_type(onnx::AttributeProto::TENSOR);
         a->mutable_t()->set_data_type(TensorProto::FLOAT);
         // Declares 2^40 floats, 4 TiB, without adding any data.
         a->mutable_t()->add_dims(std::int64_t(1) << 40);
         *g->add_node() = g->node(0);
         *g->mutable_node(0) = c;
       }},
      {"ConstantOfShape of 10^10 values", [](onnx::ModelProto& m) { fed_by(m, "ConstantOfShape", {100000, 100000}); }},
      {"Expand to 10^10 values", [](onnx::ModelProto& m) { fed_by(m, "Expand", {100000, 100000}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Created before the model is built and fitted, so that it covers the growth of both.
    fixtures::PeakGrowth peak;
    try {
      onnxfit::fit(model(c.edit), QStringLiteral("bomb.onnx"), {{"x", {1, 4}}});
      // Reached only when fit returns normally. An exception other than UserError is not caught
      // here and fails the test.
      ADD_FAILURE() << "accepted";
    } catch (const UserError& e) {
      const QString text = e.text();
      EXPECT_TRUE(text.startsWith(QStringLiteral("Mô hình “bomb.onnx” "))) << text.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral("tệp bị hỏng"))) << text.toStdString();
    }
    if (peak.ok()) {
      // Carrying out one of the folds to 10^10 floats would take about 37000 MiB, far above this
      // limit.
      EXPECT_LT(peak.mib(), 100);
    }
  }
  // Honest sizes still load, folded or not.
  const onnxfit::Fitted plain = onnxfit::fit(model({}), QStringLiteral("ok.onnx"), {{"x", {1, 4}}});
  // Nothing had to be changed in this model, which the flag reports.
  EXPECT_FALSE(plain.rewritten);
  EXPECT_FALSE(onnxfit::read_net(plain, QStringLiteral("ok.onnx")).empty());
  // The same kind of node as in the refused case, but with four values, so it is the size that
  // decides and not the operator.
  const onnxfit::Fitted folded =
      onnxfit::fit(model([](onnx::ModelProto& m) { fed_by(m, "ConstantOfShape", {1, 4}); }), QStringLiteral("ok.onnx"),
                   {{"x", {1, 4}}});
  EXPECT_FALSE(onnxfit::read_net(folded, QStringLiteral("ok.onnx")).empty());
}

// Neither a device without end, a pipe nor a folder may be read. /dev/zero would never finish, and
// opening a pipe normally blocks until somebody writes to it.
TEST(HostileModels, OnlyRegularFilesAreRead) {
  fixtures::TempDir dir;
  const fixtures::Fifo pipe(dir.file("pipe.onnx"));
  for (const QString& path : {QStringLiteral("/dev/zero"), dir.file("pipe.onnx"), dir.path()}) {
    try {
      onnxfit::read_file(path);
      ADD_FAILURE() << "read " << path.toStdString();
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().endsWith(QStringLiteral("(không phải tệp thông thường)."))) << e.text().toStdString();
    }
  }
  // The pipe was refused without being opened, so the check comes before the open.
  EXPECT_EQ(pipe.opened(), 0);
}

// The short reason and the technical detail travel separately in UserError: text() is what the
// user sees, detail() keeps the rest.
TEST(HostileModels, OpenCvRefusalsGiveAShortVietnameseReasonWithTheDetailApart) {
  const struct {
    const char* what;
    std::function<void(onnx::ModelProto&)> edit;
    QString reason;
  } cases[] = {
      {"an operator OpenCV has no layer for",
       [](onnx::ModelProto& m) { m.mutable_graph()->mutable_node(0)->set_op_type("Foo"); },
       QStringLiteral("Mô hình “bad.onnx” không chạy được bằng OpenCV 4.6: OpenCV không có phép toán “Foo”.")},
      {"a reshape to another number of values",
       [](onnx::ModelProto& m) {
         TensorProto& shape = weight(m);
         shape.Clear();
         shape.set_name("w");
         shape.set_data_type(TensorProto::INT64);
         shape.add_dims(1);
         // Asks for 3 values while x has 4, so the reshape cannot work. The weight becomes the
         // INT64 shape input that Reshape expects in second place.
         shape.add_int64_data(3);
         m.mutable_graph()->mutable_node(0)->set_op_type("Reshape");
       },
       QStringLiteral("Mô hình “bad.onnx” không chạy được bằng OpenCV 4.6: OpenCV không nạp được mô hình này (tệp "
                      "hỏng hoặc dùng dạng OpenCV chưa hỗ trợ).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Both steps share one try block, so the test accepts the refusal from either of them as
      // long as the text matches.
      const onnxfit::Fitted fitted = onnxfit::fit(model(c.edit), QStringLiteral("bad.onnx"), {{"x", {1, 4}}});
      onnxfit::read_net(fitted, QStringLiteral("bad.onnx"));
      ADD_FAILURE() << "loaded";
    } catch (const UserError& e) {
      EXPECT_EQ(e.text(), c.reason);
      // OpenCV's English, with its source paths, only in the detail.
      EXPECT_FALSE(e.text().contains(QStringLiteral("error"))) << e.what();
      EXPECT_FALSE(e.text().contains(QStringLiteral(".cpp"))) << e.what();
      // The detail must not be lost when the message is shortened.
      EXPECT_FALSE(e.detail().isEmpty());
    }
  }
}
