// The colour tab: the preview and the batch in both forms.
#include "tintkit.h"

#include "common/photos.h"
#include "common/progress.h"
#include "common/widgets.h"
#include "imaging/icc.h"
#include "photokit/photos.h"
#include "photokit/profiles.h"
#include "pixelgate/pixelgate.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QProgressBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

using tintkit::Bench;

namespace {

// Every file below `dir`, relative, sorted; hidden files included.
QStringList tree(const QString& dir) {
  // Folders are walked but not listed, so an empty or absent folder gives an empty list. The sort
  // comes last because the walk mixes files with the contents of subfolders.
  QStringList out;
  const QDir root(dir);
  std::function<void(const QString&)> walk = [&](const QString& sub) {
    const QDir d(root.filePath(sub));
    for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
      const QString rel = sub.isEmpty() ? fi.fileName() : sub + "/" + fi.fileName();
      if (fi.isDir())
        walk(rel);
      else
        out << rel;
    }
  };
  walk({});
  out.sort();
  return out;
}

// Makes `n` portraits named p1.jpg, p2.jpg and so on in a subfolder of `dir`, and returns their
// paths in that order, which the tests rely on when they index the result.
QStringList photos(const fixtures::TempDir& dir, int n, const QString& folder = "shoot") {
  QDir().mkpath(dir.file(folder));
  QStringList out;
  for (int i = 1; i <= n; ++i) out << tintkit::portrait(dir.file(QString("%1/p%2.jpg").arg(folder).arg(i)));
  return out;
}

// Runs the timer's render at once.
void render(Bench& b) {
  // Stopping the timer first keeps the scheduled preview from running a second time later in the
  // test.
  b.tab->_timer->stop();
  b.tab->_render_preview();
}

}  // namespace

// Walks one tab through a neutral preview, a real change, a failing background and a failing
// photo. The steps build on each other: the warning count and the shown pixmaps carry over from
// one to the next.
TEST(ColorTabPreview, IdentityShowsTheSameImageAndErrorsKeepTheLabels) {
  fixtures::TempDir dir;
  tintkit::models(dir, true);
  Bench b;
  b.tab->add(photos(dir, 1));
  EXPECT_TRUE(b.tab->_timer->isActive());  // the selection schedules a preview
  render(b);
  ASSERT_FALSE(b.tab->before->pixmap().isNull());
  EXPECT_TRUE(tintkit::same_pixels(b.tab->before->pixmap().toImage(), b.tab->after->pixmap().toImage()));
  const QImage shared = pixelgate::cached(b.tab->list->all_paths()[0], 900);
  // QImage shares its pixels between copies, so an equal data pointer proves that the neutral
  // settings handed back the same buffer. Equal pixels alone would not show that.
  EXPECT_EQ(b.tab->process(shared).constBits(), shared.constBits());  // identity: no copy

  b.tab->sliders.at("saturation")->setValue(-100);
  render(b);
  EXPECT_FALSE(tintkit::same_pixels(b.tab->before->pixmap().toImage(), b.tab->after->pixmap().toImage()));

  // A background photo that cannot be read: "Lỗi" with the loader's text, labels kept.
  const qint64 shown = b.tab->after->pixmap().cacheKey();
  fixtures::write_all(dir.file("bg.cr2"), "garbage");
  b.tab->bg_image = dir.file("bg.cr2");
  // The background is read only in this mode, so the mode is switched after the bad path is set
  // and the failure comes from the render below.
  b.tab->rb_mode->button(tintbench::PHOTO)->setChecked(true);
  render(b);
  ASSERT_EQ(b.log->warnings.size(), 1);
  EXPECT_TRUE(b.log->warnings[0].startsWith(QString::fromUtf8("Lỗi|Không đọc được RAW: bg.cr2"))) << b.log->warnings[0].toStdString();
  // A pixmap's cache key changes when it is replaced or altered, so an equal key means the label
  // still holds the earlier result.
  EXPECT_EQ(b.tab->after->pixmap().cacheKey(), shown);
  // A photo that cannot be read: no box, both previews cleared (the last
  // photo's would pass for this one's), the loader's reason in the status.
  b.tab->rb_mode->button(tintbench::NONE)->setChecked(true);
  fixtures::write_all(dir.file("shoot/hong.jpg"), "random bytes, not a photo");
  b.tab->add({dir.file("shoot/hong.jpg")});
  // The selection is cleared so that the broken photo, in row 1, is the only one selected whatever
  // add() left selected.
  b.tab->list->clearSelection();
  b.tab->list->item(1)->setSelected(true);
  ASSERT_EQ(b.tab->list->selected_paths(), QStringList{dir.file("shoot/hong.jpg")});
  render(b);
  // Still the one warning of the background step: a photo that fails in the preview is reported in
  // the status and opens no box.
  EXPECT_EQ(b.log->warnings.size(), 1);
  for (QLabel* l : {b.tab->before, b.tab->after}) EXPECT_TRUE(l->pixmap().isNull());
  EXPECT_EQ(b.tab->before->text(), QString::fromUtf8("Trước"));
  EXPECT_EQ(b.tab->after->text(), "Sau");
  ASSERT_FALSE(b.statuses.isEmpty());
  EXPECT_TRUE(b.statuses.last().startsWith(QString::fromUtf8("Không đọc được ảnh: hong.jpg ("))) << b.statuses.last().toStdString();
  // Back on a readable photo, the preview returns.
  b.tab->list->clearSelection();
  b.tab->list->item(0)->setSelected(true);
  render(b);
  EXPECT_FALSE(b.tab->after->pixmap().isNull());
}

// Each row gives a background mode, whether a background photo is set, and the file kind expected.
// The last row is the photo mode with no photo chosen, which falls back to a transparent PNG.
TEST(ColorTabBatch, ModesGiveTheirFileKinds) {
  fixtures::TempDir dir;
  tintkit::models(dir, true);
  const QString bg = tintkit::portrait(dir.file("bg.png"));
  struct Case {
    int mode;
    bool bg_photo;
    const char* ext;
    bool alpha;
  };
  for (const Case& c : std::vector<Case>{{0, false, ".jpg", false},
                                         {1, false, ".png", true},
                                         {2, false, ".jpg", false},
                                         {3, true, ".jpg", false},
                                         {3, false, ".png", true}}) {
    // The trace number joins mode and photo flag: mode 3 with a photo shows as 31, without one as
    // 30.
    SCOPED_TRACE(c.mode * 10 + c.bg_photo);
    // Each case gets its own folder, so no output of an earlier case is in the way and the
    // expected names need no number added.
    fixtures::TempDir work;
    Bench b;
    const QStringList src = photos(work, 2);
    b.tab->add(src);
    if (c.bg_photo) b.tab->bg_image = bg;
    b.tab->rb_mode->button(c.mode)->setChecked(true);
    b.tab->batch(true);
    b.wait();
    ASSERT_TRUE(b.log->warnings.isEmpty()) << b.log->warnings.join("\n").toStdString();
    ASSERT_EQ(b.replaced.size(), 1);
    const tintbench::Mapping& m = b.replaced[0];
    ASSERT_EQ(m.size(), 2);
    for (const QString& p : src) {
      const QString out = m.value(p);
      // The output keeps the stem of its source and goes to a folder beside it; only the suffix
      // depends on the mode. For p1.jpg in mode 1 that is shoot/orvan_mau/p1.png.
      EXPECT_EQ(out, work.file("shoot/orvan_mau/" + QFileInfo(p).completeBaseName() + c.ext));
      const QImage im = pixelgate::load(out);
      EXPECT_EQ(im.size(), QSize(300, 400));
      EXPECT_EQ(im.hasAlphaChannel(), c.alpha);
      // Each byte holds a component's horizontal and vertical sampling factors. 0x11 for all three
      // means that colour is stored at full resolution, as fine as brightness.
      if (QString(c.ext) == ".jpg")
        EXPECT_EQ(photokit::jpeg_header(out).sampling, (std::vector<int>{0x11, 0x11, 0x11}));
      if (c.alpha) {
        EXPECT_EQ(qAlpha(im.pixel(10, 10)), 0);      // green is gone
        EXPECT_EQ(qAlpha(im.pixel(150, 200)), 255);  // the red figure stays
      }
    }
    // After a replacing run the list holds the outputs in the order of their sources.
    EXPECT_EQ(b.tab->list->all_paths(), QStringList({m.value(src[0]), m.value(src[1])}));
    EXPECT_EQ(b.statuses.last(), QString::fromUtf8("Đã xử lý 2 ảnh."));
    EXPECT_EQ(b.log->infos.last(), QString::fromUtf8("Màu & Tách nền|Đã xử lý 2 ảnh."));
  }
}

// Covers name clashes: with the source files themselves, and between two sources whose stems are
// equal.
TEST(ColorTabBatch, ChosenFolderHoldingTheSourcesAndOneStemTwice) {
  fixtures::TempDir dir;
  Bench b;
  const QStringList src = photos(dir, 2);
  // Read before the batch starts, as the reference for checking that saving into the source folder
  // leaves the source alone.
  const std::string before0 = fixtures::read_all(src[0]);
  b.tab->add(src);
  b.tab->sliders.at("exposure")->setValue(40);
  // Cancelled folder dialog: nothing happens.
  b.tab->batch(false);
  // With no folder answer set, the dialog counts as cancelled, and no worker may have been made by
  // then.
  EXPECT_EQ(b.tab->_worker, nullptr);
  EXPECT_EQ(b.log->asks.last(), QString::fromUtf8("folder|Lưu ảnh đã xử lý vào"));
  b.log->folder_answer = dir.file("shoot");
  b.tab->batch(false);
  b.wait();
  // Saving to a chosen folder reports no replacement, although the tab's own list does move on to
  // the new files, as checked below.
  EXPECT_TRUE(b.replaced.isEmpty());
  EXPECT_EQ(fixtures::read_all(src[0]), before0);  // sources byte-identical
  // p1.jpg is taken by the source, so the output becomes p1_1.jpg. Both sources and both outputs
  // must be there, and nothing else.
  EXPECT_EQ(tree(dir.file("shoot")), QStringList({"p1.jpg", "p1_1.jpg", "p2.jpg", "p2_1.jpg"}));
  EXPECT_EQ(b.tab->list->all_paths(), QStringList({dir.file("shoot/p1_1.jpg"), dir.file("shoot/p2_1.jpg")}));

  // A RAW and a JPEG of one stem, replaced twice: orvan_mau/orvan_mau.
  fixtures::TempDir d2;
  Bench c;
  photokit::Dng dng;
  photokit::write_dng(d2.file("IMG_1.dng"), dng);
  const QString jpg = tintkit::portrait(d2.file("IMG_1.jpg"));
  c.tab->add({d2.file("IMG_1.dng"), jpg});
  c.tab->batch(true);
  c.wait();
  ASSERT_TRUE(c.log->warnings.isEmpty()) << c.log->warnings.join("\n").toStdString();
  const tintbench::Mapping m = c.replaced.at(0);
  // Both sources would become IMG_1.jpg. The first in the list gets the plain name and the second
  // gets the number.
  EXPECT_EQ(m.value(d2.file("IMG_1.dng")), d2.file("orvan_mau/IMG_1.jpg"));
  EXPECT_EQ(m.value(jpg), d2.file("orvan_mau/IMG_1_1.jpg"));
  // The list now holds the outputs of the first run, so this run writes one level deeper. Their
  // stems, IMG_1 and IMG_1_1, already differ, so both names stay as they are.
  c.tab->batch(true);
  c.wait();
  EXPECT_EQ(tree(d2.file("orvan_mau/orvan_mau")), QStringList({"IMG_1.jpg", "IMG_1_1.jpg"}));
  // tree() also lists hidden files, so a temporary file left behind at any depth would be found
  // here.
  EXPECT_EQ(tree(d2.path()).filter(".tmp").size(), 0);
}

// Cancelling is tested on the job itself, where the moment can be fixed, and then through the tab,
// where it depends on the worker thread. The last block is a run that stops on an error.
TEST(ColorTabBatch, CancelFailuresAndSettingsFixedAtStart) {
  // Cancel after k photos: the job sees the cancel before the next photo.
  fixtures::TempDir dir;
  const QStringList src = photos(dir, 5);
  for (int k : {0, 2}) {
    tintbench::BatchInput in;
    in.paths = src;
    in.dest = dir.file(QString("out%1").arg(k));
    int done = 0;
    // The progress callback stores the reported count and the cancel check compares it with k. For
    // k = 2 the check lets counts 0 and 1 pass and stops at 2, leaving two files; for k = 0 it
    // stops at once.
    const tintbench::Mapping m =
        tintbench::job(in, [&](int a, int) { done = a; }, [&] { return done >= k; });
    EXPECT_EQ(m.size(), k);
    EXPECT_EQ(tree(dir.file(QString("out%1").arg(k))).size(), k);
  }
  // Through the tab: cancel before the first photo still emits an empty map.
  {
    Bench b;
    b.tab->add(src);
    b.tab->batch(true);
    b.tab->_worker->cancel();
    b.wait();
    ASSERT_EQ(b.replaced.size(), 1);
    // The worker may have finished some photos before it sees the cancel, so only an upper bound
    // is sure here. The exact wording for zero photos is checked by calling the end handler
    // directly.
    EXPECT_LT(b.replaced[0].size(), 5);
    // The end of a run cancelled before its first photo.
    b.tab->_batch_done({}, true);
    ASSERT_EQ(b.replaced.size(), 2);
    EXPECT_TRUE(b.replaced[1].isEmpty());
    EXPECT_EQ(b.statuses.last(), QString::fromUtf8("Đã HUỶ giữa chừng. Đã xử lý 0 ảnh."));
    EXPECT_EQ(b.log->infos.last(), QString::fromUtf8("Màu & Tách nền|Đã HUỶ giữa chừng. Đã xử lý 0 ảnh."));
  }
  // An unreadable third photo of five: two files, "Lỗi", nothing replaced.
  {
    fixtures::TempDir d;
    QStringList five = photos(d, 5);
    fixtures::write_all(five[2], "broken");
    Bench b;
    b.tab->add(five);
    b.tab->batch(true);
    b.wait();
    // An error ends differently from a cancel: one warning, no replacement signal, no status line,
    // and the list keeps its sources. The two files already written stay on disk.
    ASSERT_EQ(b.log->warnings.size(), 1);
    EXPECT_TRUE(b.log->warnings[0].startsWith(QString::fromUtf8("Lỗi|Không đọc được ảnh: p3.jpg ("))) << b.log->warnings[0].toStdString();
    // How many files were written before, and where.
    EXPECT_TRUE(b.log->warnings[0].endsWith(QString::fromUtf8("\n\nĐã dừng ở ảnh thứ 3/5. Đã ghi 2 ảnh vào:\n") +
                                            d.file("shoot/orvan_mau")))
        << b.log->warnings[0].toStdString();
    EXPECT_TRUE(b.replaced.isEmpty());
    EXPECT_TRUE(b.statuses.isEmpty());
    EXPECT_EQ(b.tab->list->all_paths(), five);
    EXPECT_EQ(tree(d.file("shoot/orvan_mau")), QStringList({"p1.jpg", "p2.jpg"}));
    // The button must come back after a failure too, or no further batch could be started from it.
    EXPECT_TRUE(b.tab->save_btn->isEnabled());
  }
}

// A batch works on the settings it was started with, and a second start is refused while it runs.
// Both are checked by changing the tab between batch() and wait().
TEST(ColorTabBatch, OneAtATimeWithTheStartSettings) {
  fixtures::TempDir dir;
  Bench b;
  const QStringList src = photos(dir, 3);
  b.tab->add(src);
  b.tab->sliders.at("saturation")->setValue(-100);  // grey
  b.tab->batch(true);
  // Kept to show later that the refused start did not put another worker in its place.
  ui::common::Worker* first = b.tab->_worker;
  EXPECT_FALSE(b.tab->save_btn->isEnabled());
  EXPECT_FALSE(b.tab->replace_btn->isEnabled());
  // Changed mid-run: the preview follows, the batch keeps the start.
  b.tab->reset();
  // This form would ask for a folder, but the running batch must turn it away with a status
  // message.
  b.tab->batch(false);
  EXPECT_EQ(b.tab->_worker, first);
  EXPECT_EQ(b.statuses.last(), QString::fromUtf8("Đang xử lý lượt trước, vui lòng chờ."));
  b.wait();
  EXPECT_TRUE(b.tab->save_btn->isEnabled());
  ASSERT_EQ(b.replaced.size(), 1);
  // Iterating the mapping gives its values, that is, the output paths.
  for (const QString& out : b.replaced[0]) {
    const QImage im = pixelgate::load(out);
    const QColor c = im.pixelColor(150, 200);  // was red
    // Grey has equal channels; the 3 levels of slack cover colour conversion and JPEG loss. Had
    // the reset reached the batch, the pixel would still be red and fail by far.
    EXPECT_LE(std::abs(c.red() - c.green()), 3) << out.toStdString();
  }
  // The tab itself did take the reset, so the grey outputs can only come from the settings at the
  // start.
  EXPECT_TRUE(b.tab->adj.is_identity());
}

// A run can end by an error, a cancel or completion. Each must show exactly one box, and the
// progress row must already be at rest when that box opens.
TEST(ColorTabBatch, EveryEndingEndsTheProgressRowAndSaysWhereItStopped) {
  // What the row shows while the closing box is open.
  struct Seen {
    QString box;
    int value = 0;
    bool cancel_on = true;
  };
  // Replaces the tab's message boxes with recorders, so it must be called before the batch starts.
  // The recorder reads the bar inside the call, which catches the state while the box is open; a
  // look after wait() would miss a row that is cleared too late. Both arguments are held by
  // reference.
  auto watch = [](Bench& b, std::vector<Seen>& seen) {
    auto look = [&b, &seen](const QString& title, const QString& text) {
      seen.push_back({title + "|" + text, b.tab->bar->bar()->value(), b.tab->bar->cancel_button()->isEnabled()});
    };
    b.tab->prompts.information = [look](QWidget*, const QString& t, const QString& x) { look(t, x); };
    b.tab->prompts.warning = [look](QWidget*, const QString& t, const QString& x) { look(t, x); };
  };
  auto ended = [](const Bench& b, const Seen& s) {
    // QProgressBar::reset() sets the value to one below the minimum, so a value under the minimum
    // means an empty bar, while the minimum itself would still be 0 percent.
    EXPECT_LT(s.value, b.tab->bar->bar()->minimum()) << "the bar is empty while " << s.box.toStdString();
    EXPECT_FALSE(s.cancel_on) << "\"Huỷ\" is off while " << s.box.toStdString();
  };
  // Stopped by an unreadable photo: the loader's text, which names the photo.
  {
    fixtures::TempDir d;
    QStringList five = photos(d, 5);
    fixtures::write_all(five[2], "random bytes");
    Bench b;
    std::vector<Seen> seen;
    watch(b, seen);
    // A chosen folder, so the text must name this path and not the one beside the photos.
    b.log->folder_answer = d.file("out");
    b.tab->add(five);
    b.tab->batch(false);
    b.wait();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].box.startsWith(QString::fromUtf8("Lỗi|Không đọc được ảnh: p3.jpg ("))) << seen[0].box.toStdString();
    EXPECT_TRUE(seen[0].box.endsWith(QString::fromUtf8("Đã ghi 2 ảnh vào:\n") + d.file("out"))) << seen[0].box.toStdString();
    ended(b, seen[0]);
  }
  // Cancelled with "Huỷ": the system's cancel words before the count.
  {
    fixtures::TempDir d;
    Bench b;
    std::vector<Seen> seen;
    watch(b, seen);
    b.tab->add(photos(d, 6));
    b.tab->batch(true);
    ASSERT_TRUE(b.tab->bar->cancel_button()->isEnabled());
    b.tab->bar->cancel_button()->click();
    b.wait();
    ASSERT_EQ(b.replaced.size(), 1);
    // How many photos were done before the cancel depends on timing, so the count is taken from
    // the mapping and the expected text is built from it.
    const int k = static_cast<int>(b.replaced[0].size());
    ASSERT_LT(k, 6);
    const QString text = QString::fromUtf8("Đã HUỶ giữa chừng. Đã xử lý %1 ảnh.").arg(k);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].box, QString::fromUtf8("Màu & Tách nền|") + text);
    EXPECT_EQ(b.statuses.last(), text);
    ended(b, seen[0]);
  }
  // Finished: the count alone.
  {
    fixtures::TempDir d;
    Bench b;
    std::vector<Seen> seen;
    watch(b, seen);
    b.tab->add(photos(d, 2));
    b.tab->batch(true);
    b.wait();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].box, QString::fromUtf8("Màu & Tách nền|Đã xử lý 2 ảnh."));
    ended(b, seen[0]);
  }
}

// Runs the job without a tab for both file formats and reads the metadata back from the written
// files. The source has a wide-gamut profile, a resolution and a turned orientation, so each has
// to be carried over or adapted.
TEST(ColorTabBatch, OutputsKeepTheCaptureDataAndDpiWithTheSrgbProfile) {
  fixtures::TempDir dir;
  QDir().mkpath(dir.file("shoot"));
  // Stored 400 × 300 and turned by orientation 6: the outputs are upright 300 × 400.
  const QString src = dir.file("shoot/IMG_0001.jpg");
  const QByteArray icc = photokit::write_camera_jpeg(src, photokit::marked(400, 300), {300, 6});
  for (const bool png : {false, true}) {
    tintbench::BatchInput in;
    in.paths = {src};
    in.dest = dir.file(png ? "png" : "jpg");
    in.png = png;
    in.settings.adj.saturation = -0.3;  // a real colour step
    // The callbacks ignore progress and never cancel, so the job runs to its end in this thread.
    const tintbench::Mapping m = tintbench::job(in, [](int, int) {}, [] { return false; });
    const QString out = m.value(src);
    ASSERT_FALSE(out.isEmpty());
    const photokit::Carries c = photokit::read_carries(out);
    // Processed as sRGB (converted from the camera's Adobe RGB), and said so.
    EXPECT_EQ(c.icc, imaging::srgb_icc()) << png;
    EXPECT_NE(c.icc, icc) << png;
    EXPECT_EQ(c.taken, QString("2024:11:23 15:42:07")) << png;
    EXPECT_EQ(c.make, QString("Canon")) << png;
    EXPECT_EQ(c.model, QString("EOS R6")) << png;
    // The pixels are already turned, so the tag must say 1. If it stayed at 6, a viewer would turn
    // the picture once more.
    EXPECT_EQ(c.orientation, 1) << png;
    EXPECT_FALSE(c.thumbnail) << png;
    // The recorded size must follow the turned pixels too: 300 × 400, not the stored 400 × 300.
    EXPECT_EQ(c.pixel_x, 300) << png;
    EXPECT_EQ(c.pixel_y, 400) << png;
    EXPECT_EQ(c.x_resolution, 300.0) << png;
    const QImage im(out);
    EXPECT_EQ(im.size(), QSize(300, 400)) << png;
    // QImage counts dots per metre: 300 / 0.0254 = 11811.02, kept as 11811.
    EXPECT_EQ(im.dotsPerMeterX(), 11811) << png;  // 300 dpi
    EXPECT_EQ(photokit::marked_corner(pixelgate::load(out)), 1) << png;  // upright, not turned again
  }
}

// Compares a written file with the preview of the same photo and settings, then with a result that
// skips the profile, to show that the profile makes a visible difference.
TEST(ColorTabBatch, WideGamutPhotosAreWrittenAsThePreviewShowsThem) {
  fixtures::TempDir dir;
  // Adobe RGB (31, 160, 33) is sRGB (0, 161, 0).
  const QString src = dir.file("adobe.jpg");
  // OpenCV orders channels blue, green, red, so this scalar is the RGB colour (31, 160, 33). The
  // flat image is 80 wide and 60 high, and the pixel read below lies at its centre.
  photokit::write_tagged_jpeg(src, cv::Mat(60, 80, CV_8UC3, cv::Scalar(33, 160, 31)), photokit::adobe_rgb_icc());
  tintbench::BatchInput in;
  in.paths = {src};
  in.dest = dir.file("out");
  in.settings.adj.saturation = -0.3;
  const tintbench::Mapping m = tintbench::job(in, [](int, int) {}, [] { return false; });
  ASSERT_FALSE(m.value(src).isEmpty());
  const QImage stored = QImage(m.value(src));  // as stored, no colour management
  const QImage preview = tintbench::process_image(pixelgate::cached(src, 900), in.settings,
                                                  [](const QString& p, int side) { return pixelgate::cached(p, side); });
  const QColor got = stored.pixelColor(40, 30), shown = preview.pixelColor(40, 30);
  EXPECT_NEAR(got.red(), shown.red(), 3);
  EXPECT_NEAR(got.green(), shown.green(), 3);
  EXPECT_NEAR(got.blue(), shown.blue(), 3);
  // Not the stored Adobe RGB values processed as if they were sRGB.
  const QImage naive = tintbench::process_image(
      pixelgate::load(src, std::nullopt, pixelgate::Shrink::Whole, pixelgate::Colours::Stored), in.settings, {});
  const QColor n = naive.pixelColor(40, 30);
  // The threshold lies above the 3 × 3 = 9 levels that the comparison with the preview can allow
  // in all, so a result that ignored the profile could not pass both checks.
  EXPECT_GT(std::abs(n.red() - got.red()) + std::abs(n.green() - got.green()) + std::abs(n.blue() - got.blue()), 10);
  EXPECT_EQ(photokit::read_carries(m.value(src)).icc, imaging::srgb_icc());
}

// The position counts from 1, so stopping at photo 1 means that nothing was written and the text
// names no folder.
TEST(ColorTabBatch, AStoppedBatchSaysHowManyFilesItWroteAndWhere) {
  const QString why = QString::fromUtf8("Không đọc được ảnh: c.jpg (dữ liệu ảnh bị hỏng)");
  EXPECT_EQ(tintbench::stopped_text(why, 1, 4, {}),
            why + QString::fromUtf8("\n\nĐã dừng ở ảnh thứ 1/4. Chưa ghi ảnh nào."));
  // The outputs lie in two different folders, so the text gives the folder name and how many there
  // are instead of a single path.
  EXPECT_EQ(tintbench::stopped_text(why, 3, 4, {{"/a/x.jpg", "/a/orvan_mau/x.jpg"}, {"/b/y.jpg", "/b/orvan_mau/y.jpg"}}),
            why + QString::fromUtf8("\n\nĐã dừng ở ảnh thứ 3/4. Đã ghi 2 ảnh vào:\n"
                                    "các thư mục “orvan_mau” cạnh ảnh gốc (2 thư mục)"));
}
