/*
 * Runs Python scripts that write small ONNX models for tests, and points this process at a given
 * resource folder.
 */
#include "photokit/models.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <stdexcept>

namespace photokit {

namespace {

void run_generator(const char* what, const QStringList& args, const QString& path) {
  QProcess py;
  py.start("/usr/bin/python3", args);
  // The file check catches a script that exits with 0 yet writes nothing.
  if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0 ||
      !QFile::exists(path))
    throw std::runtime_error(std::string(what) + " generator failed: " + py.readAllStandardError().toStdString());
}

}  // namespace

void make_toy_yunet(const QString& path) {
  run_generator("toy YuNet", {QStringLiteral(TOY_YUNET_SCRIPT), path}, path);
}

void make_toy_matting(const QString& path, int channels) {
  run_generator("toy matting", {QStringLiteral(TOY_MATTING_SCRIPT), path, "--channels", QString::number(channels)},
                path);
}

QString use_models_dir(const QString& res_dir) {
  QDir().mkpath(res_dir + "/models");
  // The last argument replaces a value already set, so the latest call wins for the whole process.
  setenv("ORVAN_RES", QFile::encodeName(res_dir).constData(), 1);
  return res_dir + "/models";
}

}  // namespace photokit
