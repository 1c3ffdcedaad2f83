#include "photokit/models.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <stdexcept>

namespace photokit {

void make_toy_yunet(const QString& path) {
  QProcess py;
  py.start("/usr/bin/python3", {QStringLiteral(TOY_YUNET_SCRIPT), path});
  if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0 ||
      !QFile::exists(path))
    throw std::runtime_error("toy YuNet generator failed: " + py.readAllStandardError().toStdString());
}

QString use_models_dir(const QString& res_dir) {
  QDir().mkpath(res_dir + "/models");
  setenv("ORVAN_RES", QFile::encodeName(res_dir).constData(), 1);
  return res_dir + "/models";
}

}  // namespace photokit
