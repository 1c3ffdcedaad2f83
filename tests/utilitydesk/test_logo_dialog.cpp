// The batch logo dialog: start values, the preview rules, the run's checks,
// its report, and a dialog closed while a cancelled job winds down.
#include "utilitydesk/utilitydesk.h"

#include "deskkit.h"
#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"
#include "tools/tools.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace {

// Exercises LogoDialog from its start values to the report of a finished or cancelled run, on
// small JPEGs and logos drawn for each test. Changing the photos, the logo path or the size slider
// redraws the preview at once, so the preview tests only set a widget and look at dlg.prev. run()
// checks photos, logo and destination in turn, then leaves the stamping to a worker held in
// _tool_worker. The report arrives later as a box in the fakes, and the tests wait for it.
QString photo(const QString& path, int w = 300, int h = 200) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // cv::Mat takes rows before columns, hence the height first.
  photokit::write_jpeg(path, cv::Mat(h, w, CV_8UC3, cv::Scalar(80, 120, 160)));
  return path;
}

QString logo_file(const fixtures::TempDir& t) {
  QImage logo(60, 30, QImage::Format_RGBA8888);
  logo.fill(QColor(255, 255, 255, 200));
  const QString p = t.file("logo.png");
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(logo.save(p));
  return p;
}

// A QLabel showing text has a null pixmap, which is how the tests tell an error or the placeholder
// from a drawn preview.
bool has_picture(const QLabel* l) { return !l->pixmap().isNull(); }

}  // namespace

TEST(LogoDialog, StartValuesFromSettings) {
  // The defaults are the first position, 15 and 90. A fraction is cut, not rounded (12.7 gives
  // 12), a number stored as a string is read ("55" gives 55), and an unknown position name falls
  // back to index 0.
  const struct {
    jsonio::Json settings;
    int pos_index, size, opacity;
  } cases[] = {
      {jsonio::Json::object(), 0, 15, 90},
      {{{"wm_pos", "Trên trái"}, {"wm_size", 12.7}, {"wm_opacity", "55"}}, 4, 12, 55},
      {{{"wm_pos", "Góc lạ"}, {"wm_size", "12"}, {"wm_opacity", 100}}, 0, 12, 100},
  };
  for (const auto& c : cases) {
    auto f = std::make_shared<deskkit::Fakes>();
    utilitydesk::LogoDialog dlg(c.settings, {}, nullptr, deskkit::prompts(f));
    SCOPED_TRACE(c.settings.dump());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Đóng logo hàng loạt"));
    // Ties the index 4 expected in the second case to the name stored in its settings.
    EXPECT_EQ(tools::POSITIONS().indexOf(QStringLiteral("Trên trái")), 4);
    EXPECT_EQ(dlg.pos->currentIndex(), c.pos_index);
    EXPECT_EQ(dlg.size->value(), c.size);
    EXPECT_EQ(dlg.opacity->value(), c.opacity);
    EXPECT_EQ(dlg.count->text(), QStringLiteral("Chưa chọn ảnh"));
    EXPECT_EQ(dlg.prev->text(), QStringLiteral("Xem trước"));
    EXPECT_FALSE(has_picture(dlg.prev));
    EXPECT_EQ(dlg.prev->size(), QSize(360, 360));
    const auto args = dlg._args();
    EXPECT_EQ(args.pos, tools::POSITIONS()[c.pos_index]);
    // The slider holds whole percent while the job takes a fraction: 15 becomes 0.15.
    EXPECT_DOUBLE_EQ(args.size, c.size / 100.0);
  }
}

TEST(LogoDialog, PreviewRules) {
  fixtures::TempDir t;
  // The two shapes fill the 360 × 360 preview differently: 300 × 200 grows by 1.2 to 360 × 240,
  // and 100 × 200 by 1.8 to 180 × 360.
  const QString wide = photo(t.file("a/wide.jpg"), 300, 200), tall = photo(t.file("a/tall.jpg"), 100, 200);
  const QString logo = logo_file(t);
  auto f = std::make_shared<deskkit::Fakes>();
  // The tall photo is passed as the tray, not as the chosen photos, so files stays empty until a
  // picker or _set_files fills it.
  utilitydesk::LogoDialog dlg({{"studio_logo", logo.toStdString()}}, {tall}, nullptr, deskkit::prompts(f));
  EXPECT_EQ(dlg.logo->text(), logo);
  EXPECT_FALSE(has_picture(dlg.prev));  // building draws nothing

  // Cancelled pickers change nothing.
  dlg._pick_files();
  dlg._pick_folder();
  EXPECT_TRUE(dlg.files.isEmpty());
  EXPECT_EQ(f->filters.front(),
            QStringLiteral("Ảnh (*.jpg *.jpeg *.png *.webp *.tif *.tiff *.JPG *.JPEG *.PNG *.WEBP *.TIF *.TIFF)"));

  f->file_lists.push_back({wide, tall});
  dlg._pick_files();
  EXPECT_EQ(dlg.count->text(), QStringLiteral("2 ảnh"));
  ASSERT_TRUE(has_picture(dlg.prev));
  // Only the first photo is previewed, fitted into 360 × 360.
  EXPECT_EQ(dlg.prev->pixmap().size(), QSize(360, 240));
  // Kept to compare with the cache at the end, after many stamps have been drawn over the same
  // photo.
  const QImage cached_before = pixelgate::cached(wide, 800);

  // A slider step with a missing logo file keeps the last picture.
  const qint64 key = dlg.prev->pixmap().cacheKey();
  dlg.logo->setText(t.file("gone.png"));
  dlg.size->setValue(30);
  EXPECT_EQ(dlg.prev->pixmap().cacheKey(), key);
  // Putting the path back is enough to redraw; no slider is moved.
  dlg.logo->setText(logo);
  EXPECT_NE(dlg.prev->pixmap().cacheKey(), key);

  // An empty folder and an empty tray: no photos, the last picture stays.
  QDir().mkpath(t.file("empty"));
  f->folders.push_back(t.file("empty"));
  const qint64 key2 = dlg.prev->pixmap().cacheKey();
  dlg._pick_folder();
  EXPECT_EQ(dlg.count->text(), QStringLiteral("Chưa chọn ảnh"));
  EXPECT_EQ(dlg.prev->pixmap().cacheKey(), key2);

  // The tray button's list.
  dlg._set_files(dlg.tray);
  EXPECT_EQ(dlg.count->text(), QStringLiteral("1 ảnh"));
  EXPECT_EQ(dlg.prev->pixmap().size(), QSize(180, 360));

  // An unreadable first photo shows the loader's sentence.
  fixtures::write_all(t.file("a/bad.jpg"), "nope");
  // The readable photo in second place does not help, since only the first one is previewed.
  dlg._set_files({t.file("a/bad.jpg"), wide});
  EXPECT_FALSE(has_picture(dlg.prev));
  EXPECT_TRUE(dlg.prev->text().startsWith(QStringLiteral("Không đọc được ảnh: bad.jpg"))) << dlg.prev->text().toStdString();

  // A logo that is not a picture: the error text, never a box.
  fixtures::write_all(t.file("logo.txt"), "text");
  // Starts from a photo that can be read, so the error that follows can only come from the logo.
  dlg._set_files({wide});
  dlg.logo->setText(t.file("logo.txt"));
  EXPECT_TRUE(dlg.prev->text().startsWith(QStringLiteral("Không đọc được logo"))) << dlg.prev->text().toStdString();
  EXPECT_TRUE(f->boxes.empty());

  // Repeated previews never change the cached photo.
  dlg.logo->setText(logo);
  for (int v : {4, 40, 20}) dlg.size->setValue(v);
  EXPECT_EQ(pixelgate::cached(wide, 800), cached_before);

  // The logo picker replaces the field and redraws.
  const QString other = t.file("other.png");
  // This logo has no alpha channel, and it must be accepted all the same.
  QImage(20, 20, QImage::Format_RGB888).save(other);
  f->files.push_back(other);
  const qint64 key3 = dlg.prev->pixmap().cacheKey();
  dlg._pick_logo();
  EXPECT_EQ(dlg.logo->text(), other);
  EXPECT_NE(dlg.prev->pixmap().cacheKey(), key3);
  EXPECT_EQ(f->filters.back(), QStringLiteral("Ảnh (*.png *.webp *.jpg *.PNG *.WEBP *.JPG)"));
}

TEST(LogoDialog, PreviewShowsWhatStampGivesAndFollowsAChangedLogoFile) {
  fixtures::TempDir t;
  const QString p = photo(t.file("a/p.jpg"), 1600, 1000);
  // A large logo with fine detail: the preview keeps a smaller copy of it.
  QImage big(2400, 1200, QImage::Format_RGBA8888);
  big.fill(QColor(0, 0, 0, 0));
  // A checkerboard of 40-pixel squares, every other one left transparent, so a badly scaled or
  // shifted logo shows up in many pixels.
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 2400; ++x)
      if ((x / 40 + y / 40) % 2 == 0) big.setPixelColor(x, y, QColor(250, 240, 20, 230));
  const QString logo = t.file("big.png");
  ASSERT_TRUE(big.save(logo));
  auto f = std::make_shared<deskkit::Fakes>();
  utilitydesk::LogoDialog dlg({{"studio_logo", logo.toStdString()}, {"wm_size", 40}}, {}, nullptr,
                              deskkit::prompts(f));
  dlg._set_files({p});
  const QImage shown = dlg.prev->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
  // The expected picture uses the full-size logo, stamped with the size from the settings and the
  // default position and opacity, and only then scaled down to the preview's size.
  const QImage want = tools::stamp(pixelgate::cached(p, 800), tools::load_logo(logo), QStringLiteral("Dưới phải"),
                                   0.40, tools::STAMP_MARGIN, 0.9)
                          .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The dialog scales in another order, so pixels may differ slightly. The mean difference per
  // colour channel must stay below 1.5 of 255; a preview of 360 × 225 may thus differ by less than
  // 364,500 in total.
  double diff = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor a = shown.pixelColor(x, y), b = want.pixelColor(x, y);
      diff += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    }
  EXPECT_LT(diff / (3.0 * shown.width() * shown.height()), 1.5);

  // The logo file is replaced: the next refresh shows the new one.
  QImage red(50, 50, QImage::Format_RGB888);
  red.fill(QColor(255, 0, 0));
  // Saved under the same path, so the logo field does not change and a copy remembered by path
  // alone would be out of date.
  ASSERT_TRUE(red.save(logo, "PNG"));
  dlg.size->setValue(30);
  const QImage now = dlg.prev->pixmap().toImage();
  // Steps in from the bottom right by 0.03 of the height and 5 pixels more, to land inside the
  // logo. In a 360 × 225 preview that is the pixel (348, 213).
  const QColor corner = now.pixelColor(now.width() - 1 - int(0.03 * now.height()) - 5,
                                       now.height() - 1 - int(0.03 * now.height()) - 5);
  // At 0.9 opacity the red logo gives at least 0.9 × 255, about 229, and green is only what shows
  // through of the photo, about 0.1 × 120 = 12.
  EXPECT_GT(corner.red(), 200);
  EXPECT_LT(corner.green(), 60);
}

TEST(LogoDialog, RunGuards) {
  fixtures::TempDir t;
  QStringList photos;
  for (int i = 0; i < 24; ++i) photos << photo(t.file(QStringLiteral("a/p%1.jpg").arg(i)), 60, 40);
  // A check of only the first photos' folder would miss this one, so every photo's folder has to
  // be compared.
  photos << photo(t.file("b/p24.jpg"), 60, 40);  // the 25th photo, in another folder
  const QString logo = logo_file(t);
  QDir().mkpath(t.file("a/sub"));
  QDir().mkpath(t.file("elsewhere"));
  ASSERT_TRUE(QFile::link(t.file("b"), t.file("link_to_b")));
  const QString warn = QStringLiteral("Hãy chọn thư mục khác thư mục ảnh gốc để không lẫn ảnh.");
  // Folders are compared by where they lead, not by spelling: link_to_b is b, and a/sub/.. is a. A
  // sub-folder of the source is another folder and may be used, so the last row is the only one
  // that starts a job.
  const struct {
    const char* name;
    QStringList files;
    QString logo;
    QString dest;  // "" = the folder dialog is cancelled
    QString box;   // the one box expected ("" = none)
    bool starts;
  } cases[] = {
      {"no photos", {}, logo, t.file("elsewhere"), QStringLiteral("Chọn ảnh cần đóng logo trước."), false},
      {"no logo", photos, t.file("missing.png"), t.file("elsewhere"),
       QStringLiteral("Chọn file logo (nên là PNG nền trong suốt)."), false},
      {"logo is a folder", photos, t.path(), t.file("elsewhere"),
       QStringLiteral("Chọn file logo (nên là PNG nền trong suốt)."), false},
      {"folder dialog cancelled", photos, logo, "", "", false},
      {"the 25th photo's folder", photos, logo, t.file("b"), warn, false},
      {"a symlink to it", photos, logo, t.file("link_to_b"), warn, false},
      {"a spelling with ..", photos, logo, t.file("a/sub/.."), warn, false},
      {"a sub-folder", photos, logo, t.file("a/sub"), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = std::make_shared<deskkit::Fakes>();
    f->folders.push_back(c.dest);
    utilitydesk::LogoDialog dlg({{"studio_logo", c.logo.toStdString()}}, {}, nullptr, deskkit::prompts(f));
    dlg._set_files(c.files);
    dlg.run();
    if (!c.box.isEmpty()) {
      ASSERT_EQ(f->boxes.size(), 1u);
      EXPECT_EQ(f->boxes[0].text, c.box);
      EXPECT_EQ(f->boxes[0].title, QStringLiteral("Orvan Album"));
      EXPECT_EQ(f->boxes[0].kind, c.box == warn ? "warning" : "information");
    }
    // The worker exists as soon as run() returns, so whether a job began can be seen without
    // waiting.
    EXPECT_EQ(!dlg._tool_worker.isNull(), c.starts);
    if (!c.starts) {
      EXPECT_TRUE(c.box.isEmpty() || f->boxes.size() == 1u);
      continue;
    }
    // This dialog asks no question before it starts, so the report is the first box.
    QTRY_COMPARE_WITH_TIMEOUT(f->boxes.size(), size_t(1), 20000);
    EXPECT_EQ(f->boxes[0].kind, "offer");
    EXPECT_EQ(f->boxes[0].parent, &dlg);
    EXPECT_EQ(f->boxes[0].text, QStringLiteral("Đã đóng logo 25 ảnh vào:\n") + c.dest);
    EXPECT_EQ(QDir(c.dest).entryList({"*.jpg"}, QDir::Files).size(), 25);
    EXPECT_EQ(f->captions.back(), QStringLiteral("Thư mục lưu ảnh đã đóng logo"));
    // Still 0: a finished run does not accept the dialog, which stays ready for another one.
    EXPECT_EQ(dlg.result(), 0);
  }
}

TEST(LogoDialog, ReportWithErrorsAndASecondRunElsewhere) {
  fixtures::TempDir t;
  QStringList photos{photo(t.file("a/ok.jpg"))};
  for (int i = 0; i < 12; ++i) {
    photos << t.file(QStringLiteral("a/bad%1.jpg").arg(i));
    fixtures::write_all(photos.back(), "broken");
  }
  auto f = std::make_shared<deskkit::Fakes>();
  // One answer for each of the two runs, taken in this order.
  f->folders = {t.file("out1"), t.file("out2")};
  QDir().mkpath(t.file("out1"));
  QDir().mkpath(t.file("out2"));
  utilitydesk::LogoDialog dlg({{"studio_logo", logo_file(t).toStdString()}}, {}, nullptr, deskkit::prompts(f));
  dlg._set_files(photos);
  dlg.run();
  QTRY_COMPARE(f->boxes.size(), size_t(1));
  const QStringList lines = f->boxes[0].text.split('\n');
  // The heading, the folder, a blank line and the error count, then only the first 8 of the 12
  // errors.
  ASSERT_EQ(lines.size(), 2 + 2 + 8);
  EXPECT_EQ(lines[0], QStringLiteral("Đã đóng logo 1 ảnh vào:"));
  EXPECT_EQ(lines[3], QStringLiteral("12 ảnh lỗi:"));
  EXPECT_TRUE(lines[4].contains(QStringLiteral("bad0.jpg")));
  // Same choices, another folder.
  EXPECT_EQ(dlg.files, photos);
  dlg.run();
  QTRY_COMPARE(f->boxes.size(), size_t(2));
  EXPECT_TRUE(f->boxes[1].text.startsWith(QStringLiteral("Đã đóng logo 1 ảnh vào:\n") + t.file("out2")));
}

TEST(LogoDialog, ClosedMidCancelStillGetsItsReport) {
  fixtures::TempDir t;
  QStringList photos;
  // Larger photos than in the other tests, and 40 of them, so that work is left when the cancel is
  // clicked.
  for (int i = 0; i < 40; ++i) photos << photo(t.file(QStringLiteral("a/p%1.jpg").arg(i)), 1200, 800);
  const QString logo = logo_file(t);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "dialog deleted" : "dialog closed");
    auto f = std::make_shared<deskkit::Fakes>();
    const QString dest = t.file(destroy ? "out_deleted" : "out_closed");
    f->folders.push_back(dest);
    // Parent of the dialog, and the place where the report must go once the dialog itself is
    // deleted.
    QWidget window;
    auto* dlg = new utilitydesk::LogoDialog({{"studio_logo", logo.toStdString()}}, {}, &window, deskkit::prompts(f));
    dlg->show();
    dlg->_set_files(photos);
    dlg->run();
    // Turns null when the worker is deleted, which lets the test follow it even after the dialog
    // is gone.
    QPointer<ui::common::Worker> worker = dlg->_tool_worker;
    ASSERT_FALSE(worker.isNull());
    auto* progress = dlg->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    auto* huy = progress->findChild<QPushButton*>();
    ASSERT_NE(huy, nullptr);
    EXPECT_EQ(huy->text(), QStringLiteral("Huỷ"));
    huy->click();
    dlg->reject();
    // Deleted while the worker may still be finishing its current photo; the job must not touch
    // the dialog after this.
    if (destroy) delete dlg;
    QTRY_COMPARE_WITH_TIMEOUT(f->boxes.size(), size_t(1), 20000);
    EXPECT_EQ(f->boxes[0].kind, "offer");
    // A dialog that is only closed still exists and remains the report's parent.
    EXPECT_EQ(f->boxes[0].parent.data(), destroy ? &window : static_cast<QWidget*>(dlg));
    const int written = QDir(dest).entryList({"*.jpg"}, QDir::Files).size();
    EXPECT_LT(written, 40);
    EXPECT_EQ(f->boxes[0].text, QStringLiteral("Đã HUỶ giữa chừng. Đã đóng logo %1 ảnh vào:\n%2").arg(written).arg(dest));
    // The report comes before the worker's own end, so its deletion is awaited separately.
    QTRY_VERIFY(worker.isNull());
    if (!destroy) delete dlg;
  }
}
