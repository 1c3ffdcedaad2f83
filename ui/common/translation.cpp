#include "common/translation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <optional>
#include <utility>
#include <vector>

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

void use_vietnamese_locale() {
  // Qt takes the locale's language from LC_MESSAGES (then the first entry of
  // LANGUAGE), its dates from LC_TIME and its numbers from LC_NUMERIC, unless
  // LC_ALL is set; LC_ALL's value then goes to the other categories for the
  // one reading.
  const char* const vars[] = {"LC_ALL",         "LC_TIME",    "LC_MESSAGES", "LANGUAGE", "LC_NUMERIC", "LC_MONETARY",
                              "LC_MEASUREMENT", "LC_COLLATE"};
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
  for (const char* v : vars)
    saved.emplace_back(v, qEnvironmentVariableIsSet(v) ? std::optional<QByteArray>(qgetenv(v)) : std::nullopt);
  const QByteArray all = qgetenv("LC_ALL");
  if (!all.isEmpty()) {
    for (const char* v : vars)
      if (qstrcmp(v, "LC_ALL") != 0) qputenv(v, all);
    qunsetenv("LC_ALL");
  }
  // Ours in place of LC_ALL's.
  qputenv("LC_TIME", "vi_VN");
  qputenv("LC_MESSAGES", "vi_VN");
  qputenv("LANGUAGE", "vi_VN");
  // The language list is read at its first use and kept.
  (void)QLocale::system().name();
  (void)QLocale::system().uiLanguages();
  for (const auto& [v, value] : saved) {
    if (value)
      qputenv(v, *value);
    else
      qunsetenv(v);
  }
}

}  // namespace ui::common
