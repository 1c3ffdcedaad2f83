// The model adapter against ViT-like encoders written by make_vit.py in the
// forms exporters and quantisers produce, with numpy's outputs as reference.
#include "onnxfit/onnxfit.h"

#include "culling/detector.h"
#include "culling/embeddings.h"
#include "photokit/models.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include <onnx/onnx_pb.h>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

namespace {

// Side of the square input, in pixels. The output checks below expect 197 tokens for it, which is
// 14 * 14 + 1, so changing the side means changing those numbers too.
constexpr int SIDE = 224;

// Runs a script and blocks until it ends, for at most two minutes. A script that cannot start,
// times out, crashes or exits with a code other than 0 fails the check, with its stderr as the
// message. ASSERT macros need a function returning void, and a failed one returns from this
// helper, not from the test that called it.
void python(const QString& script, const QStringList& args) {
  QProcess p;
  p.start("/usr/bin/python3", QStringList{script} + args);
  const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  ASSERT_TRUE(ok) << "python3 failed: " << p.readAllStandardError().toStdString();
}

void make_vit(const QStringList& args) { python(MAKE_VIT, args); }

// The file is bare 32-bit floats in the machine's own byte order, with no header, so the count is
// the size over 4: 50432 bytes give 12608 values, one 197 x 64 output. Copying the bytes avoids
// reading a float through a char buffer that may not be aligned for it.
std::vector<float> read_floats(const QString& path) {
  const std::string bytes = fixtures::read_all(path);
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// A smooth random input in the range normalised photos have.
cv::Mat input_blob(unsigned seed) {
  const int shape[4] = {1, 3, SIDE, SIDE};
  cv::Mat blob(4, shape, CV_32F);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f);
  // Three coefficients drawn once per image set its pattern; the loop then adds a little noise per
  // value. The draws come in a fixed order from a generator seeded by `seed`, so the same seed
  // gives the same image again.
  const float a = u(rng), b = u(rng), c = u(rng);
  // One pointer can walk the whole blob because a newly allocated Mat is continuous. The loops
  // therefore have to run channel, row, column, the order of the dimensions.
  float* p = blob.ptr<float>();
  for (int ch = 0; ch < 3; ++ch)
    for (int y = 0; y < SIDE; ++y)
      for (int x = 0; x < SIDE; ++x)
        *p++ = std::sin(a * x / 17.f + ch) * std::cos(b * y / 23.f) + c * float(x - y) / SIDE + 0.1f * u(rng);
  return blob;
}

// `rows` inputs of input_blob, seeds from `seed` on, in one batch.
cv::Mat batch_blob(int rows, unsigned seed) {
  const int shape[4] = {rows, 3, SIDE, SIDE};
  cv::Mat batch(4, shape, CV_32F);
  // Each row is written through a Mat header laid over the batch's own memory. copyTo keeps that
  // memory because shape and type already agree; with another shape it would allocate a new buffer
  // and leave the batch unfilled.
  for (int b = 0; b < rows; ++b)
    input_blob(seed + unsigned(b)).copyTo(cv::Mat(4, std::vector<int>{1, 3, SIDE, SIDE}.data(), CV_32F, batch.ptr<float>(b)));
  return batch;
}

// numpy's first output of `form` for `blob`.
std::vector<float> reference(fixtures::TempDir& dir, const QString& form, const cv::Mat& blob) {
  // The input file is overwritten by each call, while the output file carries the form's name, so
  // references of several forms can stand in one directory.
  const QString in = dir.file("in.f32"), out = dir.file("out_" + form + ".f32");
  fixtures::write_all(in, std::string(reinterpret_cast<const char*>(blob.ptr<float>()), blob.total() * 4));
  make_vit({"expect", form, in, out});
  return read_floats(out);
}

// Sums in double so that rounding over long float vectors stays far below the thresholds used
// here. Both vectors need a norm above zero: otherwise this is 0 / 0 and gives NaN.
double cosine(const float* a, const float* b, std::size_t n) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t k = 0; k < n; ++k) ab += double(a[k]) * b[k], aa += double(a[k]) * a[k], bb += double(b[k]) * b[k];
  return ab / std::sqrt(aa * bb);
}

// Looks for a change that starts with `prefix`; rfind from position 0 can match nowhere else. A
// prefix without a count accepts any count, and one ending in "x 1" also accepts "x 12".
bool has_change(const onnxfit::Fitted& f, const std::string& prefix) {
  return std::any_of(f.changes.begin(), f.changes.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// A float graph written node by node, as a crafted file can.
struct Crafted {
  onnx::ModelProto m;
  // Points into `m`, so `m` has to be declared first. A copied Crafted would still write to the
  // graph of the one it was copied from, so use it where it was built and hand on its bytes.
  onnx::GraphProto* g = m.mutable_graph();

  Crafted() {
    m.set_ir_version(8);
    // The nodes the tests write depend on this opset: ReduceMean still takes its axes as an
    // attribute (from 18 on they are an input), and Softmax works along the one axis given instead
    // of flattening the dimensions after it.
    m.add_opset_import()->set_version(13);
  }
  // Describes a graph input or output as a float tensor whose dimensions are all fixed numbers.
  static void value(onnx::ValueInfoProto* v, const std::string& name, const std::vector<std::int64_t>& dims) {
    v->set_name(name);
    auto* t = v->mutable_type()->mutable_tensor_type();
    t->set_elem_type(onnx::TensorProto::FLOAT);
    for (std::int64_t d : dims) t->mutable_shape()->add_dim()->set_dim_value(d);
  }
  void input(const std::string& name, const std::vector<std::int64_t>& dims) { value(g->add_input(), name, dims); }
  void output(const std::string& name, const std::vector<std::int64_t>& dims) { value(g->add_output(), name, dims); }
  // Values (k % 5) - 1.5 scaled by `scale`, or `fill` everywhere when given.
  void constant(const std::string& name, const std::vector<std::int64_t>& dims, float scale = 1.0f,
                std::optional<float> fill = std::nullopt) {
    onnx::TensorProto* t = g->add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    // Starting at 1 makes empty `dims` a scalar with one value.
    std::int64_t n = 1;
    for (std::int64_t d : dims) t->add_dims(d), n *= d;
    // Without `fill` the values run -1.5, -0.5, 0.5, 1.5, 2.5 and repeat, in row-major order. In a
    // (3, 4) tensor, element (1, 0) is k = 4 and so 2.5. Tests recompute weights from this
    // formula, so the two must change together. With `fill`, `scale` has no effect.
    for (std::int64_t k = 0; k < n; ++k) t->add_float_data(fill ? *fill : (float(k % 5) - 1.5f) * scale);
  }
  // The node is named after its single output. ONNX wants nodes in an order where each input is
  // produced before it is read, so callers add them from the graph's inputs towards its outputs.
  // The returned pointer belongs to the model and serves to add attributes.
  onnx::NodeProto* node(const std::string& op, const std::vector<std::string>& in, const std::string& out) {
    onnx::NodeProto* n = g->add_node();
    n->set_op_type(op);
    n->set_name(out);
    for (const auto& i : in) n->add_input(i);
    n->add_output(out);
    return n;
  }
  static void ints(onnx::NodeProto* n, const char* name, const std::vector<std::int64_t>& v) {
    auto* a = n->add_attribute();
    a->set_name(name);
    // A single value is written as INT, as for Softmax's "axis", but ONNX defines "axes" as a list
    // even when it holds one number. So {-1} becomes an INT under "axis" and an INTS under "axes".
    a->set_type(v.size() == 1 && std::string(name) != "axes" ? onnx::AttributeProto::INT : onnx::AttributeProto::INTS);
    if (a->type() == onnx::AttributeProto::INT) a->set_i(v[0]);
    else for (std::int64_t x : v) a->add_ints(x);
  }
  // An ONNX attribute stores its type beside its value, so both are set; a reader goes by the type
  // to know which field to look at. The overload below does the same for strings.
  static void attr(onnx::NodeProto* n, const char* name, float f) {
    auto* a = n->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::FLOAT);
    a->set_f(f);
  }
  static void attr(onnx::NodeProto* n, const char* name, const char* s) {
    auto* a = n->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::STRING);
    a->set_s(s);
  }
  std::string bytes() const { return m.SerializeAsString(); }
  // Wraps the graph as if it had already been fitted, without calling fit. That lets a test hand
  // read_net the adapter's own layer types with whatever inputs and attributes it likes.
  onnxfit::Fitted fitted() const {
    onnxfit::Fitted f;
    f.bytes = bytes();
    return f;
  }
};

}  // namespace

// Models that need no change must come back untouched. Comparing the bytes is stricter than
// comparing graphs: parsing and serialising a protobuf again may give other bytes for the same
// content.
TEST(OnnxFit, FloatModelsOpenCvRunsPassThroughByteForByte) {
  fixtures::TempDir dir;
  photokit::make_toy_yunet(dir.file("yunet.onnx"));
  python(TOY_EMBEDDER, {"model", dir.path()});
  for (const QString& name : {QString("yunet.onnx"), QString(culling::EMB_MODEL)}) {
    const std::string bytes = onnxfit::read_file(dir.file(name));
    const auto fitted = onnxfit::fit(bytes, name, {{"pixel_values", {1, 3, SIDE, SIDE}}});
    EXPECT_FALSE(fitted.rewritten) << name.toStdString();
    EXPECT_TRUE(fitted.changes.empty()) << name.toStdString();
    EXPECT_EQ(fitted.bytes, bytes) << name.toStdString();
  }
}

// Each form is written, fitted, loaded and run on the same blob, then held against numpy's output
// for the form in `exact`. For "dynamic" that is "dequant": the rewrite turns integer products
// into float ones, so activations are no longer rounded and the quantised output itself is met
// only approximately.
TEST(OnnxFit, EncoderFormsRunCloseToTheirReference) {
  fixtures::TempDir dir;
  const cv::Mat blob = input_blob(3);
  const struct {
    const char* form;
    const char* exact;  // reference the adapter's rewrite computes exactly
    std::vector<std::string> changes;
  } cases[] = {
      {"float", "float", {"LayerNormalization decomposed", "folded Shape", "folded Resize x 1", "MatMul + Add -> Gemm x 12",
                          "MatMul of two activations -> grouped Conv x 4", "per-feature scale folded",
                          "Softmax written out x 2", "broadcast of a column spread first"}},
      {"dynamic", "dequant", {"MatMulInteger -> MatMul x 12", "ConvInteger -> Conv x 1", "LayerNormalization",
                              "MatMul + Add -> Gemm x 12"}},
      {"qdq", "qdq", {"QuantizeLinear/DequantizeLinear pair dropped", "folded DequantizeLinear"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const QString path = dir.file(QString(c.form) + ".onnx");
    make_vit({"model", path, c.form});
    const auto fitted = onnxfit::fit(onnxfit::read_file(path), "vit.onnx", {{"pixel_values", {1, 3, SIDE, SIDE}}});
    EXPECT_TRUE(fitted.rewritten);
    // The entries are prefixes, so those without a count check that the rewrite happened and not
    // how often.
    for (const auto& want : c.changes) EXPECT_TRUE(has_change(fitted, want)) << want;

    cv::dnn::Net net = onnxfit::read_net(fitted, "vit.onnx");
    net.setInput(blob, "pixel_values");
    const cv::Mat out = net.forward("last_hidden_state");
    // These are ASSERTs because the code below indexes the output as 197 tokens of 64 features,
    // and must not run on another shape.
    ASSERT_EQ(out.dims, 3);
    ASSERT_EQ(out.size[1], 197);
    ASSERT_EQ(out.size[2], 64);
    const std::vector<float> want = reference(dir, c.exact, blob);
    ASSERT_EQ(want.size(), out.total());
    const float* got = out.ptr<float>();
    // The largest error is measured against the largest reference value: if that is 5, an error up
    // to 0.01 passes anywhere. Because the comparison is strict, a reference of nothing but zeros
    // fails instead of passing with no error.
    double worst = 0, scale = 0;
    for (std::size_t k = 0; k < want.size(); ++k) {
      worst = std::max(worst, double(std::fabs(got[k] - want[k])));
      scale = std::max(scale, double(std::fabs(want[k])));
    }
    EXPECT_LT(worst, 2e-3 * scale);

    if (std::string(c.form) == "dynamic") {
      // Against the quantised computation itself (activations rounded to
      // 8 bits too): within the quantisation error, token by token.
      const std::vector<float> quant = reference(dir, "dynamic", blob);
      // The worst token decides, so one bad token cannot hide in an average over 197.
      double least = 1;
      for (int t = 0; t < 197; ++t) least = std::min(least, cosine(got + t * 64, quant.data() + t * 64, 64));
      EXPECT_GT(least, 0.98);
    }
  }
}

// Fits one file for three inputs and for one, then checks that row b of the batch output equals
// what the single-input network gives for input b. Values leaking from one input into another, or
// constants repeated wrongly over the batch, would show as a difference.
TEST(OnnxFit, GraphsFittedForABatchRunEachInputAsAlone) {
  fixtures::TempDir dir;
  constexpr int B = 3;
  cv::Mat batch = batch_blob(B, 10);
  for (const char* form : {"float", "dynamic", "qdq"}) {
    SCOPED_TRACE(form);
    const QString path = dir.file(QString(form) + ".onnx");
    make_vit({"model", path, form});
    const std::string bytes = onnxfit::read_file(path);
    const auto many = onnxfit::fit(bytes, "vit.onnx", {{"pixel_values", {B, 3, SIDE, SIDE}}});
    EXPECT_TRUE(has_change(many, "broadcast of a column spread first"));
    EXPECT_TRUE(has_change(many, "constant repeated over the batch"));
    // Although the fit was asked for a batch of 3, the first dimension is reported as -1 and the
    // others keep their numbers.
    EXPECT_EQ(many.input_dims, (std::vector<std::vector<std::int64_t>>{{-1, 3, SIDE, SIDE}}));
    cv::dnn::Net net = onnxfit::read_net(many, "vit.onnx");
    net.setInput(batch, "pixel_values");
    const cv::Mat out = net.forward("last_hidden_state").clone();
    ASSERT_EQ(out.size[0], B);

    cv::dnn::Net one = onnxfit::read_net(onnxfit::fit(bytes, "vit.onnx", {{"pixel_values", {1, 3, SIDE, SIDE}}}),
                                         "vit.onnx");
    for (int b = 0; b < B; ++b) {
      // A header over input b inside the batch, without a copy, so both networks read the very
      // same floats.
      one.setInput(cv::Mat(4, std::vector<int>{1, 3, SIDE, SIDE}.data(), CV_32F, batch.ptr<float>(b)), "pixel_values");
      const cv::Mat alone = one.forward("last_hidden_state");
      // One output holds 197 * 64 = 12608 values and three hold 37824. Checking this first keeps
      // the loop below within row b.
      ASSERT_EQ(alone.total() * B, out.total());
      double worst = 0;
      for (std::size_t k = 0; k < alone.total(); ++k)
        worst = std::max(worst, double(std::fabs(alone.ptr<float>()[k] - out.ptr<float>(b)[k])));
      EXPECT_LT(worst, 1e-4) << b;
    }
  }
}

// Fits each model three ways: plain Gemm, BLAS products, and BLAS products with fused layers. The
// Gemm network's output is the reference for the other two under several thread counts and under
// an OwnThread.
TEST(OnnxFit, BlasProductsGiveTheGemmNetworksOutput) {
  fixtures::TempDir dir;
  constexpr int B = 2;
  const cv::Mat batch = batch_blob(B, 20);
  // setNumThreads acts on the whole process, so the count is kept here and put back after the
  // loop; later tests would otherwise run with 5 threads.
  const int threads = cv::getNumThreads();
  for (const char* form : {"float", "dynamic"}) {
    SCOPED_TRACE(form);
    const QString path = dir.file(QString(form) + ".onnx");
    make_vit({"model", path, form});
    const std::string bytes = onnxfit::read_file(path);
    const onnxfit::InputShapes in = {{"pixel_values", {B, 3, SIDE, SIDE}}};
    const auto gemm = onnxfit::fit(bytes, "vit.onnx", in);
    const auto blas = onnxfit::fit(bytes, "vit.onnx", in, {.blas_products = true});
    const auto fused = onnxfit::fit(bytes, "vit.onnx", in, {.blas_products = true, .fused_layers = true});
    EXPECT_FALSE(has_change(gemm, "Gemm -> OpenBLAS"));
    // Protobuf stores strings as plain bytes, so a search in the serialised model finds an
    // operator's name. The plain fit must contain none of the adapter's own layers.
    EXPECT_EQ(gemm.bytes.find("Orvan"), std::string::npos);
    // The counts come from two blocks: four attention products and two MLP products each make 2 *
    // 6 = 12 with weights, and two products of activations each make 4.
    EXPECT_TRUE(has_change(blas, "Gemm -> OpenBLAS x 12"));
    EXPECT_TRUE(has_change(blas, "MatMul of two activations -> OpenBLAS x 4"));
    EXPECT_FALSE(has_change(blas, "MatMul of two activations -> grouped Conv"));
    EXPECT_EQ(blas.bytes.find("OrvanNormRows"), std::string::npos);
    // Two blocks: two LayerNorms each and the last one, a softmax and a GELU each.
    EXPECT_TRUE(has_change(fused, "LayerNorm -> one layer x 5"));
    EXPECT_TRUE(has_change(fused, "Softmax -> one layer x 2"));
    EXPECT_TRUE(has_change(fused, "GELU into the product ahead x 2"));

    cv::dnn::Net a = onnxfit::read_net(gemm, "vit.onnx");
    a.setInput(batch, "pixel_values");
    const cv::Mat want = a.forward("last_hidden_state").clone();
    // Each thread count tiles the products differently.
    for (int n : {threads, 1, 5})
      for (const auto* f : {&blas, &fused}) {
        // Set before the network is read, so that both loading and running see this count.
        cv::setNumThreads(n);
        cv::dnn::Net b = onnxfit::read_net(*f, "vit.onnx");
        b.setInput(batch, "pixel_values");
        const cv::Mat got = b.forward("last_hidden_state");
        ASSERT_EQ(got.total(), want.total());
        // reshape(1, 1) views each output as a single row, and NORM_INF of the two is the largest
        // absolute difference between them. The message joins the thread count and the fused flag:
        // "51" is 5 threads, fused.
        EXPECT_LT(cv::norm(got.reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 1e-4) << n << (f == &fused);
      }
    cv::setNumThreads(threads);
    // Under an OwnThread: parts on TBB's threads instead of OpenCV's.
    const onnxfit::OwnThread own;
    cv::dnn::Net c = onnxfit::read_net(fused, "vit.onnx");
    c.setInput(batch, "pixel_values");
    const cv::Mat got = c.forward("last_hidden_state");
    ASSERT_EQ(got.total(), want.total());
    EXPECT_LT(cv::norm(got.reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 1e-4);
  }
}

// The same fit with and without shared weights. It checks that the weights leave the bytes, that
// two networks over one set give the exact output of a network with its own, and how long the held
// weights have to live.
TEST(OnnxFit, NetworksOverSharedWeightsGiveTheOutputOfTheirOwn) {
  fixtures::TempDir dir;
  const QString path = dir.file("vit.onnx");
  make_vit({"model", path, "dynamic"});
  const std::string bytes = onnxfit::read_file(path);
  const onnxfit::InputShapes in = {{"pixel_values", {1, 3, SIDE, SIDE}}};
  const onnxfit::Options own_opts{.blas_products = true, .fused_layers = true};
  onnxfit::Options shared_opts = own_opts;
  shared_opts.shared_weights = true;
  const auto own = onnxfit::fit(bytes, "vit.onnx", in, own_opts);
  auto shared = onnxfit::fit(bytes, "vit.onnx", in, shared_opts);
  EXPECT_FALSE(own.weights);
  ASSERT_TRUE(shared.weights);
  EXPECT_TRUE(has_change(shared, "product weights held outside the model x 12"));
  // Two blocks of q, k, v, o (64 x 64) and the MLP (64 x 128, 128 x 64): not
  // in the bytes any more.
  EXPECT_LE(shared.bytes.size() + 4 * 2 * (4 * 64 * 64 + 2 * 64 * 128), own.bytes.size());

  const cv::Mat x = input_blob(31);
  auto run = [&](cv::dnn::Net& net) {
    net.setInput(x, "pixel_values");
    // Cloned because forward may return a view of the network's own memory, which the next run of
    // that network would overwrite.
    return net.forward("last_hidden_state").clone();
  };
  cv::dnn::Net a = onnxfit::read_net(own, "vit.onnx");
  cv::dnn::Net b = onnxfit::read_net(shared, "vit.onnx"), c = onnxfit::read_net(shared, "vit.onnx");
  const cv::Mat want = run(a);
  // Exactly zero, not a tolerance: the layers and the weights are the same, and only where the
  // weights are stored differs.
  EXPECT_EQ(cv::norm(run(b).reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(run(c).reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 0.0);
  // Networks keep what they use; new ones need the held weights alive.
  shared.weights.reset();
  EXPECT_EQ(cv::norm(run(b).reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 0.0);
  // The bytes merely refer to the weights, and after the reset nothing holds them for a new
  // network. That `b` and `c` are still alive and using them makes no difference.
  EXPECT_THROW(onnxfit::read_net(shared, "vit.onnx"), UserError);
}

TEST(OnnxFit, AdapterLayersCheckWhatAFileGivesThem) {
  // x (2, 4) W^T + b as a file can write the layer: honest weights run,
  // others are refused when the network loads.
  auto model = [](std::vector<std::int64_t> wdims, std::int64_t bias, const char* act = nullptr,
                  std::optional<float> divisor = std::nullopt) {
    Crafted c;
    c.input("x", {2, 4});
    c.output("y", {2, 3});
    c.constant("w", wdims);
    std::vector<std::string> in = {"x", "w"};
    // A bias length of 0 stands for no bias input at all, not for an empty one.
    if (bias) {
      c.constant("b", {bias});
      in.push_back("b");
    }
    auto* n = c.node("OrvanBlasGemm", in, "y");
    if (act) Crafted::attr(n, "activation", act);
    if (divisor) Crafted::attr(n, "divisor", *divisor);
    return c.fitted();
  };
  const float x[8] = {1, 2, 3, 4, -1, 0.5f, 2, 0};
  for (const bool gelu : {false, true}) {
    cv::dnn::Net net = onnxfit::read_net(gelu ? model({3, 4}, 3, "gelu", 1.5f) : model({3, 4}, 3), "blas.onnx");
    // Mat's constructor takes a non-const pointer and makes a header over the array without
    // copying it. The network reads its input and does not write it, so the const_cast is sound.
    net.setInput(cv::Mat(2, 4, CV_32F, const_cast<float*>(x)), "x");
    const cv::Mat y = net.forward();
    ASSERT_EQ(y.total(), 6u);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 3; ++c) {
        // Rebuilds bias and weights from the formula in Crafted::constant. For r = 0, c = 0 the
        // weights are -1.5, -0.5, 0.5, 1.5, so the sum is -1.5 - 1 + 1.5 + 6 = 5, and with the
        // bias of -1.5 the result is 3.5.
        float want = float(c % 5) - 1.5f;
        for (int k = 0; k < 4; ++k) want += x[r * 4 + k] * (float((c * 4 + k) % 5) - 1.5f);
        // The activation is h * (erf(h / divisor) + 1), without the usual factor of a half: 3.5
        // becomes just under 7. The divisor is 1.5 and not sqrt(2), so a layer that ignored the
        // attribute would fail here.
        if (gelu) want *= std::erf(want / 1.5f) + 1.0f;
        // The tolerance is relative for results above 1 and absolute below, where a relative one
        // would shrink towards nothing near zero.
        EXPECT_NEAR(y.ptr<float>(r)[c], want, 1e-5f * std::max(1.0f, std::abs(want))) << r << c << gelu;
      }
  }
  // In order: no bias, a bias of 2 for 3 outputs, weights with one dimension, an unknown
  // activation, GELU without a divisor, and a divisor of zero. The refusal has to come from
  // read_net, before any input is set.
  for (const auto& bad : {model({3, 4}, 0), model({3, 4}, 2), model({12}, 3), model({3, 4}, 3, "relu", 1.5f),
                          model({3, 4}, 3, "gelu"), model({3, 4}, 3, "gelu", 0.0f)})
    EXPECT_THROW(onnxfit::read_net(bad, "blas.onnx"), UserError);
  // Weights held outside the file that nothing holds, with or without weights
  // of the file's own.
  for (const bool own : {false, true}) {
    Crafted c;
    c.input("x", {2, 4});
    c.output("y", {2, 3});
    std::vector<std::string> in = {"x"};
    if (own) {
      c.constant("w", {3, 4});
      c.constant("b", {3});
      in.insert(in.end(), {"w", "b"});
    }
    Crafted::attr(c.node("OrvanBlasGemm", in, "y"), "shared", "1-2-3");
    EXPECT_THROW(onnxfit::read_net(c.fitted(), "blas.onnx"), UserError) << own;
  }

  // A product of two activations, and ones whose shapes do not agree.
  auto matmul = [](std::vector<std::int64_t> bdims, bool blob) {
    Crafted c;
    c.input("a", {2, 3, 4});
    c.input("b", bdims);
    c.output("y", {2, 3, 5});
    std::vector<std::string> in = {"a", "b"};
    // A constant input reaches the layer as a weight, which a product of two activations must not
    // have.
    if (blob) {
      c.constant("w", {4});
      in.push_back("w");
    }
    c.node("OrvanBlasMatMul", in, "y");
    return c.fitted();
  };
  {
    cv::Mat a(std::vector<int>{2, 3, 4}, CV_32F), b(std::vector<int>{2, 4, 5}, CV_32F);
    cv::randu(a, -1.0, 1.0);
    cv::randu(b, -1.0, 1.0);
    cv::dnn::Net net = onnxfit::read_net(matmul({2, 4, 5}, false), "mm.onnx");
    net.setInput(a, "a");
    net.setInput(b, "b");
    const cv::Mat y = net.forward();
    ASSERT_EQ(y.total(), 30u);
    for (int g = 0; g < 2; ++g)
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 5; ++n) {
          double want = 0;
          // Row m of a's matrix g times column n of b's matrix g. For the last entry, g = 1, m =
          // 2, n = 4, k = 3: index (3 + 2) * 4 + 3 = 23 of 24 in `a` and (4 + 3) * 5 + 4 = 39 of
          // 40 in `b`.
          for (int k = 0; k < 4; ++k) want += a.ptr<float>()[(g * 3 + m) * 4 + k] * b.ptr<float>()[(g * 4 + k) * 5 + n];
          EXPECT_NEAR(y.ptr<float>()[(g * 3 + m) * 5 + n], want, 1e-5) << g << m << n;
        }
    // In order: inner dimensions of 4 and 3, a batch of 1 against 2, which the layer does not
    // broadcast, and a weight where none belongs.
    for (const auto& bad : {matmul({2, 3, 5}, false), matmul({1, 4, 5}, false), matmul({2, 4, 5}, true)})
      EXPECT_THROW(onnxfit::read_net(bad, "mm.onnx"), UserError);
  }

  // The row layers: no weights, and the norm's epsilon.
  auto rows = [](const char* op, std::optional<float> eps, bool blob) {
    Crafted c;
    c.input("x", {2, 3, 4});
    c.output("y", {2, 3, 4});
    std::vector<std::string> in = {"x"};
    if (blob) {
      c.constant("w", {4});
      in.push_back("w");
    }
    auto* n = c.node(op, in, "y");
    if (eps) Crafted::attr(n, "epsilon", *eps);
    return c.fitted();
  };
  cv::Mat in(std::vector<int>{2, 3, 4}, CV_32F);
  cv::randu(in, -2.0, 2.0);
  for (const char* op : {"OrvanNormRows", "OrvanSoftmaxRows"}) {
    SCOPED_TRACE(op);
    const bool norm = std::string(op) == "OrvanNormRows";
    // The epsilon is large on purpose of the check: inputs spread evenly over -2 to 2 have a
    // variance near 1.33, so 1e-3 moves a result by about 4e-4 of itself, well above the tolerance
    // of 1e-5. The softmax gets no epsilon.
    cv::dnn::Net net = onnxfit::read_net(rows(op, norm ? std::optional<float>(1e-3f) : std::nullopt, false), "rows.onnx");
    net.setInput(in, "x");
    const cv::Mat y = net.forward();
    ASSERT_EQ(y.total(), in.total());
    // The leading dimensions are just counted through: 2 * 3 = 6 rows of 4 values, each normalised
    // by itself.
    for (int r = 0; r < 6; ++r) {
      const float* a = in.ptr<float>() + r * 4;
      const float* b = y.ptr<float>() + r * 4;
      double mean = 0, var = 0, top = a[0], sum = 0;
      for (int k = 0; k < 4; ++k) mean += a[k] / 4.0, top = std::max(top, double(a[k]));
      // A second pass, because the variance needs the finished mean and the exponentials the
      // finished maximum. The variance divides by the count, not by the count less one.
      // Subtracting the maximum keeps every exponential at 1 or below and cancels out in the
      // quotient.
      for (int k = 0; k < 4; ++k) var += (a[k] - mean) * (a[k] - mean) / 4.0, sum += std::exp(a[k] - top);
      for (int k = 0; k < 4; ++k) {
        const double want = norm ? (a[k] - mean) / std::sqrt(var + 1e-3) : std::exp(a[k] - top) / sum;
        EXPECT_NEAR(b[k], want, 1e-5) << r << k;
      }
    }
    EXPECT_THROW(onnxfit::read_net(rows(op, 1e-3f, true), "rows.onnx"), UserError);
  }
  // The norm has no default to fall back on: a missing epsilon is refused, and so is a negative
  // one.
  EXPECT_THROW(onnxfit::read_net(rows("OrvanNormRows", std::nullopt, false), "rows.onnx"), UserError);
  EXPECT_THROW(onnxfit::read_net(rows("OrvanNormRows", -1.0f, false), "rows.onnx"), UserError);
}

// Builds LayerNorm, softmax, product and GELU in one chain and bends one part per case. The part
// that no longer fits must stay unfused while the others still fuse, and in all cases the output
// has to agree with the unfused network.
TEST(OnnxFit, FusedLayersTakeOnlyTheirExactPatterns) {
  // x (2, 3, 8): a LayerNorm written out as exporters write it, a softmax,
  // and GELU's Erf form behind a product; each case bends one part.
  struct Case {
    const char* name;
    // Used by both ReduceMeans. The tensor has three dimensions, so 2 and -1 are the same axis and
    // both must be recognised.
    std::int64_t axes = -1;
    bool other = false;  // the mean taken of another value than the one it is taken from
    float power = 2.0f;  // 0: d * d
    bool d_out = false;  // x - mean also a graph output
    std::int64_t softmax_axis = -1;
    float erf_add = 1.0f;
    bool norm = true, softmax = true, gelu = true;  // expected fused
  };
  // The defaults describe the pattern as exported, and a case gives fields up to the one it
  // changes. "cube", for instance, sets the power to 3 and expects no fused norm, while softmax
  // and GELU keep their default of being fused.
  const Case cases[] = {
      {"as exported"},
      {"positive last axis", 2},
      {"d * d", -1, false, 0.0f},
      {"mean of another value", -1, true, 2.0f, false, -1, 1.0f, false},
      {"cube", -1, false, 3.0f, false, -1, 1.0f, false},
      {"difference read elsewhere", -1, false, 2.0f, true, -1, 1.0f, false},
      {"softmax over another axis", -1, false, 2.0f, false, 1, 1.0f, true, false},
      {"erf plus a half", -1, false, 2.0f, false, -1, 0.5f, true, true, false},
  };
  cv::Mat x(std::vector<int>{2, 3, 8}, CV_32F);
  cv::randu(x, -3.0, 3.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Crafted c;
    c.input("x", {2, 3, 8});
    // Filled with the case's power despite its name. For power 0 nothing reads it, since the
    // square is then written as a product of `d` with itself.
    c.constant("two", {1}, 1.0f, k.power);
    c.constant("eps", {1}, 1.0f, 1e-5f);
    c.constant("w", {8, 8}, 0.3f);
    c.constant("root2", {1}, 1.0f, std::sqrt(2.0f));
    c.constant("one", {1}, 1.0f, k.erf_add);
    // Read only by the case that takes the mean of another value, where m is the mean of Relu(x)
    // but is still subtracted from x. That has the shape of a LayerNorm without being one.
    c.node("Relu", {"x"}, "r");
    Crafted::ints(c.node("ReduceMean", {k.other ? "r" : "x"}, "m"), "axes", {k.axes});
    c.node("Sub", {"x", "m"}, "d");
    c.node(k.power == 0.0f ? "Mul" : "Pow", {"d", k.power == 0.0f ? "d" : "two"}, "d2");
    Crafted::ints(c.node("ReduceMean", {"d2"}, "v"), "axes", {k.axes});
    c.node("Add", {"v", "eps"}, "ve");
    c.node("Sqrt", {"ve"}, "sd");
    c.node("Div", {"d", "sd"}, "n");
    Crafted::ints(c.node("Softmax", {"n"}, "s"), "axis", {k.softmax_axis});
    // A product with constant weights, which the GELU below can be fused into. Its output is read
    // twice, by the division and by the last Mul, and both readers belong to the pattern.
    c.node("MatMul", {"s", "w"}, "h");
    c.node("Div", {"h", "root2"}, "hs");
    c.node("Erf", {"hs"}, "e");
    c.node("Add", {"e", "one"}, "e1");
    c.node("Mul", {"h", "e1"}, "y");
    c.output("y", {2, 3, 8});
    // As a graph output, `d` has to exist by itself, and a single layer for the whole norm would
    // no longer produce it.
    if (k.d_out) c.output("d", {2, 3, 8});

    const onnxfit::InputShapes in = {{"x", {2, 3, 8}}};
    const auto plain = onnxfit::fit(c.bytes(), "ln.onnx", in, {.blas_products = true});
    const auto fused = onnxfit::fit(c.bytes(), "ln.onnx", in, {.blas_products = true, .fused_layers = true});
    // The bare "LayerNorm" would also match "LayerNormalization decomposed", but this graph spells
    // the norm out and has no such operator.
    EXPECT_FALSE(has_change(plain, "LayerNorm") || has_change(plain, "Softmax ->") || has_change(plain, "GELU"));
    // Comparing with the expected flag checks both directions: a pattern that should fuse and does
    // not fails, and so does one that should not and does.
    EXPECT_EQ(has_change(fused, "LayerNorm -> one layer x 1"), k.norm);
    EXPECT_EQ(has_change(fused, "Softmax -> one layer x 1"), k.softmax);
    EXPECT_EQ(has_change(fused, "GELU into the product ahead x 1"), k.gelu);
    cv::dnn::Net a = onnxfit::read_net(plain, "ln.onnx"), b = onnxfit::read_net(fused, "ln.onnx");
    a.setInput(x, "x");
    b.setInput(x, "x");
    const cv::Mat want = a.forward("y").clone(), got = b.forward("y");
    ASSERT_EQ(got.total(), want.total());
    EXPECT_LT(cv::norm(got.reshape(1, 1), want.reshape(1, 1), cv::NORM_INF), 1e-5);
  }
}

TEST(OnnxFit, FusedLayersTakeRowsOnlyAndLeaveOneDimensionalTensorsToOpenCV) {
  // A softmax and a LayerNorm over a 1-D tensor of 7 and over one row of the
  // same 7 values. The row layers take the row and give the exact values; the
  // 1-D tensor keeps the model's own layers, so the fitted model gives what
  // OpenCV gives for the model itself (OpenCV runs no 1-D LayerNorm: both are
  // refused).
  struct Case {
    const char* name;
    std::vector<std::int64_t> dims;
    std::int64_t axis;
    bool norm;   // else a softmax
    bool fused;  // expected
  };
  const Case cases[] = {
      {"softmax of 7", {7}, -1, false, false},
      {"softmax of 7 on axis 0", {7}, 0, false, false},
      {"norm of 7", {7}, -1, true, false},
      {"norm of 7 on axis 0", {7}, 0, true, false},
      {"softmax of one row of 7", {1, 7}, -1, false, true},
      {"norm of one row of 7", {1, 7}, 1, true, true},
  };
  const float values[7] = {0.5f, -1.25f, 2.0f, 0.0f, 3.5f, -0.75f, 1.0f};
  // The exact softmax and norm of the seven values, in double. The values sum to 5, so the mean is
  // 5 / 7, and the maximum is 3.5.
  double mean = 0, var = 0, top = values[0], sum = 0;
  for (float v : values) mean += v / 7.0, top = std::max(top, double(v));
  for (float v : values) var += (v - mean) * (v - mean) / 7.0, sum += std::exp(v - top);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Crafted c;
    c.input("x", k.dims);
    if (k.norm) {
      c.constant("two", {1}, 1.0f, 2.0f);
      c.constant("eps", {1}, 1.0f, 1e-5f);
      Crafted::ints(c.node("ReduceMean", {"x"}, "m"), "axes", {k.axis});
      c.node("Sub", {"x", "m"}, "d");
      c.node("Pow", {"d", "two"}, "d2");
      Crafted::ints(c.node("ReduceMean", {"d2"}, "v"), "axes", {k.axis});
      c.node("Add", {"v", "eps"}, "ve");
      c.node("Sqrt", {"ve"}, "sd");
      c.node("Div", {"d", "sd"}, "y");
    } else {
      Crafted::ints(c.node("Softmax", {"x"}, "y"), "axis", {k.axis});
    }
    c.output("y", k.dims);
    const onnxfit::InputShapes in = {{"x", k.dims}};
    const auto fused = onnxfit::fit(c.bytes(), "rows.onnx", in, {.blas_products = true, .fused_layers = true});
    EXPECT_EQ(has_change(fused, k.norm ? "LayerNorm -> one layer" : "Softmax -> one layer"), k.fused);
    // Mat takes its dimensions as int, while ONNX has them in 64 bits.
    std::vector<int> dims(k.dims.begin(), k.dims.end());
    const cv::Mat x(int(dims.size()), dims.data(), CV_32F, const_cast<float*>(values));

    // OpenCV on the model as it is.
    std::optional<cv::Mat> own;
    try {
      const std::string bytes = c.bytes();
      cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
      net.setInput(x, "x");
      own = net.forward("y").clone();
    } catch (const cv::Exception&) {
    }
    // If OpenCV cannot run the model and nothing was fused, the fitted model must be refused too.
    // Otherwise it has to load and is compared with whatever exists: OpenCV's output, the exact
    // values where a row layer took over, or both.
    if (!own && !k.fused) {
      EXPECT_THROW(onnxfit::read_net(fused, "rows.onnx"), UserError);
      continue;
    }
    cv::dnn::Net net = onnxfit::read_net(fused, "rows.onnx");
    net.setInput(x, "x");
    const cv::Mat got = net.forward("y");
    ASSERT_EQ(got.total(), 7u);
    for (int i = 0; i < 7; ++i) {
      if (own) EXPECT_NEAR(got.ptr<float>()[i], own->ptr<float>()[i], 1e-6) << i;
      if (k.fused) {
        const double exact = k.norm ? (values[i] - mean) / std::sqrt(var + 1e-5) : std::exp(values[i] - top) / sum;
        EXPECT_NEAR(got.ptr<float>()[i], exact, 1e-5) << i;
      }
    }
  }
}

// Repeats the embedder's preprocessing and projection by hand around numpy's encoder output, and
// compares the final vector. The picture already has the input size, so resampling cannot add a
// difference.
TEST(OnnxFit, EmbedderGivesTheQuantisedModelsEmbedding) {
  // The embedder's own input at 224 x 224 (no resize), so numpy sees it too.
  QImage im(SIDE, SIDE, QImage::Format_RGB888);
  for (int y = 0; y < SIDE; ++y)
    for (int x = 0; x < SIDE; ++x)
      im.setPixel(x, y, qRgb((x * 3 + y) % 256, (y * 5) % 256, int(127 + 120 * std::sin((x + y) / 20.0))));
  const int shape[4] = {1, 3, SIDE, SIDE};
  cv::Mat blob(4, shape, CV_32F);
  const float mean[3] = {0.485f, 0.456f, 0.406f}, stdev[3] = {0.229f, 0.224f, 0.225f};
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < SIDE; ++y)
      for (int x = 0; x < SIDE; ++x) {
        const QRgb p = im.pixel(x, y);
        const int v = c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p);
        // Channels are stored one after the other in the order red, green, blue, each with its own
        // mean and deviation. A red of 0 gives (0 - 0.485) / 0.229, about -2.12, and 255 gives
        // about 2.25.
        blob.ptr<float>(0, c)[y * SIDE + x] = (float(v) / 255.0f - mean[c]) / stdev[c];
      }

  for (const char* form : {"float", "dynamic"}) {
    SCOPED_TRACE(form);
    fixtures::TempDir dir;
    // Both files carry the names the embedder looks for in its directory, so they have to exist
    // before it is asked for an embedding.
    make_vit({"model", dir.file(culling::EMB_MODEL), form});
    make_vit({"pca", dir.file(culling::EMB_PCA)});
    culling::Embedder e(dir.path());
    const auto got = e.embed(im);
    ASSERT_EQ(got.size(), 32u);
    EXPECT_TRUE(e.failure().isEmpty());

    // numpy: class token of the quantised (or float) computation, projected.
    const std::vector<float> tokens = reference(dir, form, blob);
    const auto arrays = culling::read_npz(dir.file(culling::EMB_PCA));
    // The arrays are taken by position: first the mean of 64 values, then the projection as 32
    // rows of 64.
    const auto& mu = arrays[0].second.values;
    const auto& w = arrays[1].second.values;
    std::vector<float> want(32), have(got.begin(), got.end());
    for (int k = 0; k < 32; ++k) {
      double s = 0;
      // The first 64 floats of the output are token 0, the class token. The mean is subtracted
      // before the product with row k of the projection.
      for (int d = 0; d < 64; ++d) s += (double(tokens[std::size_t(d)]) - mu[std::size_t(d)]) * w[std::size_t(k * 64 + d)];
      want[std::size_t(k)] = float(s);
    }
    // A cosine ignores length, so scaling of the embedder's vector does not matter, only its
    // direction. The margin leaves room for the rounding of the quantised model.
    EXPECT_GE(cosine(have.data(), want.data(), 32), 0.99);
  }
}

// Photos of make_vit's patterns, each a little different.
std::vector<QImage> vit_photos(int n) {
  std::vector<QImage> images;
  // The index changes all three channels. The green factor 7 - i % 5 runs from 7 down to 3 and
  // never reaches 0, which would make the channel flat, and blue stays within 7 to 247, so it fits
  // a byte.
  for (int i = 0; i < n; ++i) {
    QImage im(300, 200, QImage::Format_RGB888);
    for (int y = 0; y < im.height(); ++y)
      for (int x = 0; x < im.width(); ++x)
        im.setPixel(x, y, qRgb((x * (i + 2) + y) % 256, (y * (7 - i % 5)) % 256, int(127 + 120 * std::sin((x - y * i) / 30.0))));
    images.push_back(im);
  }
  return images;
}

// Vectors computed one at a time are the reference for the same photos embedded from several
// threads at once through one shared Embedder.
TEST(OnnxFit, EmbedderThreadsAtOnceGiveTheVectorsOfOneAtATime) {
  fixtures::TempDir dir;
  make_vit({"model", dir.file(culling::EMB_MODEL), "dynamic"});
  make_vit({"pca", dir.file(culling::EMB_PCA)});
  const std::vector<QImage> images = vit_photos(4);
  // One by one: one network does them all.
  culling::Embedder single(dir.path());
  std::vector<std::vector<double>> alone;
  for (const QImage& im : images) alone.push_back(single.embed(im));
  EXPECT_EQ(single.networks(), 1);

  // All at once, each thread on a network of its own over the same weights,
  // and one photo that cannot be embedded.
  culling::Embedder e(dir.path());
  ASSERT_TRUE(e.available());
  std::vector<std::vector<double>> together(images.size());
  QString bad_reason;
  // Four photo threads and one for the bad photo: nobody goes on until all 5 have arrived, so the
  // calls really overlap. The count must match the number of threads started, or they would wait
  // forever.
  std::latch start(std::ptrdiff_t(images.size() + 1));
  std::vector<std::thread> threads;
  // Each thread has its own copy of `i` and writes just its own element of `together`, which
  // already has its full size. So the results need no lock.
  for (std::size_t i = 0; i < images.size(); ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int rep = 0; rep < 3; ++rep) together[i] = e.embed(images[i]);
    });
  // An exception leaving a thread's function ends the program, so the expected UserError is caught
  // inside and its text kept for the check after the join.
  threads.emplace_back([&] {
    start.arrive_and_wait();
    try {
      (void)e.embed(QImage());
    } catch (const UserError& u) {
      bad_reason = u.text();
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad_reason, QStringLiteral("Không có ảnh để AI so sánh."));
  // How many networks are made depends on how the calls overlap, so only the bounds are fixed. The
  // upper one is 4 although 5 threads call: the empty photo must not cost a network.
  EXPECT_GE(e.networks(), 1);
  EXPECT_LE(e.networks(), int(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    ASSERT_EQ(together[i].size(), 32u) << i;
    // Compared for exact equality: neither the network used nor the other threads may change a
    // single bit.
    EXPECT_EQ(together[i], alone[i]) << i;
  }
}

// Destroys an Embedder while one call runs and three wait for its only network. The destructor has
// to end them all: each call returns a full vector or throws the closing message.
TEST(OnnxFit, EmbedderDestroyedWithCallsWaitingEndsEveryCall) {
  // The real model's size, so that one pass lasts while the others queue.
  fixtures::TempDir dir;
  make_vit({"model", dir.file(culling::EMB_MODEL), "dynamic", "vits14"});
  make_vit({"pca", dir.file(culling::EMB_PCA), "vits14"});
  const QImage im = vit_photos(1).front();
  constexpr int K = 4;
  // An optional, so that the test can destroy the embedder at a chosen moment while the threads
  // still refer to it.
  std::optional<culling::Embedder> e;
  e.emplace(dir.path(), 1);  // one network: the other calls wait for it
  ASSERT_TRUE(e->available());

  std::vector<std::vector<double>> got(K);
  std::vector<QString> failed(K);
  std::vector<std::thread> threads;
  std::atomic<int> ended{0};
  bool all_inside = false;
  // Whether all calls are inside at once depends on timing, so the set-up is tried up to 20 times.
  // The counter can be reset at the top because the threads of a failed attempt have been joined
  // by then.
  for (int attempt = 0; attempt < 20 && !all_inside; ++attempt) {
    ended = 0;
    for (int i = 0; i < K; ++i)
      threads.emplace_back([&, i] {
        try {
          got[std::size_t(i)] = e->embed(im);
        } catch (const UserError& u) {
          failed[std::size_t(i)] = u.text();
        }
        ++ended;
      });
    // Every call inside: one on the network, the others waiting. A call that
    // ends first leaves it to the next attempt.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stops when three calls wait, when a call has already ended and so spoilt the attempt, or
    // after 20 seconds, so that a hang in the queue becomes a failed test.
    while (!all_inside && ended == 0 && std::chrono::steady_clock::now() < until) {
      all_inside = e->waiting() == K - 1;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Vectors and messages are cleared along with the threads, so that a result of this attempt
    // cannot be taken for one of the next.
    if (!all_inside) {
      for (auto& t : threads) t.join();
      threads.clear();
      std::fill(got.begin(), got.end(), std::vector<double>());
      std::fill(failed.begin(), failed.end(), QString());
    }
  }
  // If this fails, the last attempt's threads have been joined above, so returning here destroys
  // no running thread.
  ASSERT_TRUE(all_inside);
  e.reset();  // returns once every call has returned
  for (auto& t : threads) t.join();
  int stopped = 0;
  for (int i = 0; i < K; ++i) {
    // An empty vector marks a call that threw. At least one must have: how many of the waiting
    // calls still get the network before the end is left open, so the check is not for exactly
    // three.
    if (got[std::size_t(i)].empty()) {
      EXPECT_EQ(failed[std::size_t(i)], QStringLiteral("Chương trình đang đóng: ảnh chưa được AI so sánh.")) << i;
      ++stopped;
    } else {
      EXPECT_EQ(got[std::size_t(i)].size(), 32u) << i;
    }
  }
  EXPECT_GE(stopped, 1);
}

// Each kind must fail inside read_net with a message that starts in the usual way, names the file
// and names the cause, so that a user can tell which model is wrong and why.
TEST(OnnxFit, RefusesWhatItCannotRewriteWithAReason) {
  fixtures::TempDir dir;
  const struct {
    const char* kind;
    const char* names;  // what the reason must name
  } cases[] = {
      {"vendor-op", "com.microsoft.FusedMatMul"},
      {"variable-weights", "MatMulInteger"},
      {"einsum", "Einsum"},
      {"garbage", "không phải mô hình ONNX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const QString path = dir.file(QString(c.kind) + ".onnx");
    if (std::string(c.kind) == "garbage")
      fixtures::write_all(path, "\x08\x07 not a model at all");
    else
      make_vit({"broken", path, c.kind});
    try {
      onnxfit::read_net(path, {{"pixel_values", {1, 3, SIDE, SIDE}}});
      // Reached only when nothing was thrown, which is the failure this test looks for.
      ADD_FAILURE() << "loaded";
    } catch (const UserError& e) {
      const QString text = e.text();
      EXPECT_TRUE(text.contains(QString(c.kind) + ".onnx")) << text.toStdString();
      EXPECT_TRUE(text.contains(QString::fromUtf8(c.names))) << text.toStdString();
      EXPECT_TRUE(text.startsWith(QStringLiteral("Mô hình “"))) << text.toStdString();
    }
  }
}

// Puts unusable models where the face detector and the embedder load theirs, and checks that the
// reason can still be asked for after the failed call.
TEST(OnnxFit, LoadersRememberWhyAModelFailed) {
  fixtures::TempDir res;
  const QString models = photokit::use_models_dir(res.path());
  make_vit({"broken", models + "/" + culling::YUNET_MODEL, "einsum"});
  make_vit({"broken", models + "/" + culling::EMB_MODEL, "vendor-op"});

  QString detector_reason;
  // The failed load and the question for its reason happen on the same thread. Its answer is
  // carried out in `detector_reason`, which is read after the join.
  std::thread([&] {
    EXPECT_EQ(culling::_face_detector(64, 64), nullptr);
    detector_reason = culling::face_detector_failure();
  }).join();
  EXPECT_TRUE(detector_reason.contains("Einsum")) << detector_reason.toStdString();

  culling::Embedder e(models);
  // The picture is not null, so the error comes from the model and not from a missing photo.
  EXPECT_THROW(e.embed(QImage(32, 32, QImage::Format_RGB888)), UserError);
  EXPECT_TRUE(e.failure().contains("com.microsoft.FusedMatMul")) << e.failure().toStdString();
  EXPECT_FALSE(e.available());
  // Asked again after available(), which must neither clear the reason nor replace it.
  EXPECT_TRUE(e.failure().contains(culling::EMB_MODEL));
}
