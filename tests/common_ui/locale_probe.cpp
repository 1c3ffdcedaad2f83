// Sets up the program's locale at its start, as the program does (or not,
// with "plain"), and prints one "key<TAB>value" line for each thing Qt then
// writes or reads: a date and a number, the type a file dialog shows for
// the JPEG `argv[2]`, and the numbers and dates of the widgets the program's
// tabs use.
#include "common/translation.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <cstdio>

namespace {

void put(const char* key, const QString& value) { std::printf("%s\t%s\n", key, value.toUtf8().constData()); }

// What the user's typing leaves in the box.
template <typename Box>
QString typed(Box& box, const QString& keys) {
  box.selectAll();
  QTest::keyClicks(box.template findChild<QLineEdit*>(), keys);
  box.interpretText();
  return QString::number(box.value());
}

// The "Loại" column of a non-native file dialog opened at the photo's folder.
QString dialog_type(const QString& photo) {
  const QFileInfo info(photo);
  QFileDialog dlg(nullptr, QStringLiteral("Chọn ảnh"), info.absolutePath(), QStringLiteral("Ảnh (*.jpg *.jpeg)"));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setViewMode(QFileDialog::Detail);
  dlg.show();
  const auto* model = dlg.findChild<QFileSystemModel*>();
  if (!model) return QStringLiteral("-");
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QModelIndex at = model->index(info.absoluteFilePath(), 2);
    if (at.isValid() && !model->data(at).toString().isEmpty())
      return model->headerData(2, Qt::Horizontal).toString() + QLatin1Char('=') + model->data(at).toString();
  }
  return QStringLiteral("-");
}

}  // namespace

int main(int argc, char** argv) {
  const bool plain = argc > 1 && qstrcmp(argv[1], "plain") == 0;
  if (!plain) ui::common::use_vietnamese_locale();
  QApplication app(argc, argv);
  ui::common::install_qt_translation();
  const QLocale here;
  const QDateTime when(QDate(2024, 12, 27), QTime(10, 5));
  put("name", here.name());
  put("date", here.toString(when, QLocale::ShortFormat));
  put("month", here.monthName(12));
  put("number", here.toString(1234.5));
  put("grouped", here.toString(12000000));
  put("lc_time", qEnvironmentVariableIsSet("LC_TIME") ? qEnvironmentVariable("LC_TIME") : QStringLiteral("-"));
  put("lc_messages", qEnvironmentVariableIsSet("LC_MESSAGES") ? qEnvironmentVariable("LC_MESSAGES") : QStringLiteral("-"));
  put("language", qEnvironmentVariableIsSet("LANGUAGE") ? qEnvironmentVariable("LANGUAGE") : QStringLiteral("-"));
  if (argc > 2) put("type", dialog_type(QString::fromLocal8Bit(argv[2])));

  // The slide tab's seconds per photo.
  QDoubleSpinBox seconds;
  seconds.setRange(0.5, 60.0);
  seconds.setDecimals(2);
  seconds.setSingleStep(0.25);
  seconds.setSuffix(QStringLiteral(" giây/ảnh"));
  seconds.setValue(2.5);
  put("seconds", seconds.text());
  put("seconds_typed", typed(seconds, QStringLiteral("3.75")));
  put("seconds_after", seconds.text());
  // A resolution (DPI) and a percentage.
  QSpinBox dpi;
  dpi.setRange(72, 1200);
  dpi.setValue(300);
  put("dpi", dpi.text());
  put("dpi_typed", typed(dpi, QStringLiteral("1200")));
  QSpinBox percent;
  percent.setRange(0, 100);
  percent.setSuffix(QStringLiteral(" %"));
  percent.setValue(85);
  put("percent", percent.text());
  // A day as the booking and wedding date fields show it, and the month of
  // their calendar pop-up.
  QDateEdit day(QDate(2024, 12, 27));
  day.setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  put("day", day.text());
  QCalendarWidget calendar;
  calendar.setSelectedDate(QDate(2024, 12, 27));
  const auto* month_button = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  put("calendar_month", month_button ? month_button->text() : QStringLiteral("-"));
  return 0;
}
