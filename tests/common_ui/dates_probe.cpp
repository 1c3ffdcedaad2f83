// Prints how Qt writes a date and a number once Vietnamese dates are set up
// at the start of a process, and the LC_TIME it leaves in the environment.
#include "common/translation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <cstdio>

int main(int argc, char** argv) {
  ui::common::use_vietnamese_dates();
  QCoreApplication app(argc, argv);
  const QDateTime when(QDate(2024, 12, 27), QTime(10, 5));
  const QLocale sys = QLocale::system();
  std::printf("%s|%s|%s|%s\n", qPrintable(sys.toString(when, QLocale::ShortFormat)), qPrintable(sys.toString(1234.5)),
              qPrintable(sys.monthName(12)), qEnvironmentVariableIsSet("LC_TIME") ? qgetenv("LC_TIME").constData() : "-");
  return 0;
}
