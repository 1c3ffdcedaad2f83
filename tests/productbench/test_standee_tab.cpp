// The standee tab: its form, presets, debounced preview and print files.
#include "productkit.h"

#include "common/gallery.h"
#include "common/worker.h"
#include "productbench/standeetab.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using productkit::Fake;
using productbench::StandeeTab;

// The members are destroyed in reverse order, so the tab goes first, while the prompts and
// resources it was built on still exist; keep tab last. Its lambdas hold this, so a Bench has to
// stay at the address where it was built.
struct Bench {
  productkit::ScopedRes res;
  Fake fake;
  QString selected;
  int renders = 0;
  std::unique_ptr<StandeeTab> tab;

  Bench() {
    tab = std::make_unique<StandeeTab>([this] { return selected; }, fake.prompts());
    // The real renderer still runs, so the tests can look at real results; renders counts the
    // calls from this assignment on.
    tab->render_fn = [this](const standee::StandeeSpec& s, std::optional<int> w) {
      ++renders;
      return standee::render(s, w);
    };
  }
  jsonio::Json preset(const QString& id) const {
    for (const jsonio::Json& p : tab->gallery->presets())
      if (jsonio::get_str(p, "id") == id) return p;
    return {};
  }
};

TEST(StandeeTab, FreshDefaults) {
  Bench b;
  StandeeTab& t = *b.tab;
  EXPECT_EQ(t.tpl->currentIndex(), 0);
  EXPECT_EQ(t.tpl->currentData().toString(), standee::TEMPLATES().front().first);
  EXPECT_EQ(t.size->currentText(), QStringLiteral("60x160 cm"));
  EXPECT_EQ(t.title->text(), QStringLiteral("OUR SONG"));
  EXPECT_EQ(t.subtitle->text(), standee::StandeeSpec::default_subtitle());
  EXPECT_EQ(t.date->text(), QStringLiteral("20.12.2026"));
  EXPECT_EQ(t.place->text(), QStringLiteral("Trung tâm tiệc cưới"));
  EXPECT_EQ(t.lyrics->toPlainText().split('\n').size(), 8);
  EXPECT_EQ(t.dpi->value(), 100);
  EXPECT_EQ(t.dpi->minimum(), 50);
  EXPECT_EQ(t.dpi->maximum(), 300);
  EXPECT_EQ(t.bg_btn->styleSheet(), QStringLiteral("background:#f4efe8; color:#000;"));
  EXPECT_EQ(t.ac_btn->styleSheet(), QStringLiteral("background:#2b2b2b; color:#fff;"));
  EXPECT_EQ(int(t.gallery->presets().size()), 100);
  EXPECT_EQ(b.renders, 0);
  EXPECT_FALSE(t._timer->isActive());
}

TEST(StandeeTab, InkFollowsLightness) {
  Bench b;
  StandeeTab& t = *b.tab;
  struct Case {
    QColor colour;
    const char* ink;
  };
  // The two greys stand on either side of the limit: lightness 128 (#808080) still takes white
  // ink, 129 (#818181) already takes black.
  for (const Case& c : {Case{QColor::fromHsl(0, 0, 128), "#fff"}, Case{QColor::fromHsl(0, 0, 129), "#000"}}) {
    b.fake.colour = c.colour;
    t.pick_color("bg");
    EXPECT_EQ(t.spec.bg, c.colour.name());
    EXPECT_EQ(t.bg_btn->styleSheet(), "background:" + c.colour.name() + "; color:" + c.ink + ";");
    EXPECT_TRUE(t._timer->isActive());
  }
  b.fake.colour.reset();  // cancelled: nothing changes
  const QString before = t.spec.accent;
  // The accepted picks above left the timer running. Stopping it lets the last check tell whether
  // the cancelled pick started it again.
  t._timer->stop();
  t.pick_color("accent");
  EXPECT_EQ(t.spec.accent, before);
  EXPECT_FALSE(t._timer->isActive());
}

TEST(StandeeTab, OneRenderPerBurstOfKeystrokes) {
  Bench b;
  StandeeTab& t = *b.tab;
  QSignalSpy fired(t._timer, &QTimer::timeout);
  for (const char* s : {"A", "AB", "ABC", "ABCD", "ABCDE"}) t.title->setText(s);
  t.dpi->setValue(200);  // starts nothing of its own
  ASSERT_TRUE(fired.wait(3000));
  // The wait above returns at the first timeout. Another 400 ms with the loop running lets a
  // second one show up before the counts are compared.
  QTest::qWait(400);
  EXPECT_EQ(fired.size(), 1);
  EXPECT_EQ(b.renders, 1);
  EXPECT_EQ(t.spec.title, QStringLiteral("ABCDE"));
  // The dpi change arms no timer, yet the form is read as a whole when the title's timeout comes,
  // so 200 reaches the spec.
  EXPECT_EQ(t.spec.dpi, 200);
  EXPECT_FALSE(t.preview->pixmap().isNull());
}

TEST(StandeeTab, LyricsKeepOnlyLinesWithText) {
  Bench b;
  StandeeTab& t = *b.tab;
  t.lyrics->setPlainText("la\n\n   \nlá ");
  // _sync copies the form into the spec at once, without the timer. Lines that are empty or only
  // spaces go; the others stay untouched, so the last one keeps its trailing space.
  t._sync();
  EXPECT_EQ(t.spec.lyrics, QStringList({"la", "lá "}));
  t.lyrics->setPlainText("");
  t._sync();
  EXPECT_TRUE(t.spec.lyrics.isEmpty());
}

TEST(StandeeTab, PresetTitleRules) {
  Bench b;
  StandeeTab& t = *b.tab;
  QSignalSpy status(&t, &StandeeTab::status);
  // Presets with each stock title, found in the table.
  auto with_title = [&](const QString& title) {
    for (const jsonio::Json& p : t.gallery->presets())
      if (jsonio::get_str(p, "title") == title) return p;
    // A null value, not an object, so the ASSERTs below stop the test if the table has no such
    // title.
    return jsonio::Json();
  };
  const jsonio::Json wed = with_title("THE WEDDING OF"), cls = with_title("CLASS OF 2026");
  ASSERT_TRUE(wed.is_object());
  ASSERT_TRUE(cls.is_object());
  jsonio::Json untitled = wed;
  untitled["title"] = "";
  jsonio::Json unknown = wed;
  unknown["template"] = "no_such_template";
  struct Case {
    const char* typed;  // nullptr: leave the field as it is
    jsonio::Json preset;
    QString title;
  };
  const std::vector<Case> cases = {
      {nullptr, wed, "THE WEDDING OF"},  // default stock title replaced
      {nullptr, cls, "CLASS OF 2026"},   // and again
      {"", wed, "THE WEDDING OF"},       // an empty field takes it
      {"Hùng & Lan", cls, "Hùng & Lan"}, // the user's own title stays
      {"WEDDING DAY", untitled, "WEDDING DAY"},  // a preset without a title leaves it
  };
  // The rows share one tab and build on each other: where typed is nullptr, a row starts from the
  // title the row before it left. Row two finds THE WEDDING OF and may replace it, because that is
  // a stock title.
  for (const Case& c : cases) {
    if (c.typed) t.title->setText(c.typed);
    // Typing only arms the timer, and no event loop runs here, so the one extra render comes from
    // use_preset itself.
    const int before = b.renders;
    t.use_preset(c.preset);
    EXPECT_EQ(t.title->text(), c.title) << (c.typed ? c.typed : "-");
    EXPECT_EQ(b.renders, before + 1);  // at once
    EXPECT_EQ(t.spec.bg, jsonio::get_str(c.preset, "bg"));
    EXPECT_EQ(t.tpl->currentData().toString(), jsonio::get_str(c.preset, "template"));
  }
  EXPECT_EQ(status.last()[0].toString(), "Standee: dùng mẫu " + jsonio::get_str(untitled, "id") + " – " +
                                             jsonio::get_str(untitled, "name"));
  t.size->setCurrentIndex(1);
  t.use_preset(unknown);  // unknown template: the first one; the size stays
  EXPECT_EQ(t.tpl->currentIndex(), 0);
  EXPECT_EQ(t.size->currentIndex(), 1);
}

TEST(StandeeTab, PhotoChoices) {
  Bench b;
  StandeeTab& t = *b.tab;
  t.photo_from_tray();
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Standee"));
  EXPECT_TRUE(t.spec.photo.isEmpty());
  // The tab asks its callback at each call, so changing this member is enough to change the
  // selection.
  b.selected = "/photos/a.jpg";
  t.photo_from_tray();
  EXPECT_EQ(t.spec.photo, QStringLiteral("/photos/a.jpg"));
  b.fake.files = {"/photos/b.jpg", "/photos/c.jpg"};
  t.photo_from_file();
  EXPECT_EQ(t.spec.photo, QStringLiteral("/photos/b.jpg"));
  // render() has to catch the failure itself; an exception leaving it would end the test here.
  t.render();  // a photo that cannot be read: the error in the preview
  EXPECT_TRUE(t.preview->text().startsWith(QStringLiteral("Lỗi: "))) << t.preview->text().toStdString();
}

TEST(StandeeTab, ExportJpegAndPdf) {
  Bench b;
  StandeeTab& t = *b.tab;
  QSignalSpy status(&t, &StandeeTab::status);
  fixtures::TempDir out;
  t.size->setCurrentIndex(0);  // 60 x 160 cm
  // The lowest dpi the form takes keeps the image small: 60 x 160 cm come to about 1181 x 3150
  // pixels.
  t.dpi->setValue(50);
  const QString jpg = out.file("s.jpg"), pdf = out.file("s.pdf");
  // One answer for each save dialog, in order; the empty path stands for Cancel. The calls are
  // recorded in the same order, so save_calls[2] belongs to the PDF.
  b.fake.saves = {"", jpg, pdf};
  t.export_("jpg");  // cancelled: nothing
  EXPECT_EQ(b.fake.save_calls[0].suggested, QStringLiteral("standee.jpg"));
  EXPECT_EQ(b.fake.save_calls[0].filter, QStringLiteral("JPG (*.jpg)"));
  EXPECT_EQ(b.fake.save_calls[0].caption, QStringLiteral("Lưu standee"));
  EXPECT_FALSE(t._export_w);
  t.export_("jpg");
  ASSERT_TRUE(t._export_w && t._export_w->wait(60000));
  const QSize px = standee::page_size(t.spec);
  ASSERT_EQ(status.size(), 1);
  EXPECT_EQ(status[0][0].toString(),
            QStringLiteral("Đã lưu standee %1 (%2×%3px)").arg(jpg).arg(px.width()).arg(px.height()));
  QImage back(jpg);
  EXPECT_EQ(back.size(), px);
  // QImage holds whole dots per metre, and 50 dpi are 1968.5 of them, hence the tolerance.
  EXPECT_NEAR(back.dotsPerMeterX() * 0.0254, 50, 0.5);
  // Quality 95 and the dpi: the same bytes as the writer gives for them.
  const QString again = out.file("again.jpg");
  productbench::write_jpeg(standee::render(t.spec), again, 95, 50);
  EXPECT_EQ(fixtures::read_all(again), fixtures::read_all(jpg));
  t.export_("pdf");
  EXPECT_EQ(b.fake.save_calls[2].filter, QStringLiteral("PDF (*.pdf)"));
  EXPECT_EQ(b.fake.save_calls[2].suffix, QStringLiteral("pdf"));
  ASSERT_TRUE(t._export_w && t._export_w->wait(60000));
  ASSERT_EQ(status.size(), 2);
  const std::string bytes = fixtures::read_all(pdf);
  ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
  // 60 x 160 cm in points: 1700.8 x 4535.4.
  const auto at = bytes.find("/MediaBox");
  ASSERT_NE(at, std::string::npos);
  double x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(bytes.c_str() + at, "/MediaBox [%lf %lf %lf %lf]", &x0, &y0, &x1, &y1), 4);
  EXPECT_NEAR(x1 - x0, 600 / 25.4 * 72, 2);
  EXPECT_NEAR(y1 - y0, 1600 / 25.4 * 72, 2);
}

TEST(StandeeTab, ExportFailuresAreBoxes) {
  Bench b;
  StandeeTab& t = *b.tab;
  QSignalSpy status(&t, &StandeeTab::status);
  fixtures::TempDir out;
  const QString photo = productkit::draw_photo(out.file("p.jpg"), 60, 90, Qt::gray);
  t.spec.photo = photo;
  t.dpi->setValue(50);
  // The second path uses the photo, a plain file, as if it were a folder, so nothing can be
  // created there.
  b.fake.saves = {photo, out.file("p.jpg/x.jpg")};
  t.export_("jpg");  // over its own photo: refused
  ASSERT_EQ(b.fake.boxes.size(), 1u);
  EXPECT_EQ(b.fake.boxes[0].title, QStringLiteral("Standee"));
  EXPECT_FALSE(t._export_w);
  t.export_("jpg");  // cannot be written
  // Unlike the refusal above, this failure comes after a worker was started, so the box is there
  // only once the wait is over.
  ASSERT_TRUE(t._export_w && t._export_w->wait(60000));
  ASSERT_EQ(b.fake.boxes.size(), 2u);
  EXPECT_EQ(b.fake.boxes[1].title, QStringLiteral("Lỗi"));
  EXPECT_TRUE(status.isEmpty());
}

// The pick goes by place in the sorted names, counted from 0: of B, a, c it is c at place 2, and
// of B, a, c, d, e, f, g it is e at place 4. Without files there is no pick.
TEST(StandeeTab, DemoPhoto) {
  struct Case {
    int files;
    std::optional<QString> pick;
  };
  for (const Case& c : {Case{0, std::nullopt}, Case{3, "c.jpg"}, Case{7, "e.jpg"}}) {
    productkit::ScopedRes res;
    if (c.files) QDir().mkpath(res.file("demo_photos"));
    const QStringList names = {"g.jpg", "B.jpg", "a.jpg", "f.jpg", "c.jpg", "d.jpg", "e.jpg"};
    // Three files: a, B, c -> in code-point order B, a, c.
    const QStringList three = {"a.jpg", "B.jpg", "c.jpg"};
    const QStringList& use = c.files == 3 ? three : names;
    for (int i = 0; i < c.files; ++i) fixtures::write_all(res.file("demo_photos/" + use[i]), "x");
    // This lies beside the folder, not in it: a name that merely begins with demo_photos must not
    // count.
    fixtures::write_all(res.file("demo_photos_nodot"), "x");
    // Its capital A would sort ahead of B and move every photo one place on if it were counted.
    if (c.files) fixtures::write_all(res.file("demo_photos/Anodot"), "x");  // no dot: never chosen
    const std::optional<QString> got = productbench::_demo_photo();
    if (!c.pick) {
      EXPECT_FALSE(got) << c.files;
      continue;
    }
    ASSERT_TRUE(got) << c.files;
    EXPECT_EQ(QFileInfo(*got).fileName(), *c.pick) << c.files;
  }
}

}  // namespace
