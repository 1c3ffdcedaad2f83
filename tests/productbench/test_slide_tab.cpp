// The slide tab: its settings, presets, photo list, music and render, with
// a stand-in renderer; one real encode through ffmpeg at the end.
#include "productkit.h"

#include "common/gallery.h"
#include "common/photos.h"
#include "common/widgets.h"
#include "common/worker.h"
#include "productbench/slidetab.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

using productbench::SlideTab;
using productkit::Fake;

// The tab is declared last and so destroyed first, while the tray, the answers and the recorders
// its lambdas use still exist. specs and outs hold what each render was given, in call order;
// `outcome` lets a test choose how a render ends.
struct Bench {
  productkit::ScopedRes res;
  Fake fake;
  QStringList tray;
  std::vector<slideshow::SlideSpec> specs;
  QStringList outs;
  std::function<slideshow::RenderResult(const QString&)> outcome;  // default: a complete run
  std::unique_ptr<SlideTab> tab;

  Bench() {
    tab = std::make_unique<SlideTab>([this] { return tray; }, fake.prompts());
    // Replaces the encoder: it records its input, reports 10 of 10 steps and writes no file.
    // Recording comes before `outcome`, so a render that throws is still counted. The second field
    // of the result says whether the run was cancelled.
    tab->render_fn = [this](const slideshow::SlideSpec& s, const QString& out, const slideshow::Progress& p,
                            const slideshow::Cancel&) {
      specs.push_back(s);
      outs << out;
      if (p) p(10, 10);
      if (outcome) return outcome(out);
      return slideshow::RenderResult{out, false};
    };
  }
  // render() may stop before it starts a worker, for example with no photos, and then _w is null
  // and there is nothing to wait for. The minute's limit leaves room for the tests that really
  // encode.
  void run() {
    tab->render();
    if (tab->_w) ASSERT_TRUE(tab->_w->wait(60000));
  }
};

// Pins the defaults a user meets first. Combo boxes are checked by their stored id as well as by
// position, since the ids are what presets and the render record use. Transition is the one that
// doesn't start on its first entry: "mix" is the last of five.
TEST(SlideTab, BuiltState) {
  Bench b;
  SlideTab& t = *b.tab;
  EXPECT_EQ(t.trans->count(), 5);
  EXPECT_EQ(t.trans->currentData().toString(), QStringLiteral("mix"));
  EXPECT_EQ(t.trans->currentIndex(), 4);
  EXPECT_EQ(t.look->count(), 10);
  EXPECT_EQ(t.look->currentData().toString(), QStringLiteral("none"));
  EXPECT_EQ(t.tstyle->count(), 4);
  EXPECT_EQ(t.tstyle->currentData().toString(), QStringLiteral("classic"));
  EXPECT_EQ(t.res->currentIndex(), 0);
  EXPECT_EQ(t.fit->currentIndex(), 0);
  EXPECT_DOUBLE_EQ(t.per->minimum(), 0.8);
  EXPECT_DOUBLE_EQ(t.per->maximum(), 10);
  EXPECT_DOUBLE_EQ(t.per->value(), 2.5);
  EXPECT_EQ(t.per->suffix(), QStringLiteral(" giây/ảnh"));
  EXPECT_TRUE(t.kb->isChecked());
  EXPECT_EQ(t.title->text(), QStringLiteral("OUR WEDDING"));
  EXPECT_EQ(t.end->text(), QStringLiteral("Orvan Album"));
  EXPECT_EQ(t.music_lbl->text(), QStringLiteral("Không nhạc"));
  EXPECT_FALSE(t.music);
  EXPECT_EQ(t.tcolor, QStringLiteral("#ffffff"));
  EXPECT_EQ(t.render_btn->objectName(), QStringLiteral("primary"));
  EXPECT_EQ(t.list->count(), 0);
  EXPECT_FALSE(t.list->dragEnabled());
  EXPECT_EQ(int(t.gallery->presets().size()), 100);
  bool titled = false;
  // The group box is no member of the tab, so it is looked up by its title.
  for (QGroupBox* g : t.findChildren<QGroupBox*>())
    titled |= g->title() == QStringLiteral("Mẫu slide (100 mẫu) – bấm để dùng");
  EXPECT_TRUE(titled);
}

// The hint is decided while the tab is built. PATH is therefore changed only around the
// construction and put back before the text is compared.
TEST(SlideTab, FfmpegHintFollowsThePathWhenBuilt) {
  struct Case {
    bool on_path;
    QString hint;
  };
  // An empty folder as the whole PATH means that no program can be found, even where ffmpeg is
  // installed.
  fixtures::TempDir empty;
  const QByteArray old = qgetenv("PATH");
  for (const Case& c : {Case{true, "Đã tìm thấy ffmpeg: xuất MP4 H.264 kèm nhạc."},
                        Case{false, "Chưa có ffmpeg trong PATH: vẫn xuất được MP4 nhưng không kèm nhạc. Cài ffmpeg "
                                    "để có nhạc."}}) {
    if (!c.on_path) qputenv("PATH", QFile::encodeName(empty.path()));
    // The skip can only happen in the first case, while PATH is still untouched, so leaving the
    // test here needs no restoring.
    if (c.on_path && !slideshow::ffmpeg_path()) GTEST_SKIP() << "ffmpeg is not installed";
    Bench b;
    qputenv("PATH", old);
    EXPECT_EQ(b.tab->ffmpeg_hint->text(), c.hint);
  }
}

// Without a demo photo the key is the bare base name; with one, a suffix is added that depends on
// the file's modification time. The same path and the same bytes with an older time must give
// another key, so that a replaced photo doesn't match the old gallery.
TEST(SlideTab, GalleryKeyFollowsTheDemoPhoto) {
  productkit::ScopedRes res;
  EXPECT_EQ(productbench::slide_gallery_key(std::nullopt), QStringLiteral("slide_mau"));
  const QString a = productkit::draw_photo(res.file("demo_photos/a.jpg"), 40, 40, Qt::red);
  const QString k1 = productbench::slide_gallery_key(a);
  EXPECT_TRUE(k1.startsWith("slide_mau_"));
  QFile f(a);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // setFileTime works only on an open file. An explicit hour's difference makes the test
  // independent of the file system's time resolution.
  f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
  f.close();
  EXPECT_NE(productbench::slide_gallery_key(a), k1);
}

// The thumbnails must equal preview_frame at 72 x 128 pixel for pixel. SlideThumbs is given no
// photo and has to find it in the resource folder itself. One object serves all three stages, so
// whatever it remembers from an earlier stage must not show up in a later one.
TEST(SlideTab, ThumbnailsMatchPreviewFrames) {
  productkit::ScopedRes res;
  const std::vector<jsonio::Json> presets = slideshow::presets();
  const productbench::SlideThumbs thumbs;
  // No demo photo: the gradient; then a photo; then a newer photo in its place.
  EXPECT_EQ(thumbs(presets[0]), slideshow::preview_frame(presets[0], std::nullopt, 72, 128));
  const QString demo = productkit::draw_photo(res.file("demo_photos/a.jpg"), 300, 200, QColor(30, 160, 90));
  for (const jsonio::Json& p : {presets[0], presets[1], presets[10]})
    EXPECT_EQ(thumbs(p), slideshow::preview_frame(p, demo, 72, 128)) << jsonio::get_str(p, "id").toStdString();
  // Same path, new content. The time is then moved a minute ahead, so the photo counts as newer
  // even if both writes fall into one clock tick.
  productkit::draw_photo(demo, 200, 300, QColor(200, 40, 40));
  QFile f(demo);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
  f.close();
  EXPECT_EQ(thumbs(presets[0]), slideshow::preview_frame(presets[0], demo, 72, 128));
}

// A preset sets duration, transition, look, title style, title colour, movement and fit. The
// user's title, resolution and photo list must survive it, so those three are moved off their
// defaults first and checked at the end.
TEST(SlideTab, Presets) {
  Bench b;
  SlideTab& t = *b.tab;
  QSignalSpy status(&t, &SlideTab::status);
  const jsonio::Json first = t.gallery->presets().front();
  t.title->setText("Tiêu đề");
  t.res->setCurrentIndex(1);
  t.add({"/a.jpg"});
  struct Case {
    jsonio::Json p;
    double per;
    QString trans, look, style, color;
    bool kb;
    int fit;
  };
  // Ids that no combo box knows must fall back to the first entry rather than keep the previous
  // choice. The title style shows this: the first case leaves "script", the second must end on
  // "classic". Any fit other than "blur" selects index 1.
  jsonio::Json unknown = first;
  unknown["transition"] = "nope";
  unknown["look"] = "nope";
  unknown["title_style"] = "nope";
  unknown["fit"] = "contain";
  unknown["ken_burns"] = false;
  unknown["title_color"] = "#123456";
  const std::vector<Case> cases = {
      {first, 3.0, "fade", "none", "script", "#ffffff", true, 0},
      {unknown, 3.0, "fade", "none", "classic", "#123456", false, 1},  // first items; a fit other than "blur"
  };
  for (const Case& c : cases) {
    t.use_preset(c.p);
    EXPECT_DOUBLE_EQ(t.per->value(), c.per);
    EXPECT_EQ(t.trans->currentData().toString(), c.trans);
    EXPECT_EQ(t.look->currentData().toString(), c.look);
    EXPECT_EQ(t.tstyle->currentData().toString(), c.style);
    EXPECT_EQ(t.tcolor, c.color);
    EXPECT_EQ(t.kb->isChecked(), c.kb);
    EXPECT_EQ(t.fit->currentIndex(), c.fit);
  }
  EXPECT_EQ(jsonio::get_str(first, "id"), QStringLiteral("TK001"));
  // The first status signal belongs to the first use_preset call.
  EXPECT_EQ(status[0][0].toString(), QStringLiteral("Slide: dùng mẫu TK001 – Nhẹ nhàng · Gốc"));
  EXPECT_EQ(t.title->text(), QStringLiteral("Tiêu đề"));
  EXPECT_EQ(t.res->currentIndex(), 1);
  EXPECT_EQ(t.list->all_paths(), QStringList{"/a.jpg"});
}

// Covers the list operations with plain letters as paths, so none of them may depend on the files
// existing.
TEST(SlideTab, AddRemoveMove) {
  Bench b;
  SlideTab& t = *b.tab;
  const auto select = [&](std::vector<int> rows) {
    t.list->clearSelection();
    for (int r : rows) t.list->item(r)->setSelected(true);
  };
  struct AddCase {
    QStringList start, given, after;
  };
  // Paths already listed are skipped and the rest appended in the given order: adding b, c, a, d
  // to a, b appends just c and d.
  for (const AddCase& c : {AddCase{{}, {}, {}}, AddCase{{"a", "b"}, {"b", "c", "a", "d"}, {"a", "b", "c", "d"}},
                           AddCase{{"a"}, {}, {"a"}}}) {
    t.list->set_paths(c.start);
    t.add(c.given);
    EXPECT_EQ(t.list->all_paths(), c.after);
  }
  struct RemoveCase {
    std::vector<int> sel;
    QStringList after;
  };
  // Rows 0 and 2 are a and c. Removing them in rising order without adjusting would take d instead
  // of c, because the rows shift after the first removal.
  for (const RemoveCase& c : {RemoveCase{{}, {"a", "b", "c", "d"}}, RemoveCase{{0, 2}, {"b", "d"}}}) {
    t.list->set_paths({"a", "b", "c", "d"});
    select(c.sel);
    t.remove_sel();
    EXPECT_EQ(t.list->all_paths(), c.after);
  }
  struct MoveCase {
    std::vector<int> sel;
    int d;
    QStringList after;
    int current;  // -1: not checked
  };
  const QStringList five = {"a", "b", "c", "d", "e"};
  // A move needs exactly one selected row and a free place in that direction; otherwise the list
  // stays as it is. Moving row 2 down gives a, b, d, c, e with row 3 current and selected, so a
  // repeated press carries the same photo further.
  for (const MoveCase& c : {MoveCase{{}, 1, five, -1}, MoveCase{{1, 2}, 1, five, -1}, MoveCase{{0}, -1, five, -1},
                            MoveCase{{4}, 1, five, -1}, MoveCase{{2}, 1, {"a", "b", "d", "c", "e"}, 3},
                            MoveCase{{2}, -1, {"a", "c", "b", "d", "e"}, 1}}) {
    t.list->set_paths(five);
    select(c.sel);
    t.move(c.d);
    EXPECT_EQ(t.list->all_paths(), c.after);
    if (c.current >= 0) {
      EXPECT_EQ(t.list->currentRow(), c.current);
      EXPECT_EQ(t.list->selected_paths(), QStringList{c.after[c.current]});
    }
  }
  // "Từ khay album" asks the tray at each press.
  t.list->set_paths({});
  b.tray = {"t1", "t2"};
  // The button is found by its caption, so a reworded caption leaves the list empty and fails the
  // check below.
  for (QPushButton* btn : t.findChildren<QPushButton*>())
    if (btn->text() == QStringLiteral("Từ khay album")) btn->click();
  EXPECT_EQ(t.list->all_paths(), b.tray);
}

// An empty path means a cancelled dialog, which must keep the present choice, whether that is no
// music or a file. The full path is stored while the label shows just the file name.
TEST(SlideTab, PickMusic) {
  Bench b;
  SlideTab& t = *b.tab;
  t.pick_music();  // cancelled
  EXPECT_FALSE(t.music);
  EXPECT_EQ(t.music_lbl->text(), QStringLiteral("Không nhạc"));
  // This box is no message: the fake logs each open_file call here, with the filter as its text.
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Nhạc nền"));
  EXPECT_EQ(b.fake.boxes[0].text, QStringLiteral("Âm thanh (*.mp3 *.m4a *.aac *.wav *.ogg)"));
  b.fake.file = "/music/bài hát.mp3";
  t.pick_music();
  EXPECT_EQ(t.music, std::optional<QString>("/music/bài hát.mp3"));
  EXPECT_EQ(t.music_lbl->text(), QStringLiteral("bài hát.mp3"));
  b.fake.file.clear();
  t.pick_music();  // cancelled again: the choice stays
  EXPECT_EQ(t.music_lbl->text(), QStringLiteral("bài hát.mp3"));
}

// The empty list is noticed before anything else: no save dialog appears and no worker is created.
TEST(SlideTab, EmptyListShowsItsBoxAndNoDialog) {
  Bench b;
  b.run();
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Slide"));
  EXPECT_EQ(b.fake.boxes[0].text, QStringLiteral("Thêm ảnh trước."));
  EXPECT_TRUE(b.fake.save_calls.empty());
  EXPECT_FALSE(b.tab->_w);
}

// Renders twice with different widgets and reads back the record given to the renderer. Index 0
// means 1080 x 1920 with "blur", index 1 means 720 x 1280 with "cover". The stub writes no file,
// so the second run can use the same name without an overwrite question.
TEST(SlideTab, RecordFollowsTheWidgets) {
  Bench b;
  SlideTab& t = *b.tab;
  fixtures::TempDir out;
  t.add({"/p/1.jpg", "/p/2.jpg"});
  struct Case {
    int res, fit, w, h;
    const char* fit_id;
  };
  for (const Case& c : {Case{0, 0, 1080, 1920, "blur"}, Case{1, 1, 720, 1280, "cover"}}) {
    t.res->setCurrentIndex(c.res);
    t.fit->setCurrentIndex(c.fit);
    b.fake.saves = {out.file("v.mp4")};
    b.run();
    const slideshow::SlideSpec& s = b.specs.back();
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
    EXPECT_EQ(s.fit, QString(c.fit_id));
  }
  // The last record also shows the untouched defaults. The subtitle is compared with its widget,
  // so its default text isn't pinned here.
  const slideshow::SlideSpec& s = b.specs.back();
  EXPECT_EQ(s.photos, QStringList({"/p/1.jpg", "/p/2.jpg"}));
  EXPECT_EQ(s.transition, QStringLiteral("mix"));
  EXPECT_EQ(s.title, QStringLiteral("OUR WEDDING"));
  EXPECT_EQ(s.subtitle, t.sub->text());
  EXPECT_FALSE(s.music);
  EXPECT_EQ(s.fps, 30);
  EXPECT_DOUBLE_EQ(s.trans_dur, 0.5);
  ASSERT_FALSE(b.fake.save_calls.empty());
  EXPECT_EQ(b.fake.save_calls[0].caption, QStringLiteral("Lưu video"));
  EXPECT_EQ(b.fake.save_calls[0].suggested, QStringLiteral("slide_orvan.mp4"));
  EXPECT_EQ(b.fake.save_calls[0].filter, QStringLiteral("MP4 (*.mp4)"));
  EXPECT_FALSE(b.fake.save_calls[0].confirm);  // the tab asks itself
  EXPECT_EQ(t.info->text(), QStringLiteral("Đã xuất: ") + out.file("v.mp4"));
}

// The suffix must be replaced before the check for an existing file: the user picks video.mov, and
// only video.mp4 exists. Declining must stop the run before the renderer is called and leave the
// button usable.
TEST(SlideTab, OverwriteQuestionNamesTheMp4) {
  Bench b;
  SlideTab& t = *b.tab;
  fixtures::TempDir out;
  fixtures::write_all(out.file("video.mp4"), "old");
  t.add({"/p/1.jpg"});
  b.fake.saves = {out.file("video.mov")};
  // The same answer also declines the offer to open the video after the second run.
  b.fake.answer = false;  // No: nothing is written
  b.run();
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Slide"));
  EXPECT_EQ(b.fake.boxes[0].text, QStringLiteral("Tệp “video.mp4” đã có. Ghi đè?"));
  EXPECT_TRUE(b.specs.empty());
  EXPECT_TRUE(t.render_btn->isEnabled());
  // A new name asks nothing and renders to the .mp4 name.
  b.fake.saves = {out.file("other.mov")};
  b.run();
  ASSERT_EQ(b.outs.size(), 1);
  EXPECT_EQ(b.outs[0], out.file("other.mp4"));
}

// Runs three renders in one tab: two that throw, then a good one. A failure must show its text in
// a box and under the button, emit no status and leave the tab ready for the next run.
TEST(SlideTab, FailureEnablesTheButton) {
  Bench b;
  SlideTab& t = *b.tab;
  QSignalSpy status(&t, &SlideTab::status);
  t.add({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"});
  b.outcome = [](const QString&) -> slideshow::RenderResult { throw UserError(QStringLiteral("Chưa chọn ảnh")); };
  b.fake.saves = {"/tmp/x.mp4", "/tmp/y.mp4"};
  b.run();
  EXPECT_TRUE(t.render_btn->isEnabled());
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Lỗi"));
  EXPECT_EQ(b.fake.boxes[0].text, QStringLiteral("Chưa chọn ảnh"));
  // The line under the button no longer says the render is running.
  EXPECT_EQ(t.info->text(), QStringLiteral("Không xuất được video. Chưa chọn ảnh."));
  // A failed write says itself that no video was written.
  b.outcome = [](const QString&) -> slideshow::RenderResult {
    // This message already says that no video was written and ends in a full stop, so it must
    // appear unchanged, without the general sentence.
    throw UserError(QStringLiteral("Không ghi được video: ổ đĩa đã đầy."));
  };
  b.fake.saves = {"/tmp/z.mp4", "/tmp/y.mp4"};
  b.run();
  EXPECT_EQ(t.info->text(), QStringLiteral("Không ghi được video: ổ đĩa đã đầy."));
  // An empty function brings back the stub's default, a complete run. Status is checked before it,
  // because a success does emit one.
  b.outcome = nullptr;
  EXPECT_TRUE(status.isEmpty());
  // A QPointer becomes null when its object is deleted, so the comparison below can't be fooled by
  // a new worker placed at the old address.
  QPointer<ui::common::Worker> first = t._w;
  b.run();  // a new render starts at once with a new worker
  // The stub records before it throws, so both failed runs count too.
  EXPECT_EQ(b.specs.size(), 3u);
  EXPECT_NE(t._w, first);
}

// A result marked as cancelled leaves a partial video. The tab must name its path and send one
// status, but neither offer to open it nor open it.
TEST(SlideTab, CancelledRunAsksNothing) {
  Bench b;
  SlideTab& t = *b.tab;
  QSignalSpy status(&t, &SlideTab::status);
  t.add({"/p/1.jpg"});
  b.outcome = [](const QString& out) { return slideshow::RenderResult{out, true}; };
  b.fake.saves = {"/tmp/c.mp4"};
  b.run();
  EXPECT_TRUE(b.fake.boxes.empty());
  EXPECT_EQ(t.info->text(), QStringLiteral("Đã huỷ giữa chừng, video dở dang: /tmp/c.mp4"));
  ASSERT_EQ(status.size(), 1);
  EXPECT_TRUE(status[0][0].toString().contains(QStringLiteral("huỷ")));
  EXPECT_TRUE(b.fake.opened.isEmpty());
}

// Three ways through the final question: opened, declined, and agreed but not openable. `opened`
// counts attempts, so the last case still has 1; its failure shows as a second status after the
// success message.
TEST(SlideTab, AnswersToTheOpenQuestion) {
  struct Case {
    bool answer, open_ok;
    int opened, statuses;
  };
  for (const Case& c : {Case{true, true, 1, 1}, Case{false, true, 0, 1}, Case{true, false, 1, 2}}) {
    Bench b;
    SlideTab& t = *b.tab;
    QSignalSpy status(&t, &SlideTab::status);
    t.add({"/p/1.jpg"});
    b.fake.answer = c.answer;
    b.fake.open_ok = c.open_ok;
    b.fake.saves = {"/tmp/d.mp4"};
    b.run();
    ASSERT_EQ(b.fake.boxes.size(), 1u);
    EXPECT_EQ(b.fake.boxes[0].text, QStringLiteral("Xuất xong. Mở video?"));
    EXPECT_EQ(b.fake.opened.size(), c.opened);
    if (c.opened) EXPECT_EQ(b.fake.opened[0], QStringLiteral("/tmp/d.mp4"));
    ASSERT_EQ(status.size(), c.statuses);
    EXPECT_EQ(status[0][0].toString(), QStringLiteral("Đã xuất video /tmp/d.mp4"));
    EXPECT_EQ(t.info->text(), QStringLiteral("Đã xuất: /tmp/d.mp4"));
    // The maximum of 10 comes from the stub's progress call.
    EXPECT_EQ(t.bar->bar()->maximum(), 10);  // the progress reached the row
    EXPECT_LT(t.bar->bar()->value(), t.bar->bar()->minimum());  // and the row ended
  }
}

// Uses the real renderer, since the point is what happens on disk when encoding breaks off midway.
TEST(SlideTab, FailedRealRenderKeepsTheOlderVideoAndSaysWhy) {
  // The third of four photos is damaged after it was added; an older video
  // of the chosen name, which the user agreed to replace, stays as it was.
  if (!slideshow::ffmpeg_path()) GTEST_SKIP() << "no ffmpeg";
  fixtures::TempDir dir;
  Bench b;
  SlideTab& t = *b.tab;
  t.render_fn = [](const slideshow::SlideSpec& s, const QString& out, const slideshow::Progress& p,
                   const slideshow::Cancel& c) { return slideshow::render(s, out, p, c); };
  QStringList photos;
  for (int i = 0; i < 4; ++i)
    photos << productkit::draw_photo(dir.file(QStringLiteral("p%1.jpg").arg(i)), 72, 128, QColor(60 * i, 90, 120));
  t.add(photos);
  // Damaged only after t.add, so the fault is met while rendering. photos[2] is p2.jpg, the name
  // the error has to mention.
  fixtures::write_all(photos[2], "no picture in here");
  t.res->setCurrentIndex(1);
  // The shortest duration the spin box allows keeps the encode brief.
  t.per->setValue(0.8);
  QDir().mkpath(dir.file("out"));
  fixtures::write_all(dir.file("out/slide.mp4"), "the older video");
  b.fake.saves = {dir.file("out/slide.mp4")};
  b.fake.answer = true;
  QSignalSpy status(&t, &SlideTab::status);
  b.run();
  ASSERT_EQ(b.fake.boxes.size(), 2u);  // replace?, then the error
  EXPECT_EQ(b.fake.boxes[1].title, QStringLiteral("Lỗi"));
  const QString why = b.fake.boxes[1].text;
  EXPECT_TRUE(why.contains(QStringLiteral("p2.jpg"))) << why.toStdString();
  // Only the beginning is compared, because the tab may add a full stop after the error text.
  EXPECT_TRUE(t.info->text().startsWith(QStringLiteral("Không xuất được video. ") + why)) << t.info->text().toStdString();
  EXPECT_TRUE(t.render_btn->isEnabled());
  EXPECT_TRUE(status.isEmpty());
  // Hidden files are listed too, so a leftover temporary file with a leading dot would also fail
  // the test.
  EXPECT_EQ(QDir(dir.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"slide.mp4"});
  EXPECT_EQ(fixtures::read_all(dir.file("out/slide.mp4")), "the older video");
}

// Returns one line per stream, such as h264,720,1280 for video; an audio stream has no size. If
// ffprobe can't be started the result is empty, and the caller's checks fail.
QString probe(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,width,height",
                                               "-of", "csv=p=0", file});
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Takes the whole path once: pick music, render two photos, then ask ffprobe what the file
// contains. It needs both ffmpeg and ffprobe and is skipped without them.
TEST(SlideTab, RealEncodeWithMusic) {
  if (!slideshow::ffmpeg_path() || !QFileInfo::exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg";
  fixtures::TempDir dir;
  const QString tone = dir.file("tone.m4a");
  QProcess mk;
  // Makes a four-second tone with ffmpeg itself, so no sound file has to be stored with the tests.
  mk.start(*slideshow::ffmpeg_path(), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                                       "-c:a", "aac", tone});
  ASSERT_TRUE(mk.waitForFinished(60000));
  // waitForFinished is also true for a process that ended with an error, so the file itself is
  // checked.
  ASSERT_TRUE(QFileInfo::exists(tone));
  Bench b;
  SlideTab& t = *b.tab;
  t.render_fn = [](const slideshow::SlideSpec& s, const QString& out, const slideshow::Progress& p,
                   const slideshow::Cancel& c) { return slideshow::render(s, out, p, c); };
  t.add({productkit::draw_photo(dir.file("a.jpg"), 720, 1280, QColor(200, 80, 60)),
         productkit::draw_photo(dir.file("b.jpg"), 720, 1280, QColor(40, 90, 200))});
  t.res->setCurrentIndex(1);
  t.per->setValue(0.8);
  b.fake.file = tone;
  t.pick_music();
  b.fake.answer = false;
  // The name has no suffix; the tab must add .mp4, and the checks below look for clip.mp4.
  b.fake.saves = {dir.file("clip")};
  b.run();
  const QString out = dir.file("clip.mp4");
  ASSERT_TRUE(QFileInfo::exists(out));
  EXPECT_EQ(t.info->text(), QStringLiteral("Đã xuất: ") + out);
  const QString streams = probe(out);
  EXPECT_TRUE(streams.contains(QStringLiteral("h264,720,1280"))) << streams.toStdString();
  EXPECT_TRUE(streams.contains(QStringLiteral("aac"))) << streams.toStdString();
}

}  // namespace
