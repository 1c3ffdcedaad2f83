// The album export road of the design tab: the export dialog, the check of
// empty frames, missing photos and low resolution, the export job on a copy
// of the project, and the Drive upload of what it wrote.
#include "pagewright/design_export.h"

#include "autowriter/autowriter.h"
#include "cloudlink/cloudlink.h"
#include "couple/couple.h"
#include "common/fit.h"
#include "common/guard.h"
#include "pagewright/designtab.h"
#include "pagewright/exportdialog.h"
#include "pagewright/jobs.h"
#include "piecetray/piecetray.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "templates/format.h"
#include "templates/templates.h"
#include "wordbox/wordbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

namespace pagewright {

using project::Project;

// Checks an album, exports it on a worker and can send the files on to Google Drive. export_ asks
// for the options, collects warnings from the exporting helpers and starts a job on a copy of the
// project, so edits made meanwhile do not reach it. The job's done handler reports the result or
// calls upload_to_drive, which runs a second job of the same form. Calls to the outside go through
// the replaceable functions of OutsideServices, which this constructor fills with the real ones.
// Job functions work on captured values; handlers use the tab and its prompts.
OutsideServices::OutsideServices()
    : export_album(render::export_),
      upload_files([](const QStringList& files, const QString& album, const QString& root,
                      const std::function<void(int, int)>& progress, const std::function<bool()>& cancelled) {
        auto [n, link] =
            cloudlink::upload_files(files, album.toStdString(), root.toStdString(), progress, cancelled);
        return std::pair<int, QString>(n, QString::fromStdString(link));
      }),
      connected([] { return cloudlink::connected(); }),
      generate([](const jsonio::Json& settings, const QString& prompt) {
        return QString::fromStdString(autowriter::generate(settings, prompt.toStdString()));
      }),
      has_ai_key([](const jsonio::Json& settings) { return autowriter::default_provider(settings).has_value(); }),
      choose([](QWidget* parent, const QString& title, const QString& text, const QStringList& actions,
                const QString& close) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        ui::common::fit_title(&box);
        std::vector<QAbstractButton*> buttons;
        for (const QString& a : actions) buttons.push_back(box.addButton(a, QMessageBox::ActionRole));
        box.addButton(close, QMessageBox::RejectRole);
        box.exec();
        const auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        return it == buttons.end() ? -1 : int(it - buttons.begin());
      }),
      copy_text([](const QString& text) { QApplication::clipboard()->setText(text); }) {}

// A missing loader, a loader that throws and a result that is not an object all give an empty
// object, so callers can look up keys without a check.
jsonio::Json OutsideServices::settings() const {
  try {
    if (load_settings) {
      jsonio::Json s = load_settings();
      if (s.is_object()) return s;
    }
  } catch (...) {
  }
  return jsonio::Json::object();
}

namespace exporting {

// The match is exact, including case; other texts mean jpg.
QString format_code(const QString& text) {
  if (text == "PNG") return QStringLiteral("png");
  if (text == "TIFF") return QStringLiteral("tif");
  if (text == "PDF") return QStringLiteral("pdf");
  return QStringLiteral("jpg");
}

QString check_line(const std::vector<int>& spreads, const QString& what) {
  if (spreads.empty()) return {};
  // The count is of findings, not of spreads: {2, 2, 5} reports 3. An empty list gives an empty
  // line, which export_ leaves out.
  return QStringLiteral("• %1 %2 (tờ %3)").arg(spreads.size()).arg(what, piecetray::spread_numbers(spreads));
}

namespace {

// The spread number (from 1) of each text or image of the given spreads
// that passes `hit`, in order.
std::vector<int> items_where(const Project& prj, const std::vector<int>& spreads,
                             const std::function<bool(const project::TextItem&)>& hit) {
  std::vector<int> out;
  for (int i : spreads) {
    // Indices come in from 0 and numbers go out from 1; an index outside the project is skipped.
    if (i < 0 || i >= int(prj.spreads.size())) continue;
    // A spread is listed once per hit, so two matching texts on the third spread give {3, 3}.
    for (const project::TextItem& t : prj.spreads[std::size_t(i)].texts)
      if (hit(t)) out.push_back(i + 1);
  }
  return out;
}

// items_where for the visible texts and images whose box, measured as text
// fitting measures on its working raster, passes `hit`.
std::vector<int> texts_where(const Project& prj, const std::vector<int>& spreads,
                             const std::function<bool(const render::Box&, int W, int H)>& hit) {
  const int W = wordbox::W_PX, H = wordbox::raster_height(prj.aspect());
  return items_where(prj, spreads, [&](const project::TextItem& t) {
    // Hidden items and texts of nothing but spaces are left out. An image item counts even though
    // its text may be empty.
    if (t.hidden || (t.png.isEmpty() && t.text.trimmed().isEmpty())) return false;
    const render::Box b = render::text_bbox(t, W, H);
    return b.width() > 0 && b.height() > 0 && hit(b, W, H);
  });
}

bool cut(const render::Box& b, int W, int H) {
  // On a raster 1000 wide, a box ending at 1001.5 still counts as inside, while one ending at 1003
  // is cut.
  constexpr double SLACK = 2.0;  // pixels of the raster
  return b.x0 < -SLACK || b.y0 < -SLACK || b.x1 > W + SLACK || b.y1 > H + SLACK;
}

}  // namespace

std::vector<int> cut_texts(const Project& prj, const std::vector<int>& spreads) {
  return texts_where(prj, spreads, cut);
}

std::vector<int> near_trim_texts(const Project& prj, const std::vector<int>& spreads) {
  return texts_where(prj, spreads, [&prj](const render::Box& b, int W, int H) {
    // Texts already cut are left out here, so a text appears in one of the two warnings and not in
    // both.
    return !cut(b, W, H) && !wordbox::keeps_trim(prj, b, W, H);
  });
}

std::vector<int> sample_couples(const Project& prj, const std::vector<int>& spreads) {
  return items_where(prj, spreads, [](const project::TextItem& t) {
    return !t.hidden && t.png.isEmpty() && couple::is_sample_couple(t.text);
  });
}

std::vector<int> sample_texts(const Project& prj, const std::vector<int>& spreads) {
  // Each test applies just while its value is missing: once the studio name is set, studio lines
  // pass, and once the wedding date is valid, date lines pass.
  const bool no_studio = templates::STUDIO_NAME.trimmed().isEmpty();
  // The date has to exist in the calendar: 2025-02-30 counts as no date.
  const bool no_date = !QDate::fromString(prj.wedding_date.trimmed(), Qt::ISODate).isValid();
  return items_where(prj, spreads, [&](const project::TextItem& t) {
    if (t.hidden || !t.png.isEmpty()) return false;
    // The id must carry the studio prefix and the text must still equal the sample, so a studio
    // line the user has rewritten is not reported.
    const bool studio = no_studio && t.id.startsWith(templates::STUDIO_TEXT_PREFIX) &&
                        t.text.trimmed() == QString::fromUtf8(templates::detail::STUDIO_SAMPLE);
    const bool date = no_date && templates::is_date_text(t) && !t.text.trimmed().isEmpty();
    return studio || date;
  });
}

bool unreadable(const QString& photo) {
  // A load failure already on record settles the question without opening the file.
  if (pixelgate::last_failure(photo)) return true;
  // Never loaded yet: at least its header must say it is a picture.
  QImageReader reader(photo);
  // The bytes decide the format, so a JPEG named .png still counts as a picture.
  reader.setDecideFormatFromContent(true);
  // canRead() looks at the start of the file and does not decode the pixels, which keeps the check
  // before an export short.
  return !reader.canRead();
}

// Lists the photos whose frames print empty, split into files not found and files that failed to
// load. `only` holds spread indices from 0; without it the whole album is covered. Export runs
// this after rendering, so failures recorded during the render are included. Returns an empty text
// when there is nothing to report.
QString blank_frames(const Project& prj, const std::optional<std::vector<int>>& only) {
  QStringList gone, broken;
  for (int i = 0; i < int(prj.spreads.size()); ++i) {
    if (only && std::find(only->begin(), only->end(), i) == only->end()) continue;
    for (const project::Cell& c : prj.spreads[std::size_t(i)].cells) {
      if (c.photo.isEmpty()) continue;
      const QString name = QStringLiteral("%1 (tờ %2)").arg(QFileInfo(c.photo).fileName()).arg(i + 1);
      // Existence is tested first, so a file that is gone is reported as not found even if a load
      // failure is on record.
      if (!QFileInfo::exists(c.photo))
        gone << name;
      else if (pixelgate::last_failure(c.photo))
        broken << name;
    }
  }
  auto listed = [](const QStringList& names) {
    constexpr int SHOWN = 8;
    QString text = names.mid(0, SHOWN).join(QStringLiteral(", "));
    // With 11 names, 8 are written out and the rest becomes "và 3 ảnh khác".
    if (names.size() > SHOWN) text += QStringLiteral(" và %1 ảnh khác").arg(names.size() - SHOWN);
    return text;
  };
  // "khung của ảnh đó" for one photo, "khung của chúng" for several.
  auto line = [&](const char* head, const QStringList& names) {
    // The last arg() call takes two strings and replaces both places in one pass, so a "%3" inside
    // a file name is not taken for a place to fill.
    return QStringLiteral("%1 %2 ảnh, khung của %3 in trống: %4.")
        .arg(QString::fromUtf8(head))
        .arg(names.size())
        .arg(names.size() == 1 ? QStringLiteral("ảnh đó") : QStringLiteral("chúng"), listed(names));
  };
  QStringList lines;
  if (!broken.isEmpty()) lines << line("Không đọc được", broken);
  if (!gone.isEmpty()) lines << line("Không tìm thấy", gone);
  return lines.join('\n');
}

// The host must match exactly, so a longer name that merely starts with it fails. Links with a
// user name or password part fail too. A port of -1 means the link names none; 443 is the https
// default and is accepted as well.
bool drive_link_ok(const QString& link) {
  const QUrl u(link, QUrl::StrictMode);
  return u.isValid() && u.scheme() == QLatin1String("https") && u.host() == QLatin1String("drive.google.com") &&
         u.userInfo().isEmpty() && (u.port() == -1 || u.port() == 443);
}

}  // namespace exporting

void DesignTab::export_() {
  Project& p = prj();
  if (p.spreads.empty()) {
    prompts.information(this, QStringLiteral("Orvan Album"), QStringLiteral("Chưa có tờ nào để xuất."));
    return;
  }
  ExportDialog dlg(p, canvas->idx, this);
  dlg.prompts = prompts;
  // Leaving the dialog without accepting ends here, before anything is checked or written.
  if (!prompts.run(dlg)) return;

  // The spreads to check and export.
  const bool one = dlg.scope->currentIndex() == 1;
  // Indices from 0, while the warning lists below hold numbers from 1 for display.
  std::vector<int> check;
  if (one)
    check.push_back(canvas->idx);
  else
    for (int i = 0; i < int(p.spreads.size()); ++i) check.push_back(i);

  // The canvas measures a cell on the spread it shows.
  std::vector<int> empty, missing, unreadable, low;
  const int shown = canvas->idx;
  for (int i : check) {
    // cell_dpi depends on the open spread, so idx is moved along with the loop and put back after
    // it.
    canvas->idx = i;
    for (const project::Cell& c : p.spreads[i].cells) {
      // The order of the tests matters: a cell enters at most one list, and its resolution is
      // measured just for a photo that exists and can be read.
      if (c.photo.isEmpty())
        empty.push_back(i + 1);
      else if (!QFileInfo::exists(c.photo))
        missing.push_back(i + 1);
      else if (exporting::unreadable(c.photo))
        unreadable.push_back(i + 1);
      else if (canvas->cell_dpi(c) < 150)
        low.push_back(i + 1);
    }
  }
  canvas->idx = shown;
  // Placed blocks that still show names, a date or a studio line the album
  // no longer has.
  std::vector<int> old;
  if (blocks)
    for (int n : piecetray::old_blocks(p, blocks->keys()))
      if (std::find(check.begin(), check.end(), n - 1) != check.end()) old.push_back(n);
  const QString old_line = old.empty() ? QString() : QStringLiteral("• ") + piecetray::old_blocks_text(old);
  QStringList lines;
  for (const QString& l :
       {exporting::check_line(empty, QStringLiteral("khung chưa có ảnh")),
        exporting::check_line(missing, QStringLiteral("ảnh không tìm thấy trên máy")),
        exporting::check_line(unreadable, QStringLiteral("ảnh không đọc được (tệp hỏng hoặc không phải ảnh)")),
        exporting::check_line(low, QStringLiteral("ảnh dưới 150 dpi, in sẽ bị nhoè")),
        exporting::check_line(exporting::cut_texts(p, check), QStringLiteral("chữ bị cắt ở mép tờ")),
        exporting::check_line(exporting::near_trim_texts(p, check), QStringLiteral("chữ cách mép cắt chưa đến 3 mm")),
        old_line,
        exporting::check_line(exporting::sample_couples(p, check),
                              QStringLiteral("chữ vẫn là tên cô dâu chú rể mẫu, chưa được thay bằng tên thật")),
        exporting::check_line(exporting::sample_texts(p, check),
                              QStringLiteral("chữ mẫu chưa được thay bằng tên studio hoặc ngày cưới thật"))})
    if (!l.isEmpty()) lines << l;
  // The warnings do not forbid the export: the user may go on despite them, and with no warnings
  // no question is asked.
  if (!lines.isEmpty() &&
      !prompts.question(this, QStringLiteral("Kiểm tra trước khi xuất"),
                        lines.join('\n') + QStringLiteral("\n\nVẫn xuất album?")))
    return;

  // Everything the job reads, fixed now.
  auto snap = std::make_shared<Project>(Project::from_dict(p.to_dict()));
  // The name is carried over by hand, because the done handler needs it for the Drive folder.
  snap->name = p.name;
  const QString out = dlg.out;
  const QString code = exporting::format_code(dlg.fmt->currentText());
  const int dpi = dlg.dpi->value();
  const int quality = dlg.quality->value();
  const bool split = dlg.split->isChecked();
  const bool drive = dlg.gdrive->isChecked();
  // Nothing means the whole album, for the renderer as for blank_frames.
  const std::optional<std::vector<int>> only =
      one ? std::optional<std::vector<int>>(std::vector<int>{canvas->idx}) : std::nullopt;
  auto render = outside.export_album;

  jobs::Spec spec;
  spec.label = QStringLiteral("Đang xuất album…");
  spec.maximum = one ? 1 : int(p.spreads.size());
  spec.fail_title = QStringLiteral("Lỗi xuất");
  spec.busy = QStringLiteral("Album đang được xuất…");
  spec.min_duration = 0;
  jobs::Handlers h;
  h.status = [this](const QString& t) { emit status(t); };
  h.failed = [this](const QString& title, const QString& text) { prompts.warning(this, title, text); };
  h.done = [this, snap, out, drive](const std::any& result, bool cancelled) {
    // The cast has to name exactly the pair type the job returns below; another type would throw
    // bad_any_cast.
    const auto& [files, blank] = std::any_cast<const std::pair<QStringList, QString>&>(result);
    emit status(QStringLiteral("Đã xuất %1 tệp vào %2").arg(files.size()).arg(out) +
                (blank.isEmpty() || files.isEmpty() ? QString() : QStringLiteral(" · có khung in trống")));
    // A cancelled export is not uploaded; its files stay in the output folder and the closing
    // message gives their number.
    if (drive && !files.isEmpty() && !cancelled) {
      if (!blank.isEmpty()) prompts.warning(this, QStringLiteral("Xuất album"), blank);
      // An album without a name takes that of the output folder. cleanPath removes a trailing
      // slash, which would make fileName() empty: "D:/albums/an/" gives "an".
      upload_to_drive(files, !snap->name.isEmpty() ? snap->name
                                                   : QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(out)))
                                                         .fileName());
      return;
    }
    prompts.information(this, QStringLiteral("Xuất album"),
                        (cancelled ? QStringLiteral("Đã HUỶ giữa chừng. ") : QString()) +
                            QStringLiteral("Đã xuất %1 tệp vào:\n%2").arg(files.size()).arg(out) +
                            (blank.isEmpty() || files.isEmpty() ? QString() : QStringLiteral("\n\n") + blank));
  };
  jobs::run(
      this, _export_worker, spec,
      [=](const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) -> std::any {
        // Rendering comes first, since blank_frames reads the load failures that rendering may
        // record.
        QStringList files = render(*snap, out, code, dpi, split, only, quality, progress, cancelled);
        // The frames that came out empty, and why.
        return std::pair<QStringList, QString>(std::move(files), exporting::blank_frames(*snap, only));
      },
      std::move(h));
}

void DesignTab::upload_to_drive(const QStringList& files, const QString& album_name) {
  // The connection is tested after the export, so without an account the exported files remain and
  // just the upload is left out.
  if (!outside.connected()) {
    prompts.information(this, QStringLiteral("Google Drive"),
                        QStringLiteral("Đã xuất xong nhưng chưa kết nối tài khoản Google.\n"
                                       "Vào ⚙ Cài đặt → API / Kết nối → “Kết nối Google…” rồi xuất lại."));
    return;
  }
  QString root = jsonio::get_str(outside.settings(), "drive_folder");
  // Without a configured folder the upload goes into one named "Orvan Album".
  if (root.isEmpty()) root = QStringLiteral("Orvan Album");
  auto upload = outside.upload_files;

  jobs::Spec spec;
  spec.label = QStringLiteral("Đang tải %1 tệp lên Google Drive…").arg(files.size());
  spec.maximum = int(files.size());
  spec.fail_title = QStringLiteral("Google Drive");
  spec.busy = QStringLiteral("Đang tải lên Google Drive…");
  spec.min_duration = 0;
  spec.window_title = QStringLiteral("Google Drive");
  jobs::Handlers h;
  h.status = [this](const QString& t) { emit status(t); };
  h.failed = [this](const QString& title, const QString& text) { prompts.warning(this, title, text); };
  // total is captured here because the result carries just the number of files uploaded, which can
  // be lower after a cancel.
  h.done = [this, root, album_name, total = files.size()](const std::any& result, bool cancelled) {
    const auto [n, link] = std::any_cast<std::pair<int, QString>>(result);
    const QString text = (cancelled ? QStringLiteral("Đã HUỶ giữa chừng. ") : QString()) +
                         QStringLiteral("Đã tải %1/%2 tệp lên Drive: %3/%4").arg(n).arg(total).arg(root, album_name);
    // The link comes from the server: it is opened only on Google's Drive host.
    const bool openable = exporting::drive_link_ok(link);
    QStringList actions;
    if (openable) actions << QStringLiteral("Mở trên Drive");
    actions << QStringLiteral("Chép link");
    const int chosen = outside.choose(this, QStringLiteral("Google Drive"), text, actions, QStringLiteral("Đóng"));
    // The choice is compared by label, not by index: when the link cannot be opened, the copy
    // action moves from index 1 to 0. Closing the box gives -1, which is tested before the list is
    // indexed.
    if (chosen >= 0 && actions[chosen] == QStringLiteral("Mở trên Drive"))
      prompts.open_url(QUrl(link, QUrl::StrictMode));
    else if (chosen >= 0 && actions[chosen] == QStringLiteral("Chép link"))
      outside.copy_text(link);
    emit status(QStringLiteral("Đã tải %1 tệp lên Google Drive").arg(n));
  };
  jobs::run(
      this, _drive_worker, spec,
      [=](const ui::common::ProgressFn& progress, const ui::common::CancelledFn& cancelled) -> std::any {
        // upload is a copy of the service function, so the job does not read the tab's members
        // while it runs.
        return upload(files, album_name, root, progress, cancelled);
      },
      std::move(h));
}

}  // namespace pagewright

namespace pagewright {

void DesignTab::connect_export_pages() {
  // A tab without an export button gives null here and is left unconnected.
  if (QPushButton* b = button_for(QStringLiteral("export")))
    connect(b, &QPushButton::clicked, this,
            [this] { ui::common::guarded(this, QStringLiteral("Xuất album"), [this] { export_(); }); });
  connect(ai_btn, &QPushButton::clicked, this,
          [this] { ui::common::guarded(this, QStringLiteral("AI viết lời"), [this] { ai_write(); }); });
}

}  // namespace pagewright
