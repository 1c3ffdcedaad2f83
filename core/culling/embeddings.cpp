#include "culling/embeddings.h"

#include "imaging/resample.h"
#include "onnxfit/onnxfit.h"
#include "support/usererror.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "support/userfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace culling {

namespace {

constexpr int SIDE = 224;
constexpr float MEAN[3] = {0.485f, 0.456f, 0.406f};
constexpr float STD[3] = {0.229f, 0.224f, 0.225f};
constexpr const char* INPUT = "pixel_values";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

std::uint64_t le(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// ---- the loaded model ----

// The model input of one image: (1, 3, 224, 224), normalised RGB planes.
cv::Mat input_blob(const QImage& im) {
  if (im.isNull()) fail("no image to embed");
  QImage src = im;
  if (src.format() != QImage::Format_RGB888 && src.format() != QImage::Format_RGBA8888)
    src = src.convertToFormat(src.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  const int channels = src.format() == QImage::Format_RGBA8888 ? 4 : 3;
  const cv::Mat wrapped(src.height(), src.width(), CV_8UC(channels), const_cast<uchar*>(src.constBits()),
                        static_cast<std::size_t>(src.bytesPerLine()));
  cv::Mat rgb;
  if (channels == 4)
    cv::cvtColor(wrapped, rgb, cv::COLOR_RGBA2RGB);  // alpha dropped, not blended
  else
    rgb = wrapped;
  // Bicubic whose support widens with the reduction, so a 1280-pixel photo
  // is averaged down rather than sampled.
  const cv::Mat small = imaging::resample(rgb, SIDE, SIDE, imaging::Filter::Bicubic);

  const int shape[4] = {1, 3, SIDE, SIDE};
  cv::Mat blob(4, shape, CV_32F);
  float* planes[3];
  for (int c = 0; c < 3; ++c) planes[c] = blob.ptr<float>(0, c);
  for (int y = 0; y < SIDE; ++y) {
    const uchar* row = small.ptr<uchar>(y);
    for (int x = 0; x < SIDE; ++x)
      for (int c = 0; c < 3; ++c)
        planes[c][y * SIDE + x] = (static_cast<float>(row[x * 3 + c]) / 255.0f - MEAN[c]) / STD[c];
  }
  return blob;
}

constexpr std::size_t INPUT_VALUES = std::size_t(3) * SIDE * SIDE;

// The encoder's products with constant weights run on OpenBLAS, its
// LayerNorms, softmaxes and GELUs as the adapter's own layers.
constexpr onnxfit::Options FIT{.blas_products = true, .fused_layers = true};

}  // namespace

struct Embedder::Model {
  std::string output;  // first graph output
  std::size_t width = 0;
  std::vector<double> mu;  // width
  std::vector<double> w;   // EMB_DIM x width, row-major

  // The one network of the process and the lock it runs under. It takes
  // `batch` inputs per pass; a pass with fewer fills the rest with blank ones.
  std::mutex run_lock;
  cv::dnn::Net net;
  int batch = 1;

  // route a (prototype): networks for one photo, one per calling thread.
  bool per_thread = false;
  std::optional<onnxfit::Fitted> one_fitted;
  std::mutex nets_lock;
  std::vector<cv::dnn::Net> idle;
  cv::dnn::Net take() {
    {
      std::lock_guard g(nets_lock);
      if (!idle.empty()) {
        cv::dnn::Net n = idle.back();
        idle.pop_back();
        return n;
      }
    }
    return make_net(*one_fitted);
  }
  void give(cv::dnn::Net n) {
    std::lock_guard g(nets_lock);
    idle.push_back(n);
  }

  static cv::dnn::Net make_net(const onnxfit::Fitted& onnx) {
    cv::dnn::Net net = onnxfit::read_net(onnx, EMB_MODEL);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  }

  // Class tokens (token 0 of each batch row) of the first output of `net`,
  // `rows` rows of `width` values; checks the shape.
  std::vector<float> tokens(cv::dnn::Net& n, const cv::Mat& blob, int rows) {
    n.setInput(blob, INPUT);
    const cv::Mat out = n.forward(output);
    if (out.type() != CV_32F || out.dims != 3 || out.size[0] != rows || out.size[1] < 1 || out.size[2] < 1)
      fail("đầu ra của mô hình không phải mảng số thực (ảnh, token, độ rộng)");
    if (width && std::size_t(out.size[2]) != width) fail("đầu ra của mô hình đổi độ rộng giữa hai lần chạy");
    const std::size_t d = std::size_t(out.size[2]);
    std::vector<float> t(std::size_t(rows) * d);
    for (int r = 0; r < rows; ++r) std::memcpy(t.data() + std::size_t(r) * d, out.ptr<float>(r), d * sizeof(float));
    return t;
  }

  // One pass over up to `batch` inputs (1 x 3 x 224 x 224 each): their class
  // tokens, one after the other.
  std::vector<float> pass(const std::vector<const cv::Mat*>& inputs) {
    const int shape[4] = {batch, 3, SIDE, SIDE};
    cv::Mat blob(4, shape, CV_32F, cv::Scalar(0));
    for (std::size_t i = 0; i < inputs.size(); ++i)
      std::memcpy(blob.ptr<float>(int(i)), inputs[i]->ptr<float>(), INPUT_VALUES * sizeof(float));
    std::vector<float> t = tokens(net, blob, batch);
    t.resize(inputs.size() * width);
    return t;
  }
};

namespace {
int proto_batch() { const char* b = std::getenv("ORVAN_EMB_BATCH"); return b ? std::max(1, std::min(16, atoi(b))) : EMB_BATCH; }
#define EMB_BATCH proto_batch()

// Inputs of a probe: `rows` smooth images, two kinds alternating, so a
// network that mixes the rows of a batch shows it.
cv::Mat probe_blob(int rows) {
  const int shape[4] = {rows, 3, SIDE, SIDE};
  cv::Mat blob(4, shape, CV_32F);
  for (int r = 0; r < rows; ++r) {
    float* p = blob.ptr<float>(r);
    for (std::size_t k = 0; k < INPUT_VALUES; ++k)
      p[k] = float(std::sin(double(k % 997) * (r % 2 ? 0.013 : 0.029)) * (r % 2 ? 1.2 : -0.8));
  }
  return blob;
}

// The network for EMB_BATCH inputs, when the graph runs a batch: it fits and
// loads for that many, and each row of a probe batch comes out as that input
// alone gives it on `single`. Empty otherwise.
cv::dnn::Net batched_net(Embedder::Model& m, cv::dnn::Net& single, const std::string& bytes) {
  std::optional<onnxfit::Fitted> fitted;
  try {
    fitted = onnxfit::fit(bytes, EMB_MODEL, {{INPUT, {EMB_BATCH, 3, SIDE, SIDE}}}, FIT);
  } catch (const std::exception&) {
    return {};  // shapes folded for one input
  }
  try {
    cv::dnn::Net net = Embedder::Model::make_net(*fitted);
    fitted.reset();
    const cv::Mat probe = probe_blob(EMB_BATCH);
    const std::vector<float> rows = m.tokens(net, probe, EMB_BATCH);
    double worst = 0, scale = 1;
    for (int r = 0; r < std::min(2, EMB_BATCH); ++r) {
      const int one_shape[4] = {1, 3, SIDE, SIDE};
      const cv::Mat one(4, one_shape, CV_32F, const_cast<float*>(probe.ptr<float>(r)));
      const std::vector<float> alone = m.tokens(single, one, 1);
      for (int b = r; b < EMB_BATCH; b += 2)
        for (std::size_t d = 0; d < m.width; ++d) {
          worst = std::max(worst, double(std::fabs(rows[std::size_t(b) * m.width + d] - alone[d])));
          scale = std::max(scale, double(std::fabs(alone[d])));
        }
    }
    if (worst <= 1e-4 * scale) return net;
  } catch (const std::exception&) {
    // The batch does not load or run.
  }
  return {};
}

std::shared_ptr<Embedder::Model> load_model(const QString& model_path, const QString& pca_path) {
  auto m = std::make_shared<Embedder::Model>();
  std::string bytes = onnxfit::read_file(model_path);
  bool fixed_one = false;  // the file fixes the batch at one input
  const char* route = std::getenv("ORVAN_EMB_ROUTE");
  const bool route_a = route && std::string(route) == "a";
  {
    onnxfit::Options opts = FIT;
    opts.shared_weights = route_a;
    onnxfit::Fitted one = onnxfit::fit(bytes, EMB_MODEL, {{INPUT, {1, 3, SIDE, SIDE}}}, opts);
    const auto& inputs = one.inputs;
    const auto at = std::find(inputs.begin(), inputs.end(), INPUT);
    if (at == inputs.end())
      throw UserError(QStringLiteral("Mô hình “%1” không có đầu vào “pixel_values”.").arg(EMB_MODEL));
    const auto& dims = one.input_dims[std::size_t(at - inputs.begin())];
    fixed_one = !dims.empty() && dims[0] == 1;
    if (one.outputs.empty() || one.outputs.front().empty())
      throw UserError(QStringLiteral("Mô hình “%1” không có đầu ra.").arg(EMB_MODEL));
    m->output = one.outputs.front();
    m->net = Embedder::Model::make_net(one);
    if (route_a) {
      m->per_thread = true;
      m->one_fitted = std::move(one);
    }
  }
  // One pass on a blank input gives the token width and proves the model runs.
  const int shape[4] = {1, 3, SIDE, SIDE};
  m->width = m->tokens(m->net, cv::Mat(4, shape, CV_32F, cv::Scalar(0)), 1).size();

  const auto arrays = read_npz(pca_path, {"mu", "w"});
  const NpyArray* mu = nullptr;
  const NpyArray* w = nullptr;
  for (const auto& [key, arr] : arrays) {
    if (key == "mu") mu = &arr;
    if (key == "w") w = &arr;
  }
  if (!mu || !w) fail("tệp chiếu “" + std::string(EMB_PCA) + "” thiếu mảng “mu” hoặc “w”");
  if (mu->shape != std::vector<std::size_t>{m->width})
    fail("mảng “mu” của tệp chiếu “" + std::string(EMB_PCA) + "” không khớp độ rộng đầu ra của mô hình");
  if (w->shape != std::vector<std::size_t>{std::size_t(EMB_DIM), m->width})
    fail("mảng “w” của tệp chiếu “" + std::string(EMB_PCA) + "” không phải 32 × độ rộng đầu ra của mô hình");
  m->mu = mu->values;
  m->w = w->values;

  // A model that takes a batch keeps only its batched network; the other
  // runs one photo per pass.
  if (!m->per_thread && !fixed_one && EMB_BATCH > 1) {
    cv::dnn::Net net = batched_net(*m, m->net, bytes);
    if (!net.empty()) {
      m->net = net;
      m->batch = EMB_BATCH;
    }
  }
  return m;
}

}  // namespace

// ---- NPY / NPZ ----

NpyArray read_npy(const QByteArray& bytes) {
  const char* p = bytes.constData();
  const auto n = static_cast<std::size_t>(bytes.size());
  if (n < 10 || std::memcmp(p, "\x93NUMPY", 6) != 0) fail("không phải mảng NPY");
  const int major = static_cast<unsigned char>(p[6]);
  std::size_t hlen, start;
  if (major == 1) {
    hlen = le(p + 8, 2);
    start = 10;
  } else if (major == 2 || major == 3) {
    if (n < 12) fail("phần đầu mảng NPY bị cắt");
    hlen = le(p + 8, 4);
    start = 12;
  } else {
    fail("phiên bản NPY không rõ");
  }
  if (hlen > n - start) fail("phần đầu mảng NPY bị cắt");
  if (hlen > NPY_MAX_HEADER) fail("phần đầu mảng NPY quá dài");
  const QString header = QString::fromLatin1(p + start, static_cast<qsizetype>(hlen)).trimmed();
  if (!header.startsWith('{') || !header.endsWith('}')) fail("phần đầu mảng NPY không phải một từ điển");

  static const QRegularExpression key_re(R"('(\w+)'\s*:)");
  QStringList keys;
  for (auto it = key_re.globalMatch(header); it.hasNext();) keys << it.next().captured(1);
  keys.sort();
  if (keys != QStringList{"descr", "fortran_order", "shape"}) fail("phần đầu mảng NPY có khoá lạ");

  static const QRegularExpression descr_re(R"('descr'\s*:\s*'([^']*)')");
  static const QRegularExpression order_re(R"('fortran_order'\s*:\s*(True|False)\b)");
  static const QRegularExpression shape_re(R"('shape'\s*:\s*\(([\d\s,]*)\))");
  const auto descr = descr_re.match(header);
  const auto order = order_re.match(header);
  const auto shape = shape_re.match(header);
  if (!descr.hasMatch() || !order.hasMatch() || !shape.hasMatch()) fail("phần đầu mảng NPY không đọc được");
  const QString type = descr.captured(1);
  if (type != "<f4" && type != "<f8") fail("mảng NPY không phải số thực little-endian (" + type.toStdString() + ")");
  if (order.captured(1) != "False") fail("mảng NPY xếp theo thứ tự Fortran");

  NpyArray arr;
  const std::size_t item = type == "<f4" ? 4 : 8;
  std::size_t count = 1;
  for (const QString& part : shape.captured(1).split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const qulonglong dim = part.trimmed().toULongLong(&ok);
    if (!ok) fail("kích thước mảng NPY không đọc được");
    arr.shape.push_back(static_cast<std::size_t>(dim));
    // A product that wraps could match the data it does not have.
    if (__builtin_mul_overflow(count, std::size_t(dim), &count)) fail("kích thước mảng NPY quá lớn");
  }
  std::size_t need = 0;
  if (__builtin_mul_overflow(count, item, &need)) fail("kích thước mảng NPY quá lớn");
  const char* data = p + start + hlen;
  if (n - start - hlen != need) fail("dữ liệu mảng NPY không khớp với kích thước của nó");
  arr.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (item == 4) {
      const auto bits = static_cast<std::uint32_t>(le(data + i * 4, 4));
      float v;
      std::memcpy(&v, &bits, 4);
      arr.values[i] = v;
    } else {
      const std::uint64_t bits = le(data + i * 8, 8);
      double v;
      std::memcpy(&v, &bits, 8);
      arr.values[i] = v;
    }
  }
  return arr;
}

std::vector<std::pair<QString, NpyArray>> read_npz(const QString& path, const QStringList& keys) {
  const QString shown = QFileInfo(path).fileName();
  auto refuse = [&](const QString& why) {
    throw UserError(QStringLiteral("Không đọc được tệp “%1” (%2).").arg(shown, why));
  };
  if (!userfile::is_regular(path))
    refuse(userfile::phrase(QFileInfo(path).exists() || QFileInfo(path).isSymLink() ? userfile::Failure::NotRegular
                                                                                     : userfile::Failure::Missing));
  int err = 0;
  zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
  if (!zip) refuse(QStringLiteral("không phải tệp nén NPZ đọc được"));
  std::vector<std::pair<QString, NpyArray>> out;
  try {
    // Every member wanted is found and measured before one is read.
    struct Member {
      zip_uint64_t index;
      QString key;
      zip_uint64_t size;
    };
    std::vector<Member> wanted;
    zip_uint64_t total = 0;
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name || !(st.valid & ZIP_STAT_SIZE))
        refuse(QStringLiteral("tệp nén bị hỏng"));
      QString key = QString::fromUtf8(st.name);
      if (key.endsWith('/')) continue;
      if (key.endsWith(".npy")) key.chop(4);
      if (!keys.isEmpty() && !keys.contains(key)) continue;  // never read
      for (const Member& m : wanted)
        if (m.key == key) refuse(QStringLiteral("có hai mảng cùng tên “%1”").arg(key));
      if (st.size > NPZ_MAX_BYTES || total + st.size > NPZ_MAX_BYTES)
        refuse(QStringLiteral("mảng “%1” lớn hơn %2 MB khi giải nén").arg(key).arg(NPZ_MAX_BYTES >> 20));
      total += st.size;
      wanted.push_back({static_cast<zip_uint64_t>(i), key, st.size});
    }
    for (const Member& m : wanted) {
      QByteArray bytes(static_cast<qsizetype>(m.size), Qt::Uninitialized);
      zip_file_t* file = zip_fopen_index(zip, m.index, 0);
      if (!file) refuse(QStringLiteral("không mở được mảng “%1”").arg(m.key));
      const zip_int64_t got = zip_fread(file, bytes.data(), m.size);
      zip_fclose(file);
      if (got < 0 || zip_uint64_t(got) != m.size) refuse(QStringLiteral("không đọc được mảng “%1”").arg(m.key));
      try {
        out.emplace_back(m.key, read_npy(bytes));
      } catch (const UserError&) {
        throw;
      } catch (const std::runtime_error& e) {
        refuse(QStringLiteral("mảng “%1”: %2").arg(m.key, QString::fromUtf8(e.what())));
      }
    }
  } catch (...) {
    zip_discard(zip);
    throw;
  }
  zip_discard(zip);
  return out;
}

// ---- Embedder ----

struct Embedder::Job {
  cv::Mat blob;  // (1, 3, 224, 224)
  std::vector<float> token;
  std::exception_ptr error;
  bool done = false;
};

Embedder::Embedder(QString models_dir, std::chrono::milliseconds gather)
    : dir_(std::move(models_dir)), gather_(gather) {}
Embedder::~Embedder() {
  {
    std::lock_guard guard(queue_lock_);
    stopping_ = true;
  }
  queue_changed_.notify_all();
  if (runner_.joinable()) runner_.join();
}

std::shared_ptr<Embedder::Model> Embedder::model() {
  std::lock_guard guard(lock_);
  if (state_ == State::NotTried) {
    const QString model_path = dir_ + "/" + EMB_MODEL;
    if (!QFileInfo::exists(model_path)) {
      state_ = State::Unavailable;
    } else {
      // Whatever the load ends with is final: a broken model is not reloaded
      // for every photo of a scan, and the reason is kept.
      state_ = State::Unavailable;
      try {
        model_ = load_model(model_path, dir_ + "/" + EMB_PCA);
      } catch (const cv::Exception& e) {
        error_ = QString::fromStdString(e.err);  // without OpenCV's source location
        throw;
      } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
        throw;
      }
      state_ = State::Ready;
    }
  }
  return state_ == State::Ready ? model_ : nullptr;
}

QString Embedder::failure() {
  std::lock_guard guard(lock_);
  return error_;
}

bool Embedder::available() {
  try {
    return model() != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

int Embedder::batch_size() {
  std::lock_guard guard(lock_);
  return model_ ? model_->batch : 0;
}

std::size_t Embedder::forward_passes() {
  std::lock_guard guard(queue_lock_);
  return passes_;
}

namespace {

// Runs the jobs (at most a batch) through the network in one pass, filling
// each one's token or error. When the pass fails, each input runs again in a
// pass of its own, so that an input that fails fails alone.
void run_jobs(Embedder::Model& m, Embedder::Job* const* jobs, std::size_t n, std::size_t& passes) {
  std::lock_guard guard(m.run_lock);
  auto put = [&](Embedder::Job* const* js, std::size_t count) {
    std::vector<const cv::Mat*> inputs;
    for (std::size_t i = 0; i < count; ++i) inputs.push_back(&js[i]->blob);
    ++passes;
    const std::vector<float> t = m.pass(inputs);
    for (std::size_t i = 0; i < count; ++i)
      js[i]->token.assign(t.begin() + std::ptrdiff_t(i * m.width), t.begin() + std::ptrdiff_t((i + 1) * m.width));
  };
  try {
    put(jobs, n);
    return;
  } catch (...) {
    if (n == 1) {
      jobs[0]->error = std::current_exception();
      return;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    try {
      put(jobs + i, 1);
    } catch (...) {
      jobs[i]->error = std::current_exception();
    }
  }
}

}  // namespace

void Embedder::run(Model& m) {
  std::unique_lock lk(queue_lock_);
  for (;;) {
    queue_changed_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    // The batch is what waits now, or what joins within the gathering time,
    // up to a full batch.
    const std::size_t full = std::size_t(m.batch);
    const auto until = std::chrono::steady_clock::now() + gather_;
    queue_changed_.wait_until(lk, until, [&] { return stopping_ || queue_.size() >= full; });
    std::array<Job*, 16> jobs{};
    std::size_t n = 0;
    for (; n < full && !queue_.empty(); ++n) {
      jobs[n] = queue_.front();
      queue_.pop_front();
    }
    lk.unlock();
    std::size_t passes = 0;
    run_jobs(m, jobs.data(), n, passes);
    lk.lock();
    passes_ += passes;
    for (std::size_t i = 0; i < n; ++i) jobs[i]->done = true;
    queue_changed_.notify_all();
  }
}

std::vector<float> Embedder::class_token(Model& m, Job& job) {
  std::unique_lock lk(queue_lock_);
  // The network runs on a thread of its own, so that what a pass allocates
  // and frees stays in one thread's memory pool.
  if (!runner_.joinable()) runner_ = std::thread([this, &m] { run(m); });
  queue_.push_back(&job);
  queue_changed_.notify_all();
  queue_changed_.wait(lk, [&] { return job.done; });
  if (job.error) std::rethrow_exception(job.error);
  return std::move(job.token);
}

std::vector<double> Embedder::embed(const QImage& im) {
  const auto m = model();
  if (!m) return {};
  Job job;
  job.blob = input_blob(im);
  std::vector<float> token;
  if (m->per_thread) {
    cv::dnn::Net n = m->take();
    {
      std::optional<onnxfit::OneThread> one;
      if (!std::getenv("ORVAN_EMB_SPREAD")) one.emplace();
      token = m->tokens(n, job.blob, 1);
    }
    m->give(n);
  } else {
    token = class_token(*m, job);
  }
  const std::size_t width = m->width;

  // In double precision, so a float64 projection keeps its precision.
  double v[EMB_DIM];
  double norm2 = 0.0;
  for (int k = 0; k < EMB_DIM; ++k) {
    const double* row = m->w.data() + std::size_t(k) * width;
    double s = 0.0;
    for (std::size_t d = 0; d < width; ++d) s += (static_cast<double>(token[d]) - m->mu[d]) * row[d];
    v[k] = s;
    norm2 += s * s;
  }
  const double norm = std::sqrt(norm2) + 1e-9;
  std::vector<double> result(EMB_DIM);
  for (int k = 0; k < EMB_DIM; ++k) result[k] = numeric::round_to(v[k] / norm, 4);
  return result;
}

Embedder& _embedder() {
  // The projection archive is taken from the folder that holds the model.
  static Embedder embedder(QFileInfo(paths::model_file(EMB_MODEL)).absolutePath());
  return embedder;
}

std::vector<double> embed(const QImage& im) { return _embedder().embed(im); }

bool embeddings_available() { return _embedder().available(); }

}  // namespace culling
