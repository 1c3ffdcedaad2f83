#include "common/translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace ui::common {

bool install_qt_translation() {
  static QTranslator* installed = nullptr;
  if (installed) return true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral(":/i18n/qt_vi.qm")) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  installed = translator;
  return true;
}

}  // namespace ui::common
