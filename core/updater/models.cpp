// The model files of the program and the checks of an install: the name,
// the shipped folder, the embedding pair, and a load by the program's own
// loaders (each on this thread, once).
#include "updater/models.h"
#include "updater/updater.h"

#include "color/color.h"
#include "culling/detector.h"
#include "culling/embeddings.h"
#include "onnxfit/onnxfit.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

namespace updater {

namespace {

QString quoted(const QString& s) { return QStringLiteral("“%1”").arg(s); }

const QString UNCHANGED = QStringLiteral("Chưa cài tệp nào, thư mục tài nguyên giữ nguyên.");

}  // namespace

const std::vector<ModelFile>& MODEL_FILES() {
  static const std::vector<ModelFile> files{
      {QString::fromUtf8(culling::YUNET_MODEL), QStringLiteral("Nhận diện khuôn mặt")},
      {QString::fromUtf8(culling::EMB_MODEL), QStringLiteral("Gom ảnh cùng khoảnh khắc")},
      {QString::fromUtf8(culling::EMB_PCA), QStringLiteral("Tệp chiếu của mô hình gom ảnh cùng khoảnh khắc")},
      {QString::fromUtf8(color::MATTING_MODEL), QStringLiteral("Tách nền")},
  };
  return files;
}

QString models_text() {
  return QStringLiteral("• Nhận diện khuôn mặt (lọc ảnh, căn khung theo khuôn mặt): %1\n"
                        "• Gom ảnh cùng khoảnh khắc (lọc ảnh): %2 cùng tệp chiếu %3 (cần cả hai)\n"
                        "• Tách nền (thẻ Màu & Tách nền): %4")
      .arg(QString::fromUtf8(culling::YUNET_MODEL), QString::fromUtf8(culling::EMB_MODEL),
           QString::fromUtf8(culling::EMB_PCA), QString::fromUtf8(color::MATTING_MODEL));
}

namespace detail {

bool known_model(const QString& name) {
  for (const ModelFile& m : MODEL_FILES())
    if (m.name == name) return true;
  return false;
}

Seams& seams() {
  static Seams s;
  return s;
}

}  // namespace detail

bool is_model_file(const QString& name) {
  const QString suffix = QFileInfo(name).suffix().toLower();
  return MODEL_SUFFIXES().contains(suffix);
}

QString unknown_model_text(const QString& name) {
  QString hint = QStringLiteral("Nếu đây là một trong các mô hình trên, hãy đổi tên tệp cho đúng rồi cài lại.");
  for (const ModelFile& m : MODEL_FILES())
    if (m.name.compare(name, Qt::CaseInsensitive) == 0)
      hint = QStringLiteral("Hãy đổi tên tệp thành %1 (đúng chữ hoa, chữ thường) rồi cài lại.").arg(quoted(m.name));
  return QStringLiteral("%1 không phải tệp mô hình chương trình dùng nên không được cài. %2\n\n"
                        "Chương trình chỉ dùng các tệp sau, đúng từng tên:\n%3\n\n%4")
      .arg(quoted(name), UNCHANGED, models_text(), hint);
}

namespace detail {

namespace {

[[noreturn]] void refuse(const QString& text, const QString& detail = {}) { throw UserError(text, detail); }

// A model that did not load or run: the loader's sentence, or ours around
// its phrase; then that nothing changed.
[[noreturn]] void not_loaded(const QString& what, const std::exception& e) {
  const auto* ours = dynamic_cast<const UserError*>(&e);
  const QString why = ours ? ours->text()
                           : QStringLiteral("%1 không chạy được: %2.")
                                 .arg(what, reasons::text_of(e, QStringLiteral("OpenCV không chạy được mô hình này")));
  refuse(why + QStringLiteral("\n") + UNCHANGED, reasons::detail_of(e));
}

// The outputs the face detector reads that the model at `path` lacks, as
// "cls_8, obj_8", with the ones it has; empty when none is missing or the
// file cannot be read.
QString missing_face_outputs(const QString& path) {
  try {
    const onnxfit::Fitted fitted = onnxfit::fit(onnxfit::read_file(path), QFileInfo(path).fileName());
    QStringList missing, has;
    for (const std::string& o : fitted.outputs) has << QString::fromStdString(o);
    for (const char* kind : {"cls", "obj", "bbox", "kps"})
      for (int stride : {8, 16, 32})
        if (const QString name = QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(stride); !has.contains(name))
          missing << name;
    if (missing.isEmpty()) return {};
    if (has.size() > 6) has = has.mid(0, 6) << QStringLiteral("…");
    return QStringLiteral("thiếu các đầu ra %1 (mô hình này có đầu ra: %2)")
        .arg(missing.join(QStringLiteral(", ")), has.isEmpty() ? QStringLiteral("không tên") : has.join(QStringLiteral(", ")));
  } catch (const std::exception&) {
    return {};
  }
}

void load_faces(const QString& path) {
  try {
    culling::FaceDetector det(path, 160, 120);
    det.detect(cv::Mat(120, 160, CV_8UC3, cv::Scalar(128, 128, 128)));
  } catch (const std::exception& e) {
    const QString what = QStringLiteral("Mô hình %1").arg(quoted(QFileInfo(path).fileName()));
    if (const QString missing = missing_face_outputs(path); !missing.isEmpty())
      refuse(QStringLiteral("%1 không phải mô hình nhận diện khuôn mặt YuNet: %2.\n%3").arg(what, missing, UNCHANGED),
             reasons::detail_of(e));
    not_loaded(what, e);
  }
}

void load_matting(const QString& path) {
  try {
    color::check_matting_model(path);
  } catch (const std::exception& e) {
    not_loaded(QStringLiteral("Mô hình %1").arg(quoted(QFileInfo(path).fileName())), e);
  }
}

// The pair through an embedder of its own over a folder that holds links to
// the two files, as the program's embedder holds them in one folder.
void load_embeddings(const QString& model, const QString& pca, const QString& scratch) {
  QTemporaryDir dir(scratch + QStringLiteral("/.thu-mo-hinh-XXXXXX"));
  if (!dir.isValid() || !QFile::link(QFileInfo(model).absoluteFilePath(), dir.filePath(culling::EMB_MODEL)) ||
      !QFile::link(QFileInfo(pca).absoluteFilePath(), dir.filePath(culling::EMB_PCA)))
    refuse(QStringLiteral("Không tạo được thư mục tạm để thử mô hình trong thư mục người dùng. ") + UNCHANGED);
  try {
    culling::Embedder embedder(dir.path());
    QImage probe(64, 64, QImage::Format_RGB888);
    probe.fill(QColor(128, 128, 128));
    if (embedder.embed(probe).empty()) throw UserError("mô hình không cho kết quả");
  } catch (const std::exception& e) {
    not_loaded(QStringLiteral("Mô hình gom ảnh %1 cùng tệp chiếu %2")
                   .arg(quoted(culling::EMB_MODEL), quoted(culling::EMB_PCA)),
               e);
  }
}

}  // namespace

void check_models(const QString& staged, const QString& scratch,
                  const std::function<void(const QString& name)>& step) {
  const QDir dir(staged);
  QStringList names;
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
    if (is_model_file(fi.fileName())) names << fi.fileName();
  // Names first, so a wrong name is said before any slow load.
  for (const QString& name : names) {
    if (!known_model(name)) refuse(unknown_model_text(name));
  }
  // A file of the same name in the shipped models folder is the one used.
  const QString shipped = paths::resource_dirs(QStringLiteral("models")).front();
  const QString downloads = QDir::cleanPath(paths::RES_DL() + QStringLiteral("/models"));
  if (QDir::cleanPath(shipped) != downloads)
    for (const QString& name : names)
      if (QFileInfo::exists(shipped + QLatin1Char('/') + name))
        refuse(QStringLiteral("Chương trình luôn dùng tệp %1 có sẵn trong thư mục %2, nên tệp mới sẽ không được "
                              "dùng và không được cài. %3")
                   .arg(quoted(name), quoted(QDir::toNativeSeparators(shipped)), UNCHANGED));

  // The embedding model runs only beside its projection: the one staged, else
  // the one installed.
  const QString model = QString::fromUtf8(culling::EMB_MODEL), pca = QString::fromUtf8(culling::EMB_PCA);
  auto partner = [&](const QString& name) {
    if (names.contains(name)) return dir.filePath(name);
    const QString installed = downloads + QLatin1Char('/') + name;
    return QFileInfo(installed).isFile() ? installed : QString();
  };
  if (names.contains(model) || names.contains(pca)) {
    const QString m = partner(model), p = partner(pca);
    if (m.isEmpty() || p.isEmpty())
      refuse(QStringLiteral("Mô hình gom ảnh cùng khoảnh khắc chỉ chạy khi có đủ hai tệp %1 và %2; hãy chọn "
                            "cả hai cùng lúc. %3")
                 .arg(quoted(model), quoted(pca), UNCHANGED));
  }

  for (const QString& name : names) {
    if (name == pca && names.contains(model)) continue;  // tried with its model
    step(name);
    if (name == QString::fromUtf8(culling::YUNET_MODEL)) load_faces(dir.filePath(name));
    else if (name == QString::fromUtf8(color::MATTING_MODEL)) load_matting(dir.filePath(name));
    else load_embeddings(partner(model), partner(pca), scratch);
  }
}

}  // namespace detail

}  // namespace updater
