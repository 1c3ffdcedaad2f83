// The mockup tab driven through its slots, with scenes, pictures and a
// project made here and every dialog answered by the fake seam.
#include "productkit.h"

#include "common/widgets.h"
#include "common/worker.h"
#include "productbench/mockuptab.h"
#include "project/project.h"
#include "testkit/fixtures.h"
#include "support/usererror.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using productkit::Fake;
using productbench::MockupTab;

// Member order matters. res comes first so that ORVAN_RES is redirected before the tab is built,
// and tab comes last so that it is destroyed first, while the project, flag, counter and answers
// its lambdas reach through `this` still exist. composed is atomic because the save-all run behind
// _w can compose away from the test's thread.
struct Bench {
  productkit::ScopedRes res;
  Fake fake;
  project::Project prj{60, 30};
  bool open = true;  // a spread is open
  std::atomic<int> composed{0};
  std::unique_ptr<MockupTab> tab;

  // Scenes are written before the tab is made because its list is already filled after
  // construction. They give three rows: 0 and 1 are the two sizes of canh_01, 2 is canh_02.
  explicit Bench(bool with_scenes = true) {
    if (with_scenes) {
      productkit::write_scene(res, "canh_01", {{"40x60", "[40, 60]"}, {"60x90", "[60, 90]"}});
      productkit::write_scene(res, "canh_02", {{"50x50", "[50, 50]"}});
    }
    // The spread lambda below indexes spreads[0], so one spread must exist whenever `open` is
    // true.
    prj.spreads.push_back(project::Spread("#d04030", "", {}));
    tab = std::make_unique<MockupTab>([this]() -> project::Project& { return prj; },
                                      [this]() -> project::Spread* { return open ? &prj.spreads[0] : nullptr; },
                                      fake.prompts());
    // Counts the call, then runs the real composition, so tests can check both how often a mockup
    // was made and its pixels.
    tab->compose = [this](const mockup::Scene& s, const QImage& a, std::optional<int> o) {
      ++composed;
      return mockup::compose(s, a, o);
    };
  }
  QString room(const QString& id) const { return res.file("mockup/" + id + "/room.jpg"); }
  QStringList files_in(const QString& dir) const {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
  }
  // Starts the export and blocks until its worker ends, 20 seconds at most. A failed ASSERT leaves
  // only this helper; the calling test goes on.
  void run_all() {
    tab->save_all();
    ASSERT_TRUE(tab->_w);
    ASSERT_TRUE(tab->_w->wait(20000));
  }
};

// Building the tab fills the lists but composes nothing: no row is current, so _last stays empty.
// The three rows come from only two photographs, hence two entries in _scene_items, the one for
// canh_01 holding two items.
TEST(MockupTab, BuildsWithoutRendering) {
  Bench b;
  MockupTab& t = *b.tab;
  ASSERT_EQ(t.scenes.size(), 3u);
  EXPECT_EQ(t.scene_list->count(), 3);
  EXPECT_EQ(t.scene_list->currentRow(), -1);
  EXPECT_EQ(t.scene_list->item(0)->text(), QStringLiteral("Cảnh 01\n40x60 cm (dọc)"));
  EXPECT_EQ(t.scene_list->item(2)->data(Qt::UserRole).toInt(), 2);
  EXPECT_EQ(t._scene_items.size(), 2);
  EXPECT_EQ(t._scene_items.value(b.room("canh_01")).size(), 2);
  EXPECT_EQ(t.source->currentIndex(), 0);
  EXPECT_EQ(t.source->itemText(1), QStringLiteral("Ảnh từ máy…"));
  EXPECT_EQ(t.part->count(), 3);
  EXPECT_EQ(t.preview->text(), QStringLiteral("Xem trước"));
  EXPECT_FALSE(t._last);
  EXPECT_FALSE(t.art_file);
  EXPECT_EQ(t.save_one_btn->objectName(), QStringLiteral("primary"));
  EXPECT_GE(t.preview->minimumWidth(), 400);
}

// Thumbnails are matched to rows by photograph path. One delivery for canh_01 must set both of its
// rows, and a path that no row uses must be ignored.
TEST(MockupTab, ThumbSetsEveryItemOfThePhotograph) {
  Bench b;
  MockupTab& t = *b.tab;
  QPixmap pm(40, 30);
  pm.fill(Qt::green);
  t._thumb(b.res.file("elsewhere.jpg"), pm);  // another tab's photo
  t._thumb(b.room("canh_01"), pm);
  EXPECT_FALSE(t.scene_list->item(0)->icon().isNull());
  EXPECT_FALSE(t.scene_list->item(1)->icon().isNull());
  // canh_02 has its own photograph, not yet delivered (the loader runs in the background).
  t._thumb(b.room("canh_02"), pm);
  EXPECT_FALSE(t.scene_list->item(2)->icon().isNull());
}

// The fake's file list is empty, which the tab takes as a cancelled dialog. It must return to
// source 0 and render again, so composed goes from 1 to 2.
TEST(MockupTab, CancelledSourceDialogGoesBackAndRenders) {
  Bench b;
  MockupTab& t = *b.tab;
  t.scene_list->setCurrentRow(0);
  EXPECT_EQ(b.composed, 1);
  ASSERT_TRUE(t._last);
  // Setting the index in code opens no dialog here, so the slot is called by hand; file_dialogs
  // reads 1 after both lines.
  t.source->setCurrentIndex(1);  // as the user's choice leaves it
  t._source_changed(1);
  EXPECT_EQ(b.fake.file_dialogs, 1);
  EXPECT_EQ(t.source->currentIndex(), 0);
  EXPECT_FALSE(t.art_file);
  EXPECT_EQ(b.composed, 2);
}

// Without a spread the preview shows a hint in place of a picture, and compose must not be
// reached.
TEST(MockupTab, NoSpreadSaysSo) {
  Bench b;
  b.open = false;
  b.tab->scene_list->setCurrentRow(1);
  EXPECT_EQ(b.tab->preview->text(),
            QStringLiteral("Chưa có tờ album. Hãy thiết kế một tờ hoặc chọn “Ảnh từ máy”."));
  EXPECT_EQ(b.composed, 0);
}

// An odd width can't be halved evenly: 999 / 2 gives 499 for the left part and the right part
// takes the other 500. draw_photo rounds the same way, so the red area ends exactly at the cut.
TEST(MockupTab, HalvesOfAnOddWidth) {
  Bench b;
  MockupTab& t = *b.tab;
  const QString pic = productkit::draw_photo(b.res.file("pic.jpg"), 999, 200, QColor(0, 0, 230), QColor(230, 0, 0));
  // Two files are offered and only the first becomes art_file.
  b.fake.files = {pic, b.res.file("other.jpg")};
  t.source->setCurrentIndex(1);
  t._source_changed(1);
  ASSERT_TRUE(t.art_file);
  EXPECT_EQ(*t.art_file, pic);
  struct Case {
    int part, width;
    QColor centre;
  };
  // The invalid colour of part 0, the whole picture, skips the colour check. The halves are
  // sampled in their middle, with a tolerance of 30 because JPEG is lossy.
  for (const Case& c : {Case{0, 999, QColor()}, Case{1, 499, QColor(230, 0, 0)}, Case{2, 500, QColor(0, 0, 230)}}) {
    t.part->setCurrentIndex(c.part);
    const std::optional<QImage> im = t.art();
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width(), c.width) << c.part;
    EXPECT_EQ(im->height(), 200);
    if (c.centre.isValid()) {
      const QColor got = im->pixelColor(im->width() / 2, 100);
      EXPECT_NEAR(got.red(), c.centre.red(), 30) << c.part;
      EXPECT_NEAR(got.blue(), c.centre.blue(), 30) << c.part;
    }
  }
}

// Checks the kept spread picture from both sides: it is reused while the project stands still and
// dropped as soon as something that shapes it changes.
TEST(MockupTab, PreviewKeepsTheSpreadPictureWhileNothingChanged) {
  Bench b;
  MockupTab& t = *b.tab;
  // The preview of the same state made by a tab that never kept a picture.
  auto fresh = [&] {
    Bench other(true);
    other.prj = b.prj;
    other.tab->part->setCurrentIndex(t.part->currentIndex());
    other.tab->scene_list->setCurrentRow(t.scene_list->currentRow());
    return *other.tab->_last;
  };
  t.scene_list->setCurrentRow(0);
  ASSERT_TRUE(t._last);
  const QImage first = *t._last;
  // cacheKey identifies the image data itself, so an equal key after render() means the same
  // picture was handed out, not an identical one drawn anew.
  const qint64 kept = t.art(1600)->cacheKey();
  t.render();
  EXPECT_EQ(t.art(1600)->cacheKey(), kept);  // not rendered again
  EXPECT_TRUE(*t._last == first);
  EXPECT_TRUE(first == fresh());

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  // The project edits are made behind the tab's back, so render() has to notice them itself. They
  // also pile up: the later cases run with the earlier changes still in place.
  const Change changes[] = {
      {"background colour", [&] { b.prj.spreads[0].bg = "#2050c0"; }},
      {"a text added", [&] { b.prj.spreads[0].texts.push_back(project::TextItem("Mai & Nam", 0.5, 0.5)); }},
      {"album proportions", [&] { b.prj.width_cm = 50; }},
      {"left page", [&] { t.part->setCurrentIndex(1); }},
  };
  // The first check catches a stale picture, the second a wrong one: the result must differ from
  // before and equal what a new tab draws from the same state.
  for (const Change& c : changes) {
    const QImage before = *t._last;
    c.make();
    t.render();
    EXPECT_FALSE(*t._last == before) << c.what;
    EXPECT_TRUE(*t._last == fresh()) << c.what;
  }
}

// `composed` is a running total, so a repeated number means that nothing was rendered. In the
// fourth case the row is already current and doesn't change, yet the count must still rise from 1
// to 2.
TEST(MockupTab, SelectSceneMatchesIdAndSize) {
  Bench b;
  MockupTab& t = *b.tab;
  struct Case {
    QString id, size;
    int row, composed;
  };
  const std::vector<Case> cases = {
      {"canh_01", "60x90", 1, 1},  // found: selected and rendered
      {"canh_01", "99x99", 1, 1},  // known id, unknown size: nothing
      {"canh_09", "50x50", 1, 1},  // unknown id: nothing
      {"canh_01", "60x90", 1, 2},  // already current: rendered again
      {"canh_02", "50x50", 2, 3},
  };
  for (const Case& c : cases) {
    // The photograph path differs from the one in the list, so only id and size can make the
    // match.
    mockup::Scene s(c.id, c.size, "/elsewhere/room.jpg", std::nullopt, {}, 1.0);
    t.select_scene(s);
    EXPECT_EQ(t.scene_list->currentRow(), c.row) << c.id.toStdString() << c.size.toStdString();
    EXPECT_EQ(b.composed, c.composed) << c.id.toStdString() << c.size.toStdString();
  }
}

// An error thrown while composing must end as one status message that carries its text. A good
// render comes first so that there is a picture to keep; its cacheKey shows that the label was
// left alone.
TEST(MockupTab, FailedPreviewGoesToStatusAndKeepsThePicture) {
  Bench b;
  MockupTab& t = *b.tab;
  QSignalSpy status(&t, &MockupTab::status);
  t.scene_list->setCurrentRow(0);
  ASSERT_FALSE(t.preview->pixmap().isNull());
  const qint64 key = t.preview->pixmap().cacheKey();
  t.compose = [](const mockup::Scene&, const QImage&, std::optional<int>) -> QImage {
    throw UserError("hỏng");
  };
  t.render();
  ASSERT_EQ(status.size(), 1);
  EXPECT_TRUE(status[0][0].toString().contains("hỏng"));
  EXPECT_EQ(t.preview->pixmap().cacheKey(), key);
}

// Each save_one with a current scene takes one answer from `saves`, in order: cancel, a good path,
// the scene's own photograph, a path that can't be written. The first call has no scene and must
// not use up an answer.
TEST(MockupTab, SaveOne) {
  Bench b;
  MockupTab& t = *b.tab;
  QSignalSpy status(&t, &MockupTab::status);
  t.save_one();  // no current scene: nothing asked
  EXPECT_TRUE(b.fake.save_calls.empty());
  t.scene_list->setCurrentRow(0);
  const QString out = b.res.file("out/mine.jpg");
  QDir().mkpath(b.res.file("out"));
  // The second save turns mine.jpg into a plain file, so the fourth path has no folder to be
  // created in.
  b.fake.saves = {"", out, b.room("canh_01"), out + "/x.jpg"};  // the last one under a file
  t.save_one();  // cancelled
  ASSERT_EQ(b.fake.save_calls.size(), 1u);
  EXPECT_EQ(b.fake.save_calls[0].caption, QStringLiteral("Lưu mockup"));
  EXPECT_EQ(b.fake.save_calls[0].suggested, QStringLiteral("mockup_canh_01_40x60.jpg"));
  EXPECT_EQ(b.fake.save_calls[0].filter, QStringLiteral("JPG (*.jpg)"));
  EXPECT_EQ(b.fake.save_calls[0].suffix, QStringLiteral("jpg"));
  EXPECT_TRUE(status.isEmpty());

  t.save_one();  // written at the scene's own size
  ASSERT_EQ(status.size(), 1);
  EXPECT_EQ(status[0][0].toString(), QStringLiteral("Đã lưu ") + out);
  // 320 x 240 is the size of the room.jpg drawn by write_scene.
  EXPECT_EQ(QImage(out).size(), QSize(320, 240));

  const QByteArray before = fixtures::read_all(b.room("canh_01")).c_str();
  t.save_one();  // over its own scene photograph: refused
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Mockup"));
  EXPECT_EQ(QByteArray(fixtures::read_all(b.room("canh_01")).c_str()), before);

  t.save_one();  // the write fails: a box, no success line
  ASSERT_EQ(b.fake.boxes.size(), 2u);
  EXPECT_EQ(b.fake.boxes[1].title, QStringLiteral("Lỗi"));
  EXPECT_EQ(status.size(), 1);
}

// Names are built from scene id and size. Running twice must leave the same three files, with no
// numbered copies beside them.
TEST(MockupTab, SaveAllNamesCountAndRerun) {
  Bench b;
  MockupTab& t = *b.tab;
  fixtures::TempDir out;
  b.fake.folder = out.path();
  b.run_all();
  const QStringList names = {"mockup_canh_01_40x60.jpg", "mockup_canh_01_60x90.jpg", "mockup_canh_02_50x50.jpg"};
  EXPECT_EQ(b.files_in(out.path()), names);
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Mockup"));
  EXPECT_EQ(b.fake.boxes[0].text, QStringLiteral("Đã xuất 3 mockup vào\n") + out.path());
  EXPECT_TRUE(t.save_all_btn->isEnabled());
  EXPECT_EQ(t.bar->bar()->maximum(), 3);  // the progress reached the row
  // A reset QProgressBar holds a value below its minimum, which is how the end of the run shows.
  EXPECT_LT(t.bar->bar()->value(), t.bar->bar()->minimum());  // and the row ended
  // A second run replaces the first one's files.
  b.run_all();
  EXPECT_EQ(b.files_in(out.path()), names);
  EXPECT_EQ(b.fake.boxes.size(), 2u);
}

// Cancelling takes effect between files: the one being composed is still written, so two of three
// exist and the message counts two. No row is selected, so no preview adds to the counter before
// the run.
TEST(MockupTab, SaveAllCancelledAfterTheSecondFile) {
  Bench b;
  MockupTab& t = *b.tab;
  fixtures::TempDir out;
  b.fake.folder = out.path();
  t.compose = [&](const mockup::Scene& s, const QImage& a, std::optional<int> o) {
    if (++b.composed == 2) t._w->cancel();  // while the second file is made
    return mockup::compose(s, a, o);
  };
  b.run_all();
  EXPECT_EQ(b.files_in(out.path()).size(), 2);
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].text,
            QStringLiteral("Đã xuất 2 mockup vào\n") + out.path() + QStringLiteral("\n(đã huỷ giữa chừng)"));
}

// An empty scene list still starts a worker and ends with the usual message, counting 0.
TEST(MockupTab, SaveAllWithoutScenes) {
  Bench b(false);
  fixtures::TempDir out;
  b.fake.folder = out.path();
  b.run_all();
  EXPECT_TRUE(b.files_in(out.path()).isEmpty());
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].text, QStringLiteral("Đã xuất 0 mockup vào\n") + out.path());
}

// Two dangers in one export: size keys holding path separators, and a source picture that already
// has the name of the first output. Separators and the colon become underscores, so a/b\c:d ends
// as a_b_c_d, and the clashing output moves to the name with _1.
TEST(MockupTab, SaveAllKeepsNamesInsideTheFolderAndSourcesUntouched) {
  Bench b;
  productkit::write_scene(b.res, "canh_03", {{"../x", "[40, 60]"}, {"a/b\\c:d", "[40, 60]"}});
  fixtures::TempDir out;
  // The picture from disk sits in the target folder under a mockup's name.
  const QString pic = productkit::draw_photo(out.file("mockup_canh_01_40x60.jpg"), 300, 200, QColor(10, 200, 10));
  const std::string before = fixtures::read_all(pic);
  // canh_03 was written after Bench had built its tab, so a new tab is needed to list it.
  b.tab.reset();
  b.tab = std::make_unique<MockupTab>([&b]() -> project::Project& { return b.prj; },
                                      [&b]() -> project::Spread* { return &b.prj.spreads[0]; }, b.fake.prompts());
  MockupTab& t = *b.tab;
  b.fake.files = {pic};
  t.source->setCurrentIndex(1);
  t._source_changed(1);
  b.fake.folder = out.path();
  b.run_all();
  EXPECT_EQ(fixtures::read_all(pic), before);
  // Five scenes and the source picture make six files.
  EXPECT_EQ(b.files_in(out.path()),
            QStringList({"mockup_canh_01_40x60.jpg", "mockup_canh_01_40x60_1.jpg", "mockup_canh_01_60x90.jpg",
                         "mockup_canh_02_50x50.jpg", "mockup_canh_03_.._x.jpg", "mockup_canh_03_a_b_c_d.jpg"}));
  EXPECT_FALSE(QFile::exists(QFileInfo(out.path()).absolutePath() + "/x.jpg"));
  // The plain name is still returned here; _1 is added only when the export meets the source
  // picture.
  EXPECT_EQ(productbench::mockup_file_name(t.scenes[0]), QStringLiteral("mockup_canh_01_40x60.jpg"));
}

// Each forbidden character becomes one underscore: the eight after m_ in the third case give eight
// more. Dots and accented letters stay.
TEST(MockupTab, SafeFileNames) {
  struct Case {
    QString in, out;
  };
  for (const Case& c : {Case{"mockup_canh_07_60x90.jpg", "mockup_canh_07_60x90.jpg"},
                        Case{"mockup_a_../x.jpg", "mockup_a_.._x.jpg"},
                        Case{QString("m_\t\x01|?*<>\".jpg"), "m_________.jpg"},
                        Case{"mockup_Cảnh_1_40x60.jpg", "mockup_Cảnh_1_40x60.jpg"}})
    EXPECT_EQ(productbench::safe_file_name(c.in), c.out) << c.in.toStdString();
  // Dots survive the replacement, so a name of just two dots has to be refused by file_in.
  EXPECT_THROW(productbench::file_in("/tmp", ".."), std::exception);
}

}  // namespace
