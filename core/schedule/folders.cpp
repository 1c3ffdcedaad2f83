/*
 * Names and creates the folder tree of a booking. make_folder checks the date first, builds the
 * path from root, year, month and folder_name, then creates the four subfolders one by one. It
 * does not consult should_make_folder, so that decision is up to the caller.
 */
#include "schedule/schedule.h"

#include "support/safefs.h"
#include "support/usererror.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>

namespace schedule {

namespace {

// One character Windows forbids in a file name, control characters included.
const QRegularExpression& BAD() {
  static const QRegularExpression re(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001f}]"));
  return re;
}

const char* const SUBFOLDERS[] = {"Ảnh gốc", "Ảnh khách chọn", "Ảnh đã sửa", "Album"};

}  // namespace

QString folder_name(const Booking& b) {
  QString name = b.day + QLatin1Char(' ') + b.customer + QStringLiteral(" - ") + b.kind_name();
  // Slashes and backslashes go too, so a customer called Lan/Huy becomes LanHuy and does not add a
  // folder level.
  name.remove(BAD());
  auto strip = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
  qsizetype first = 0, last = name.size();
  while (first < last && strip(name[first])) ++first;
  while (last > first && strip(name[last - 1])) --last;
  name = name.mid(first, last - first);
  return name.isEmpty() ? b.day : name;
}

bool should_make_folder(const QString& mode, const Booking& b) {
  if (mode == QLatin1String("on")) return true;
  if (mode == QLatin1String("off")) return false;
  // Any mode other than on and off, auto included, decides by kind: makeup and khac get no folder.
  return b.kind == QLatin1String("chup") || b.kind == QLatin1String("trafile");
}

QString make_folder(const QString& root, const Booking& b) {
  const QDate date = b.d();
  const QString month = QStringLiteral("Tháng %1").arg(date.month(), 2, 10, QLatin1Char('0'));
  const QString year = QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
  // With an empty root the path stays relative; a leading slash would move it to the top of the
  // file system.
  QString customer = root.isEmpty() ? QString() : root + QLatin1Char('/');
  customer += year + QLatin1Char('/') + month + QLatin1Char('/') + folder_name(b);
  // Creating the first subfolder also creates its missing parents. A failure part way leaves the
  // folders already made in place.
  for (const char* sub : SUBFOLDERS) {
    const QString dir = customer + QLatin1Char('/') + QString::fromUtf8(sub);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()),
                                        ec);
    // Our words for the errno: the library's (ec.message()) are English.
    if (ec)
      throw UserFileError("Không tạo được thư mục “" + QDir::toNativeSeparators(dir).toStdString() +
                              "”: " + safefs::reason_text(ec.value()) + ".",
                          ec);
  }
  // cleanPath removes the doubled slash that a root ending in one would leave.
  return QDir::toNativeSeparators(QDir::cleanPath(customer));
}

}  // namespace schedule
