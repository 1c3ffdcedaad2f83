#include "culling/embeddings.h"

#include "imaging/resample.h"
#include "onnxfit/onnxfit.h"
#include "support/usererror.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/userfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

namespace culling {

namespace {

constexpr int SIDE = 224;
constexpr float MEAN[3] = {0.485f, 0.456f, 0.406f};
constexpr float STD[3] = {0.229f, 0.224f, 0.225f};
constexpr const char* INPUT = "pixel_values";

// An NPY array that cannot be read; read_npz puts the phrase into its sentence.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }
// A model or projection file that does not fit, as a phrase the user reads.
[[noreturn]] void wrong(const std::string& what) { throw UserError(what); }

std::uint64_t le(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// ---- the loaded model ----

// The model input of one image: (1, 3, 224, 224), normalised RGB planes.
cv::Mat input_blob(const QImage& im) {
  if (im.isNull()) throw UserError(QStringLiteral("Không có ảnh để AI so sánh."));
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
  // is averaged down rather than sampled. On the calling thread, like the
  // network after it.
  const imaging::OneThread one;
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

// The encoder's products with constant weights run on OpenBLAS, its
// LayerNorms, softmaxes and GELUs as the adapter's own layers; the products'
// weights are held once for all the networks.
constexpr onnxfit::Options FIT{.blas_products = true, .fused_layers = true, .shared_weights = true};

UserError stopped() { return UserError(QStringLiteral("Chương trình đang đóng: ảnh chưa được AI so sánh.")); }

// What an embedding that fails tells the user, whatever failed inside.
UserError reason_of(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const UserError& u) {
    return u;
  } catch (const std::exception& x) {
    return UserError(reasons::text_of(x, QStringLiteral("Mô hình gom ảnh cùng khoảnh khắc báo lỗi khi chạy.")), reasons::detail_of(x));
  } catch (...) {
    return UserError(reasons::internal());
  }
}

}  // namespace

struct Embedder::Model {
  onnxfit::Fitted fitted;  // for one photo, the products' weights held once
  std::string output;      // first graph output
  std::size_t width = 0;
  std::vector<double> mu;  // width
  std::vector<double> w;   // EMB_DIM x width, row-major

  // Networks not in use, and how many exist (in use or not); guarded by the
  // embedder's lock.
  std::vector<cv::dnn::Net> free;
  int made = 0;

  cv::dnn::Net make_net() const {
    cv::dnn::Net net = onnxfit::read_net(fitted, EMB_MODEL);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  }

  // The class token (token 0) of the first output of `net` for one input;
  // checks the shape.
  std::vector<float> token(cv::dnn::Net& net, const cv::Mat& blob) const {
    net.setInput(blob, INPUT);
    const cv::Mat out = net.forward(output);
    if (out.type() != CV_32F || out.dims != 3 || out.size[0] != 1 || out.size[1] < 1 || out.size[2] < 1)
      wrong("đầu ra của mô hình không phải mảng số thực (ảnh, token, độ rộng)");
    if (width && std::size_t(out.size[2]) != width) wrong("đầu ra của mô hình đổi độ rộng giữa hai lần chạy");
    const float* p = out.ptr<float>(0);
    return std::vector<float>(p, p + out.size[2]);
  }
};

namespace {

std::shared_ptr<Embedder::Model> load_model(const QString& model_path, const QString& pca_path) {
  auto m = std::make_shared<Embedder::Model>();
  m->fitted = onnxfit::fit(onnxfit::read_file(model_path), EMB_MODEL, {{INPUT, {1, 3, SIDE, SIDE}}}, FIT);
  const auto& inputs = m->fitted.inputs;
  if (std::find(inputs.begin(), inputs.end(), INPUT) == inputs.end())
    throw UserError(QStringLiteral("Mô hình “%1” không có đầu vào “pixel_values”.").arg(EMB_MODEL));
  if (m->fitted.outputs.empty() || m->fitted.outputs.front().empty())
    throw UserError(QStringLiteral("Mô hình “%1” không có đầu ra.").arg(EMB_MODEL));
  m->output = m->fitted.outputs.front();
  // One pass on a blank input gives the token width and proves the model runs.
  cv::dnn::Net net = m->make_net();
  const int shape[4] = {1, 3, SIDE, SIDE};
  m->width = m->token(net, cv::Mat(4, shape, CV_32F, cv::Scalar(0))).size();

  const auto arrays = read_npz(pca_path, {"mu", "w"});
  const NpyArray* mu = nullptr;
  const NpyArray* w = nullptr;
  for (const auto& [key, arr] : arrays) {
    if (key == "mu") mu = &arr;
    if (key == "w") w = &arr;
  }
  if (!mu || !w) wrong("tệp chiếu “" + std::string(EMB_PCA) + "” thiếu mảng “mu” hoặc “w”");
  if (mu->shape != std::vector<std::size_t>{m->width})
    wrong("mảng “mu” của tệp chiếu “" + std::string(EMB_PCA) + "” không khớp độ rộng đầu ra của mô hình");
  if (w->shape != std::vector<std::size_t>{std::size_t(EMB_DIM), m->width})
    wrong("mảng “w” của tệp chiếu “" + std::string(EMB_PCA) + "” không phải 32 × độ rộng đầu ra của mô hình");
  m->mu = mu->values;
  m->w = w->values;
  m->free.push_back(net);
  m->made = 1;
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

int default_networks() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? int(std::min(n, 64u)) : 4;
}

Embedder::Embedder(QString models_dir, int networks) : dir_(std::move(models_dir)), most_(std::max(1, networks)) {}

Embedder::~Embedder() {
  std::unique_lock lk(lock_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lk, [&] { return inside_ == 0; });
}

std::shared_ptr<Embedder::Model> Embedder::model(std::unique_lock<std::mutex>&) {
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
      } catch (const std::exception& e) {
        // OpenCV's own words are English: they never reach the user.
        error_ = reasons::text_of(e, QStringLiteral("OpenCV không chạy được mô hình này."));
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
  std::unique_lock lk(lock_);
  try {
    return model(lk) != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

int Embedder::networks() {
  std::lock_guard guard(lock_);
  return model_ ? model_->made : 0;
}

int Embedder::waiting() {
  std::lock_guard guard(lock_);
  return waiting_;
}

std::vector<float> Embedder::class_token(Model& m, const QImage& im) {
  const cv::Mat blob = input_blob(im);
  cv::dnn::Net net;
  {
    std::unique_lock lk(lock_);
    auto ready = [&] { return stopping_ || !m.free.empty() || m.made < most_; };
    if (!ready()) {
      ++waiting_;
      changed_.wait(lk, ready);
      --waiting_;
    }
    if (stopping_) throw stopped();
    if (!m.free.empty()) {
      net = m.free.back();
      m.free.pop_back();
    } else {
      ++m.made;  // made below, outside the lock
    }
  }
  // A network that could not be made, or failed midway, is not kept.
  auto drop = [&] {
    std::lock_guard guard(lock_);
    --m.made;
    changed_.notify_all();
  };
  std::vector<float> token;
  try {
    if (net.empty()) net = m.make_net();
    const onnxfit::OwnThread own;
    token = m.token(net, blob);
  } catch (...) {
    drop();
    throw;
  }
  std::lock_guard guard(lock_);
  m.free.push_back(net);
  changed_.notify_all();
  return token;
}

std::vector<double> Embedder::embed(const QImage& im) {
  std::shared_ptr<Model> m;
  {
    std::unique_lock lk(lock_);
    if (stopping_) throw stopped();
    try {
      m = model(lk);
    } catch (...) {
      throw reason_of(std::current_exception());
    }
    if (!m) return {};
    ++inside_;
  }
  // The destructor waits for this call; the last thing it touches is the lock.
  struct Leave {
    Embedder& e;
    ~Leave() {
      std::lock_guard guard(e.lock_);
      --e.inside_;
      e.changed_.notify_all();
    }
  } leave{*this};

  std::vector<float> token;
  try {
    token = class_token(*m, im);
  } catch (...) {
    throw reason_of(std::current_exception());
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
  static Embedder* embedder = new Embedder(QFileInfo(paths::model_file(EMB_MODEL)).absolutePath());
  return *embedder;
}

std::vector<double> embed(const QImage& im) { return _embedder().embed(im); }

bool embeddings_available() { return _embedder().available(); }

}  // namespace culling
