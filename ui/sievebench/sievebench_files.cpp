// Copying and moving photos, split by label, tray hand-off and CSV report.
#include "sievebench/sievebench.h"

#include "common/guard.h"
#include "common/progress.h"
#include "culling/result.h"
#include "support/numeric.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QStorageInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace sievebench {

namespace {

// Turns the tab's verdicts into files on disk, a list of paths for the tray, or a CSV report.
// Copying, moving and splitting share one path: choose a destination, refuse it if it lies in the
// source, plan a free name for each photo, then hand the finished plan to a worker behind a
// progress dialog. The worker can still end up with another name than the planned one, so what
// follows works from the pairs it reports as done. After a move, those pairs rewrite the paths in
// the results and in the manual decisions, because both are looked up by path. The report and the
// tray hand-off leave the photos where they are.
const QString TITLE = QStringLiteral("Lọc ảnh");
const QString KEPT_FOLDER = QStringLiteral("1_Anh_giu");
const QString REFUSAL = QStringLiteral("Thư mục đích đang là thư mục ảnh gốc. Hãy chọn (hoặc tạo) thư mục khác.");
// Upper limit on how many chosen photos have their own folder compared with the destination in
// export_files.
constexpr int REFUSAL_CHECKS = 50;
// The result box lists at most this many error lines, while the count above them covers all
// failures.
constexpr int ERROR_LINES = 8;

// What the copy or move job hands back: the pairs done (source, the
// destination actually written) and one error line per failed photo, with
// the reason of each failure alone.
struct CopyOutcome {
  // Holds the name really written, which can differ from the planned one when that name was taken
  // in the meantime.
  Pairs done;
  QStringList errors;
  // Filled in step with errors, one entry for one entry, so that _copy_job can compare the bare
  // reasons without the file names in front.
  QStringList reasons;
};

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

// Folder of a path, without a trailing separator.
QString folder_of(const QString& path) { return QFileInfo(path).absolutePath(); }

// The name from which the job numbers a destination that was taken after
// planning: the source's own name in the destination's folder when the
// destination is that name or one of its numbered forms, else the destination.
QString clash_base(const QString& src, const QString& dst) {
  // Example: source IMG.jpg planned as IMG_2.jpg gives the base IMG.jpg, so a late clash is
  // numbered from IMG.jpg and does not become IMG_2_1.jpg. A planned name that is not a numbered
  // form of the source name is returned unchanged.
  const QString base = QDir(folder_of(dst)).filePath(file_name(src));
  if (base == dst) return base;
  const QString head = safefs::stem_of(base) + "_";
  const QString tail = safefs::suffix_of_name(base);
  const QString name = file_name(dst);
  // The length test demands at least one character between head and tail. Without it IMG_.jpg
  // would leave an empty middle part, and all_of on an empty range is true, so it would pass as
  // numbered.
  if (!name.startsWith(head) || !name.endsWith(tail) || name.size() <= head.size() + tail.size()) return dst;
  const QString digits = name.mid(head.size(), name.size() - head.size() - tail.size());
  const bool numbered = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c.isDigit(); });
  return numbered ? base : dst;
}

// Runs on the worker thread and touches no widget. A photo that fails is recorded and the loop
// goes on, so one bad file does not end the job.
CopyOutcome run_pairs(const Pairs& pairs, bool move, const ui::common::ProgressFn& progress,
                      const ui::common::CancelledFn& cancelled) {
  CopyOutcome out;
  const int total = static_cast<int>(pairs.size());
  for (int i = 0; i < total; ++i) {
    // Cancelling takes effect between photos: the one in progress is finished, and the pairs done
    // so far are still returned, so the caller can update their paths.
    if (cancelled()) break;
    const auto& [src, dst] = pairs[static_cast<size_t>(i)];
    try {
      const QString base = clash_base(src, dst);
      const QString used = move ? safefs::move_free(src, dst, base) : safefs::copy_free(src, dst, base);
      out.done.emplace_back(src, used);
    } catch (const safefs::Error& e) {
      // The sentence names the folder; the reason alone serves "one reason for all".
      out.errors << file_name(src) + ": " + QString::fromUtf8(e.what());
      out.reasons << QString::fromStdString(e.reason);
    } catch (const std::exception& e) {
      const QString reason = reasons::text_of(e);
      out.errors << file_name(src) + ": " + reason;
      out.reasons << reason;
    }
    // Failed photos count as progress too, so the bar reaches its end even when some photos could
    // not be written.
    progress(i + 1, total);
  }
  return out;
}

// Sub-folder of the split for a dropped photo of this status.
QString dropped_folder(const QString& status) {
  // The separator with its slash must go before the single spaces. For "A / B c" this order gives
  // 2_A_B_c; replacing spaces first would leave "A_/_B_c", whose slash would open another folder
  // level.
  QString label = culling::label_of(status);
  label.replace(QStringLiteral(" / "), QStringLiteral("_"));
  label.replace(QChar(' '), QChar('_'));
  return "2_" + label;
}

// Free space of the volume holding `folder`, as the confirmation's last line.
QString free_space_line(const QString& folder) {
  const QStorageInfo info(folder);
  // The value -1 stands for a volume that is missing or not ready, so an unreadable volume is not
  // reported as one with 0 GB free.
  const qint64 free = info.isValid() && info.isReady() ? info.bytesAvailable() : -1;
  if (free < 0) return QStringLiteral("\nKhông đọc được dung lượng còn trống của ổ đích.");
  return QStringLiteral("\nỔ đích còn trống %1 GB.").arg(_fmt_gb(free));
}

// ---- CSV report

QByteArray csv_field(const QString& text) {
  QByteArray f = text.toUtf8();
  // Quotes are doubled before the outer pair is added, so that pair is not doubled itself.
  // Example: the field a,"b" is written as "a,""b""". A field without comma, quote or line break
  // stays bare.
  if (f.contains(',') || f.contains('"') || f.contains('\r') || f.contains('\n')) {
    f.replace("\"", "\"\"");
    f = "\"" + f + "\"";
  }
  return f;
}

QByteArray csv_record(const QStringList& fields) {
  QByteArray line;
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += csv_field(fields[i]);
  }
  return line + "\r\n";
}

// x rounded to n decimals, in the shortest form that reads back as the
// rounded value, with at least one digit after the point ("100.0", "-0.0").
QString real_text(double x, int n) {
  const double v = numeric::round_to(x, n);
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
  // Fixed notation of the largest double takes 309 digits and a sign, so 400 characters are
  // enough. to_chars writes no terminating zero, which is why the length is passed on explicitly
  // below.
  char buf[400];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  QString s = QString::fromLatin1(buf, end - buf);
  if (!s.contains('.')) s += QStringLiteral(".0");
  return s;
}

// The order here must match the order of the fields in export_csv: the two lists are joined by
// position alone, so a column added to one needs its partner in the other.
const QStringList CSV_HEADER = {"path", "ket_luan", "sua_tay", "nhan", "diem", "net",
                                "so_mat", "mat_nham", "nghieng", "phoi_sang", "nhom", "dep_nhat_nhom"};

}  // namespace

// ---------------------------------------------------------------- copying and moving

// QString::number rounds exact ties away from zero (1.25 -> "1.3"); round first.
QString _fmt_gb(qint64 bytes) {
  // Counts decimal gigabytes of 1e9 bytes, so 2,500,000,000 bytes is shown as 2.5.
  return QString::number(numeric::round_to(static_cast<double>(bytes) / 1e9, 1), 'f', 1);
}

// Returns an empty string when no folder was picked, and callers stop on that. The remembered
// folder is replaced only by a real choice.
QString CullTab::_pick_dest(const QString& title) {
  QString start = settings->value("cull/last_dest", QString()).toString();
  // With nothing remembered, the dialog starts beside the scanned folder. cleanPath drops a
  // trailing slash first: "/p/shoot/" then yields "/p", while absolutePath on the uncleaned form
  // would yield "/p/shoot" itself.
  if (start.isEmpty() && !folder.isEmpty()) start = QFileInfo(QDir::cleanPath(folder)).absolutePath();
  const QString d = prompts.pick_folder(this, title, start);
  if (!d.isEmpty()) settings->setValue("cull/last_dest", d);
  return d;
}

// True when dest is a source root or lies anywhere below one. The root of the present results
// counts whenever it is set; the folder now entered in the tab counts only while the recursive box
// is ticked.
bool CullTab::_inside_source(const QString& dest) const {
  // A folder in one form: symbolic links resolved when it exists.
  auto canonical = [](const QString& p) {
    const QString real = QFileInfo(p).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so such a path falls back to its
    // cleaned absolute form.
    return real.isEmpty() ? QDir::cleanPath(QFileInfo(p).absoluteFilePath()) : real;
  };
  QStringList roots;
  if (!_results_root.isEmpty()) roots << _results_root;
  if (!folder.isEmpty() && recursive->isChecked()) roots << folder;
  const QString d = canonical(dest);
  for (const QString& root : roots) {
    QString r = canonical(root);
    if (d == r) return true;
    // The slash makes the prefix test respect folder borders: "/p/shoot2" must not count as inside
    // "/p/shoot". A root of "/" already ends in one and gets no second.
    if (!r.endsWith('/')) r += '/';
    if (d.startsWith(r)) return true;
  }
  return false;
}

// Reserves a free name for one planned file. The whole plan must share one taken set, since
// nothing is written yet and the disk alone cannot show that two sources called IMG.jpg want the
// same name.
QString CullTab::_unique(const QString& dst, QSet<QString>& taken) {
  auto used = [&taken](const QString& p) {
    const QFileInfo fi(p);
    // exists() follows links and is false for a dangling one, hence the separate isSymLink test.
    // Names are compared in lower case, so a plan never holds two names that differ only in case,
    // which some file systems treat as one file.
    return fi.exists() || fi.isSymLink() || taken.contains(p.toLower());
  };
  QString candidate = dst;
  // Numbers are always put on the original dst, not on the last candidate: with IMG.jpg and
  // IMG_1.jpg taken the result is IMG_2.jpg, not IMG_1_1.jpg.
  for (int n = 1; used(candidate); ++n) candidate = safefs::numbered(dst, n);
  taken.insert(candidate.toLower());
  return candidate;
}

// Starts the job and returns at once; the caller's after function runs later with the pairs that
// succeeded. It is not called when the worker reports failed.
void CullTab::_copy_job(const Pairs& pairs, bool move, std::function<void(const Pairs& done)> after) {
  const QString verb = move ? QStringLiteral("chuyển") : QStringLiteral("chép");
  const int total = static_cast<int>(pairs.size());
  auto* dlg = new QProgressDialog(QStringLiteral("Đang %1 ảnh…").arg(verb), QStringLiteral("Huỷ"), 0, total, this);
  dlg->setWindowTitle(TITLE);
  dlg->setWindowModality(Qt::WindowModal);
  dlg->setMinimumDuration(300);
  // With auto close and auto reset on, the dialog would hide and reset itself on reaching the
  // maximum. Closing is left to close_dialog, so that it happens at one known point.
  dlg->setAutoClose(false);
  dlg->setAutoReset(false);
  _copy_dialog = dlg;

  if (_copy_worker && !_copy_worker->isRunning()) _copy_worker->deleteLater();
  auto* w = new ui::common::Worker(
      [pairs, move](const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) {
        // pairs is captured by value because this runs after _copy_job has returned and the
        // caller's plan is gone.
        return run_pairs(pairs, move, progress, cancelled);
      },
      this);
  _copy_worker = w;
  QPointer<QProgressDialog> guard_dlg(dlg);
  // The dialog is finished for good before any box follows: its show timer
  // would otherwise bring it back over the result box and block the window.
  auto close_dialog = [this, w, guard_dlg] {
    if (!guard_dlg) return;
    // Cutting the worker's signals to the dialog first keeps a late progress value from reaching
    // it while it is being finished. A second call finds nothing to do once the guarded pointer
    // has gone null.
    QObject::disconnect(w, nullptr, guard_dlg, nullptr);
    if (_copy_dialog == guard_dlg) _copy_dialog = nullptr;
    ui::common::finish_progress(guard_dlg);
  };
  connect(w, &ui::common::Worker::progress, dlg, [guard_dlg](int a, int) {
    if (guard_dlg) guard_dlg->setValue(a);
  });
  connect(dlg, &QProgressDialog::canceled, w, &ui::common::Worker::cancel);
  connect(w, &ui::common::Worker::done, this,
          [this, pairs, verb, total, after, close_dialog](const std::any& res) {
            close_dialog();
            ui::common::guarded(this, QStringLiteral("Lỗi"), [&] {
              const auto& outcome = std::any_cast<const CopyOutcome&>(res);
              // Runs before the result box opens, so after a move the results and the table
              // already hold the new paths while the user reads the message.
              if (after) after(outcome.done);
              QString msg = QStringLiteral("Đã %1 %2/%3 ảnh.").arg(verb).arg(outcome.done.size()).arg(total);
              const QString first_line = msg;
              // The order of the tests matters: reasons.front() is reached only when at least two
              // errors exist. Five photos failing with one reason give a single sentence; a
              // cancelled run has fewer errors than total and falls to the list.
              const bool one_reason = outcome.errors.size() >= 2 && outcome.done.empty() &&
                                      outcome.errors.size() == total &&
                                      outcome.reasons.count(outcome.reasons.front()) == outcome.reasons.size();
              // In this branch verb and reason go into the text in a single arg call, so a percent
              // sign followed by a digit inside the reason is not taken for a placeholder.
              if (one_reason) {
                // Every photo failed alike: the reason once, instead of a line per photo.
                msg += QStringLiteral("\nCả %1 ảnh đều không %2 được vì cùng một lý do: %3.")
                           .arg(total)
                           .arg(verb, outcome.reasons.front());
              } else if (!outcome.errors.isEmpty()) {
                msg += QStringLiteral("\n%1 ảnh lỗi (ổ đầy, ảnh đang mở ở phần mềm khác, không có quyền ghi…):\n")
                           .arg(outcome.errors.size());
                // Error lines are appended after the arg call, so file names containing something
                // like %1 stay as they are.
                msg += outcome.errors.mid(0, ERROR_LINES).join('\n');
              }
              const bool open = prompts.offer(this, TITLE, msg, QStringLiteral("Mở thư mục"),
                                              QStringLiteral("Đóng"), !outcome.errors.isEmpty());
              // Opens the folder of the first planned destination. For a split that is the label
              // folder of the first photo, not the chosen parent.
              if (open && !pairs.empty()) prompts.open_folder(folder_of(pairs.front().second));
              emit status(first_line);
            });
          });
  connect(w, &ui::common::Worker::failed, this, [this, close_dialog](const QString& text) {
    close_dialog();
    prompts.warning(this, QStringLiteral("Lỗi"), text);
  });
  w->start();
}

void CullTab::export_files(bool ok, bool move) {
  const QString which = ok ? QStringLiteral("GIỮ") : QStringLiteral("BỎ");
  const QStringList chosen = _chosen(ok);
  if (chosen.isEmpty()) {
    prompts.information(this, TITLE, QStringLiteral("Chưa có ảnh nào trong danh sách %1.").arg(which));
    return;
  }
  const QString dest = _pick_dest(QStringLiteral("Thư mục đích cho ảnh ") + which);
  if (dest.isEmpty()) return;

  // Paths on Linux differ by letter case, so the comparison keeps it.
  const QString dest_clean = QDir::cleanPath(QDir(dest).absolutePath());
  const qsizetype checks = std::min<qsizetype>(chosen.size(), REFUSAL_CHECKS);
  // The root test covers destinations at or below a source root; the loop adds the photos' own
  // folders, which catches a photo that lies outside those roots.
  bool refused = _inside_source(dest);
  for (qsizetype i = 0; i < checks && !refused; ++i) refused = QDir::cleanPath(folder_of(chosen[i])) == dest_clean;
  if (refused) {
    prompts.warning(this, TITLE, REFUSAL);
    return;
  }

  QSet<QString> taken;
  Pairs pairs;
  pairs.reserve(static_cast<size_t>(chosen.size()));
  const QDir out(dest);
  for (const QString& p : chosen) pairs.emplace_back(p, _unique(out.filePath(file_name(p)), taken));
  // Counts the photos for which _unique had to pick a numbered name; the number is shown in the
  // question before a move.
  const auto renamed = std::count_if(pairs.cbegin(), pairs.cend(),
                                     [](const Pair& pr) { return file_name(pr.first) != file_name(pr.second); });

  // Only a move asks for confirmation, as it empties the source folder of these photos; a copy
  // starts straight away.
  if (move) {
    QString text = QStringLiteral("Chuyển %1 ảnh sang:\n%2\n\nẢnh được di chuyển (không bị xoá); thư mục gốc sẽ "
                                  "không còn các ảnh này.")
                       .arg(pairs.size())
                       .arg(dest);
    if (renamed > 0) text += QStringLiteral("\n%1 ảnh trùng tên sẽ được đổi thành tên_1, tên_2…").arg(renamed);
    text += free_space_line(dest);
    if (!prompts.question(this, QStringLiteral("Chuyển ảnh"), text)) return;
  }

  _copy_job(pairs, move, [this, move](const Pairs& done) {
    if (!move) return;
    QHash<QString, QString> to;
    // Maps old path to written path for the photos that really moved. Failed photos and those left
    // after a cancel are absent here and keep their old path and decision.
    for (const auto& [src, dst] : done) to.insert(src, dst);
    for (culling::Result& r : results) {
      const auto it = to.constFind(r.path);
      if (it == to.cend()) continue;
      if (const auto d = decision.constFind(r.path); d != decision.cend()) {
        // The value is read before the erase, because erasing makes the iterator d invalid.
        const bool v = d.value();
        decision.erase(d);
        decision.insert(it.value(), v);
      }
      r.path = it.value();
    }
    // The saved decisions are keyed by path as well, so they must be written again after a move.
    if (!done.empty()) _decisions_changed();
    fill_table();
  });
}

// ---------------------------------------------------------------- split, tray and report

void CullTab::split_by_label() {
  if (results.empty()) return;
  const QString dest = _pick_dest(QStringLiteral("Thư mục đích (tạo thư mục con theo nhãn)"));
  if (dest.isEmpty()) return;
  if (_inside_source(dest)) {
    prompts.warning(this, TITLE, REFUSAL);
    return;
  }
  QSet<QString> taken;
  Pairs plan;
  const QDir out(dest);
  for (const culling::Result& r : results) {
    // Photos with an error are left out of the split, just as _chosen leaves them out of the other
    // exports.
    if (!r.error.isEmpty()) continue;
    const QString sub = keep(r) ? KEPT_FOLDER : dropped_folder(r.status());
    // Clashes are settled per sub-folder, because the sub-folder is part of the reserved path:
    // IMG.jpg may appear once under each label without being numbered.
    plan.emplace_back(r.path, _unique(out.filePath(sub + "/" + file_name(r.path)), taken));
  }
  _copy_job(plan, false, [](const Pairs&) {});
}

void CullTab::send_ok() {
  const QStringList kept = _chosen(true);
  if (kept.isEmpty()) {
    prompts.information(this, TITLE, QStringLiteral("Chưa có ảnh GIỮ nào. Chạy lọc ảnh trước."));
    return;
  }
  emit send_to_tray(kept);
  emit status(QStringLiteral("Đã gửi %1 ảnh GIỮ sang khay album.").arg(kept.size()));
}

void CullTab::export_csv() {
  if (results.empty()) return;
  // The dialog opens in the shoot folder, not in the program's working folder.
  const QString name = QStringLiteral("bao_cao_loc_anh.csv");
  const QString suggested = folder.isEmpty() ? name : QDir(folder).filePath(name);
  const QString file = prompts.save_file(this, QStringLiteral("Lưu báo cáo"), suggested, QStringLiteral("CSV (*.csv)"));
  if (file.isEmpty()) return;
  // Both sides are made absolute and cleaned before comparing, so "a/../x.jpg" and "x.jpg" count
  // as the same file. Each result is checked, including dropped and unreadable ones.
  const QString target = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  for (const culling::Result& r : results) {
    if (QDir::cleanPath(QFileInfo(r.path).absoluteFilePath()) == target) {
      prompts.warning(this, QStringLiteral("Lỗi"),
                      QStringLiteral("Không thể lưu báo cáo đè lên ảnh gốc %1. Hãy chọn tên tệp khác.").arg(file));
      return;
    }
  }

  // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding, which matters for
  // accented paths.
  QByteArray data("\xEF\xBB\xBF");
  data += csv_record(CSV_HEADER);
  for (const culling::Result& r : results) {
    // A negative group means the photo belongs to none, and both group columns stay empty. Groups
    // count from 0 inside the program and are written from 1, as in the table.
    const bool grouped = r.group >= 0;
    data += csv_record({r.path, keep(r) ? QStringLiteral("giu") : QStringLiteral("bo"),
                        decision.contains(r.path) ? QStringLiteral("x") : QString(), r.issues.join('|'),
                        real_text(r.score, 1), real_text(r.sharp, 1), QString::number(r.faces),
                        QString::number(r.eyes_closed), real_text(r.tilt_deg, 2), real_text(r.exposure, 2),
                        grouped ? QString::number(r.group + 1) : QString(),
                        grouped && r.best_in_group ? QStringLiteral("x") : QString()});
  }
  try {
    paths::atomic_write_bytes(file, data);
  } catch (const std::exception&) {
    prompts.warning(this, QStringLiteral("Lỗi"),
                    QStringLiteral("Không lưu được báo cáo vào tệp %1. Hãy chọn thư mục khác còn chỗ trống và có "
                                   "quyền ghi.")
                        .arg(file));
    return;
  }
  emit status(QStringLiteral("Đã lưu báo cáo ") + file);
}

}  // namespace sievebench
