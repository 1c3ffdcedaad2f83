// The album's road through the design tab with the real template store and
// renderer: automatic album, names, date and studio, export; and the helpers
// whose messages must say what really happened.
#include "canvaskit.h"
#include "common/photos.h"
#include "common/thumbs.h"
#include "couple/couple.h"
#include "pagewright/design_export.h"
#include "pagewright/designtab.h"
#include "pagewright/exportdialog.h"
#include "piecetray/piecetray.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/jsonio.h"
#include "support/paths.h"
#include "templates/store.h"
#include "templates/templates.h"
#include "testkit/fixtures.h"
#include "typechooser/typechooser.h"
#include "wordbox/wordbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

using pagewright::DesignTab;
using pagewright::ExportDialog;
using project::Cell;
using project::Project;
using project::Spread;
using project::TextItem;

bool until(const std::function<bool()>& cond) {
  for (int i = 0; i < 4000 && !cond(); ++i) QTest::qWait(5);
  return cond();
}

// A tab on a project held here: real template store, renderer and image
// loader; fake faces; recording dialogs. The export dialog answers JPG at
// 72 dpi into a folder of the test, and every project handed to the export
// is kept.
struct Road {
  Project project{60, 30};
  QTemporaryDir dir;
  int snapshots = 0;
  std::vector<jsonio::Json> history;  // the project at each snapshot
  bool go_on = true;                  // the answer to the check before export
  QStringList informed, warned, asked, panel_said;
  std::vector<Project> exported;
  std::unique_ptr<DesignTab> tab;
  std::unique_ptr<QSignalSpy> statuses;

  Road() {
    pagewright::DesignServices s;
    s.canvas = canvaskit::services(std::make_shared<canvaskit::FaceLog>());
    s.prompts.information = [this](QWidget*, const QString& t, const QString& x) { informed << t + ": " + x; };
    s.prompts.warning = [this](QWidget*, const QString& t, const QString& x) { warned << t + ": " + x; };
    s.prompts.question = [this](QWidget*, const QString& t, const QString& x) {
      asked << t + ": " + x;
      return go_on;
    };
    s.prompts.run = [this](QDialog& d) {
      auto& e = dynamic_cast<ExportDialog&>(d);
      e.fmt->setCurrentText("JPG");
      e.dpi->setValue(72);
      e.gdrive->setChecked(false);
      e._set_out(dir.filePath("xuat"));
      return true;
    };
    s.work.warm = [](const QStringList&, const std::function<void(int, int)>&, const std::function<bool()>&) {};
    tab = std::make_unique<DesignTab>([this]() -> Project& { return project; },
                                      [this] {
                                        ++snapshots;
                                        history.push_back(project.to_dict());
                                      },
                                      s);
    tab->blocks->inform = [this](QWidget*, const QString& text) { panel_said << text; };
    auto render = tab->outside.export_album;
    tab->outside.export_album = [this, render](const Project& p, const QString& out, const QString& fmt, int dpi,
                                               bool split, const std::optional<std::vector<int>>& only, int q,
                                               const std::function<void(int, int)>& progress,
                                               const std::function<bool()>& cancelled) {
      exported.push_back(Project::from_dict(p.to_dict()));
      return render(p, out, fmt, dpi, split, only, q, progress, cancelled);
    };
    statuses = std::make_unique<QSignalSpy>(tab.get(), &DesignTab::status);
  }
  QString photo(const QString& name, int w, int h) {
    return canvaskit::write_photo(dir.filePath(name), w, h, QColor(90 + (w % 7) * 20, 120, 140));
  }
  // n photos "IMG_0000.jpg" … in the tray, every third one upright.
  void tray_of(int n) {
    QStringList photos;
    for (int i = 0; i < n; ++i)
      photos << photo(QString("IMG_%1.jpg").arg(i, 4, 10, QChar('0')), i % 3 ? 300 : 200, i % 3 ? 200 : 300);
    project.photos = photos;
  }
  QStringList status_texts() const {
    QStringList out;
    for (const auto& a : *statuses) out << a.at(0).toString();
    return out;
  }
  void export_and_wait() {
    const qsizetype before = statuses->size();
    tab->export_();
    ASSERT_TRUE(until([&] {
      for (qsizetype i = before; i < statuses->size(); ++i)
        if (statuses->at(i).at(0).toString().startsWith("Đã xuất")) return true;
      return false;
    }));
  }
};

// Every text a built-in template prints as a sample: its couples, dates and
// studio line, and the titles of the genres that are not weddings.
struct Samples {
  std::set<QString> couple_names, dates;
  std::map<QString, QString> genre_of;  // template name -> genre
};

Samples built_in_samples() {
  Samples out;
  const QDir folder(paths::RES() + "/templates");
  for (const QFileInfo& f : folder.entryInfoList({"*.json"}, QDir::Files)) {
    const jsonio::Json j = jsonio::read_object(f.absoluteFilePath());
    out.genre_of[jsonio::get_str(j, "name")] = jsonio::get_str(j, "genre");
    if (!j.contains("texts")) continue;
    for (const jsonio::Json& t : j["texts"]) {
      const QString role = jsonio::get_str(t, "role"), text = jsonio::get_str(t, "text");
      if (role == "date") out.dates.insert(text);
    }
  }
  for (const auto& [bride, groom] : couple::SAMPLE_COUPLES()) {
    out.couple_names.insert(bride);
    out.couple_names.insert(groom);
  }
  return out;
}

// The template names a spread's label is made of (one, or two page
// templates joined by " · ").
bool label_of_genre(const QString& label, const Samples& samples, const QString& genre) {
  for (const auto& [a, ga] : samples.genre_of) {
    if (ga != genre) continue;
    if (label == a) return true;
    for (const auto& [b, gb] : samples.genre_of)
      if (gb == genre && label == a + " · " + b) return true;
  }
  return false;
}

}  // namespace

// The studio's natural order: automatic album first, then the names and the
// date, "Điền tên vào cả album", the studio name saved in the settings and
// the signature switched off and on; the export then prints none of the
// templates' samples, and the album is all weddings.
TEST(DesignRoad, AnAlbumBuiltTheNaturalWayPrintsNoTemplateSample) {
  const QString studio_before = templates::STUDIO_NAME;
  templates::STUDIO_NAME.clear();
  Road r;
  r.tray_of(60);
  r.tab->load_project(0);
  ASSERT_EQ(r.tab->tpl_genre->currentData().toString(), "all");  // "Tất cả", as it starts
  ASSERT_EQ(r.tab->auto_mode->currentData().toString(), "tpl");
  r.tab->auto_album(false);
  ASSERT_TRUE(until([&] { return !r.project.spreads.empty(); }));

  const Samples samples = built_in_samples();
  for (const Spread& s : r.project.spreads)
    EXPECT_TRUE(label_of_genre(s.template_, samples, "cuoi")) << s.template_.toStdString();

  // Names and date on "Tên · ngày cưới · ký tên", then the names into the album.
  piecetray::BlocksPanel& b = *r.tab->blocks;
  b.bride->setText("Thu Hương");
  b.groom->setText("Đức Mạnh");
  emit b.bride->editingFinished();
  b.day->setDate(QDate(2027, 2, 14));
  EXPECT_EQ(r.project.wedding_date, "2027-02-14");
  QPushButton* fill = nullptr;
  for (QPushButton* p : b.findChildren<QPushButton*>())
    if (p->text() == "Điền tên vào cả album") fill = p;
  ASSERT_TRUE(fill);
  fill->click();
  ASSERT_EQ(r.panel_said.size(), 1);
  EXPECT_TRUE(r.panel_said[0].startsWith("Đã điền tên vào ")) << r.panel_said[0].toStdString();

  // The settings saved a studio name: the shell has the tab follow it.
  templates::STUDIO_NAME = "Studio Ánh Dương";
  const int snaps = r.snapshots;
  EXPECT_GT(r.tab->refill_template_texts(QString()), 0);
  EXPECT_EQ(r.snapshots, snaps + 1);
  b.logo_on->setChecked(false);
  b.logo_on->setChecked(true);

  r.export_and_wait();
  templates::STUDIO_NAME = studio_before;
  ASSERT_EQ(r.exported.size(), 1u);
  int couples = 0, dates = 0, studios = 0;
  for (const Spread& s : r.exported[0].spreads)
    for (const TextItem& t : s.texts) {
      if (!t.png.isEmpty()) continue;
      const std::string text = t.text.toStdString();
      for (const QString& name : samples.couple_names) EXPECT_FALSE(t.text.contains(name)) << text;
      for (const QString& date : samples.dates) EXPECT_FALSE(t.text.contains(date)) << text;
      EXPECT_FALSE(t.text.contains("TÊN STUDIO")) << text;
      EXPECT_FALSE(t.hidden) << text;
      couples += t.text.contains("Thu Hương") && t.text.contains("Đức Mạnh");
      dates += t.text == "14.02.2027";
      studios += t.text == "Studio Ánh Dương";
    }
  // The album holds each kind, so the checks above saw them.
  EXPECT_GT(couples, 0);
  EXPECT_GT(dates, 0);
  EXPECT_GT(studios, 0);
  EXPECT_FALSE(QDir(r.dir.filePath("xuat")).entryList({"*.jpg"}).isEmpty());
}

// An automatic album made before the names: the check before export names
// the texts that still show a template's sample couple, typing the names
// alone changes none of them, and the fill leaves none to name.
TEST(DesignRoad, TheCheckNamesSampleCouplesUntilTheFill) {
  Road r;
  r.tray_of(20);
  r.tab->load_project(0);
  r.tab->auto_album(false);
  ASSERT_TRUE(until([&] { return !r.project.spreads.empty(); }));
  r.go_on = false;
  auto sample_line = [&] {
    std::vector<int> spreads;
    for (int i = 0; i < int(r.project.spreads.size()); ++i)
      for (const TextItem& t : r.project.spreads[size_t(i)].texts)
        for (const auto& [bride, groom] : couple::SAMPLE_COUPLES())
          if (!t.hidden && QString(t.text).replace("\n&\n", " & ").compare(couple::couple_string(bride, groom),
                                                                           Qt::CaseInsensitive) == 0)
            spreads.push_back(i + 1);
    return pagewright::exporting::check_line(
        spreads, "chữ vẫn là tên cô dâu chú rể mẫu, chưa được thay bằng tên thật");
  };
  const QString line = sample_line();
  ASSERT_FALSE(line.isEmpty()) << "the templates wrote sample couples";
  r.tab->export_();
  ASSERT_EQ(r.asked.size(), 1);
  EXPECT_TRUE(r.asked[0].contains(line)) << r.asked[0].toStdString();

  piecetray::BlocksPanel& b = *r.tab->blocks;
  b.bride->setText("Nguyễn Thị Thu Hương");
  b.groom->setText("Trần Đức Mạnh");
  emit b.bride->editingFinished();
  emit b.groom->editingFinished();
  EXPECT_EQ(sample_line(), line);
  r.tab->export_();
  ASSERT_EQ(r.asked.size(), 2);
  EXPECT_TRUE(r.asked[1].contains(line)) << r.asked[1].toStdString();

  for (QPushButton* p : b.findChildren<QPushButton*>())
    if (p->text() == "Điền tên vào cả album") p->click();
  r.tab->export_();
  ASSERT_EQ(r.asked.size(), 3);
  EXPECT_FALSE(r.asked[2].contains("tên cô dâu chú rể mẫu")) << r.asked[2].toStdString();
  EXPECT_FALSE(r.asked[2].contains("mép cắt")) << r.asked[2].toStdString();
}

// A photo of the spread that is gone when a template is put on it: left out
// of the frames, the next tray photo in its place, kept in the tray and
// counted in the status; the snapshot taken first brings the spread back.
TEST(DesignRoad, TemplateApplyLeavesOutAMissingPhotoOfTheSpread) {
  Road r;
  const QString a = r.photo("a.jpg", 300, 200), gone = r.photo("gone.jpg", 300, 200);
  const QString c = r.photo("c.jpg", 200, 300), d = r.photo("d.jpg", 300, 200);
  r.project.photos = {a, gone, c, d};
  r.project.spreads = {Spread({Cell(0.05, 0.1, 0.4, 0.8, a), Cell(0.55, 0.1, 0.4, 0.8, gone)})};
  ASSERT_TRUE(QFile::remove(gone));
  r.tab->load_project(0);
  const jsonio::Json before = r.project.spreads[0].to_dict();
  templates::Entry two;
  for (const templates::Entry& e : templates::candidates(r.project.aspect(), "all"))
    if (e.fit == "full" && e.n == 2 && two.id.isEmpty()) two = e;
  ASSERT_FALSE(two.id.isEmpty());
  r.tab->tpl_region->setCurrentIndex(1);
  r.tab->apply_template_entry(two);
  const QStringList now = r.project.spreads[0].photos();
  EXPECT_FALSE(now.contains(gone));
  EXPECT_TRUE(now.contains(a));
  EXPECT_TRUE(now.contains(c));
  EXPECT_TRUE(r.project.photos.contains(gone));
  EXPECT_EQ(r.status_texts().last(), QString("Đã áp mẫu “%1” vào cả tờ. Đã bỏ qua 1 ảnh không tìm thấy (có dấu trên khay).")
                                         .arg(two.name));
  ASSERT_FALSE(r.history.empty());
  const Project undone = Project::from_dict(r.history.back());
  EXPECT_EQ(undone.spreads[0].to_dict(), before);
}

// The date changed after the names were filled: the fill says it wrote the
// template's date text, and both the fill and the check before export name
// the date block placed earlier, which keeps its picture.
TEST(DesignRoad, AfterADateChangeTheFillAndTheCheckSayWhatReallyChanged) {
  Road r;
  Spread one, two;
  one.cells.emplace_back(0.05, 0.1, 0.4, 0.8, r.photo("a.jpg", 600, 400));
  TextItem names("Thu Hương & Đức Mạnh", 0.75, 0.2);
  names.size = 0.05;
  one.texts = {names};
  two.cells.emplace_back(0.05, 0.1, 0.4, 0.8, r.photo("b.jpg", 600, 400));
  TextItem date("14.02.2027", 0.75, 0.6);
  date.size = 0.04;
  date.id = templates::date_text_id();
  two.texts = {date};
  r.project.spreads = {one, two};
  r.project.bride = "Thu Hương";
  r.project.groom = "Đức Mạnh";
  r.project.wedding_date = "2027-02-14";
  r.project.names_applied = "Thu Hương & Đức Mạnh";
  r.tab->load_project(0);

  // A "Lịch trang" date block on spread 1, from the panel's list.
  piecetray::BlocksPanel& b = *r.tab->blocks;
  b.refresh();
  ASSERT_GT(b.time_list->count(), 0);
  b._clicked(b.time_list->item(0));
  ASSERT_EQ(r.project.spreads[0].texts.size(), 2u);
  const QString block = r.project.spreads[0].texts[1].png;
  const std::string drawn = fixtures::read_all(block);

  b.day->setDate(QDate(2027, 2, 15));
  ASSERT_EQ(r.project.wedding_date, "2027-02-15");
  for (QPushButton* p : b.findChildren<QPushButton*>())
    if (p->text() == "Điền tên vào cả album") p->click();
  ASSERT_EQ(r.panel_said.size(), 1);
  EXPECT_EQ(r.panel_said[0],
            "Đã điền ngày cưới vào 1 chữ ngày trong album.\n"
            "1 khối tên/ngày trên tờ 1 còn giữ tên/ngày cũ: bấm khối mới để thay.");
  EXPECT_EQ(r.project.spreads[1].texts[0].text, "15.02.2027");
  EXPECT_EQ(r.project.spreads[0].texts[1].png, block);  // never redrawn
  EXPECT_EQ(fixtures::read_all(block), drawn);

  r.export_and_wait();
  ASSERT_EQ(r.asked.size(), 1);
  EXPECT_EQ(r.asked[0],
            "Kiểm tra trước khi xuất: • 1 khối tên/ngày trên tờ 1 còn giữ tên/ngày cũ: bấm khối mới để thay."
            "\n\nVẫn xuất album?");

  // A new block of the new date replaces it: nothing is named any more.
  r.project.spreads[0].texts.pop_back();
  b.refresh();
  b._clicked(b.time_list->item(0));
  r.panel_said.clear();
  for (QPushButton* p : b.findChildren<QPushButton*>())
    if (p->text() == "Điền tên vào cả album") p->click();
  EXPECT_EQ(r.panel_said, QStringList{"Album chưa có chữ tên cặp đôi nào để đổi.\n"
                                      "Bấm một khối Tên cặp đôi bên dưới để đặt tên lên tờ."});
}

// Names typed after the album: a couple text that the fill makes longer
// shrinks about its anchor until it lies on its page; texts the fill did not
// lengthen keep their place and size.
TEST(DesignRoad, AFilledCoupleTextStaysOnItsPage) {
  Road r;
  Spread s;
  TextItem couple_text("Thanh Vân & Hoàng Long", 0.25, 0.5);
  couple_text.size = 0.06;
  TextItem title("Lễ tân hôn", 0.75, 0.3);
  title.size = 0.06;
  TextItem shorter("Minh Anh & Quốc Bảo", 0.75, 0.7);
  shorter.size = 0.04;
  s.texts = {couple_text, title, shorter};
  r.project.spreads = {s};
  r.tab->load_project(0);
  r.project.bride = "Thu HươngĐức Mạnh";  // both names in one field, the groom empty
  const auto& after = r.project.spreads[0].texts;
  const int W = wordbox::W_PX, H = wordbox::raster_height(r.project.aspect());
  ASSERT_GT(render::text_bbox([&] {
              TextItem t = couple_text;
              t.text = "Thu HươngĐức Mạnh & Hoàng Long";
              return t;
            }(),
                              W, H)
                .width(),
            W / 2.0);  // at its own size it would not fit the left page

  r.tab->apply_couple_names();
  EXPECT_EQ(after[0].text, "Thu HươngĐức Mạnh & Hoàng Long");
  const render::Box b = render::text_bbox(after[0], W, H);
  EXPECT_GE(b.x0, 0);
  EXPECT_LE(b.x1, W / 2.0);
  EXPECT_DOUBLE_EQ(after[0].x, 0.25);
  EXPECT_DOUBLE_EQ(after[0].y, 0.5);
  EXPECT_LT(after[0].size, 0.06);
  EXPECT_EQ(after[1].text, "Lễ tân hôn");
  EXPECT_DOUBLE_EQ(after[1].size, 0.06);
  EXPECT_EQ(after[2].text, "Thu HươngĐức Mạnh & Quốc Bảo");  // longer, still inside its page
  EXPECT_DOUBLE_EQ(after[2].size, 0.04);
}

// "Chỗ trống của tờ" on a spread without room: the quote lies over the
// photos in white with a shadow, and the status says so.
TEST(DesignRoad, AQuoteWithoutAFreePlaceSaysItLiesOnThePhotos) {
  Road r;
  r.project.spreads = {Spread({Cell(0, 0, 0.5, 1, "/a.jpg"), Cell(0.5, 0, 0.5, 1, "/b.jpg")})};
  r.tab->load_project(0);
  r.tab->q_where->setCurrentIndex(0);
  r.tab->insert_quote("Yêu là cùng nhau nhìn về một hướng");
  const TextItem& t = r.project.spreads[0].texts.back();
  EXPECT_EQ(t.color, "#ffffff");
  EXPECT_TRUE(t.shadow);
  EXPECT_EQ(r.status_texts().last(), "Tờ không còn chỗ trống: đoạn văn được đặt lên ảnh, chữ trắng có bóng.");

  // With room the usual report.
  r.project.spreads = {Spread({Cell(0, 0, 0.5, 1, "/a.jpg")})};
  r.tab->load_project(0);
  r.tab->insert_quote("Yêu là cùng nhau nhìn về một hướng");
  EXPECT_EQ(r.status_texts().last(), "Đã chèn đoạn văn vào chỗ trống của tờ.");
}

// Three quotes on a spread without a free place lie over the photos, each
// clear of the trim and a line's height from the others; each time the
// status says so.
TEST(DesignRoad, QuotesWithoutAFreePlaceDoNotCoverEachOther) {
  Road r;
  r.project.spreads = {Spread({Cell(0, 0, 0.5, 1, "/a.jpg"), Cell(0.5, 0, 0.5, 1, "/b.jpg")})};
  r.tab->load_project(0);
  r.tab->q_where->setCurrentIndex(0);
  for (int i = 0; i < 3; ++i) r.tab->insert_quote("Yêu là cùng nhau nhìn về một hướng");
  const int W = 1400, H = 700;
  const double trim = 0.3 / 30 * H;
  const auto& texts = r.project.spreads[0].texts;
  ASSERT_EQ(texts.size(), 3u);
  std::vector<render::Box> boxes;
  for (const TextItem& t : texts) {
    EXPECT_EQ(t.color, "#ffffff");
    EXPECT_TRUE(t.shadow);
    const render::Box b = render::text_bbox(t, W, H);
    EXPECT_GE(b.y0, trim);
    EXPECT_LE(b.y1, H - trim);
    TextItem one = t;
    one.text = "Ág";
    one.wrap = 0;
    const double line = render::text_bbox(one, W, H).height();
    ASSERT_GT(line, 10);
    for (const render::Box& o : boxes)
      EXPECT_GE(std::max({o.y0 - b.y1, b.y0 - o.y1, o.x0 - b.x1, b.x0 - o.x1}), line);
    boxes.push_back(b);
  }
  const QStringList said = r.status_texts();
  ASSERT_GE(said.size(), 3);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(said[said.size() - i], "Tờ không còn chỗ trống: đoạn văn được đặt lên ảnh, chữ trắng có bóng.");
}

// A quote fitted into the only free strip of a spread, along its bottom
// edge, keeps 3 mm of the print from the edge.
TEST(DesignRoad, AFittedQuoteKeepsClearOfTheTrim) {
  Road r;
  for (double strip : {0.05, 0.07, 0.09}) {
    r.project.spreads = {Spread({Cell(0, 0, 0.5, 1, "/a.jpg"), Cell(0.5, 0, 0.5, 1 - strip, "/b.jpg")})};
    r.tab->load_project(0);
    r.tab->q_where->setCurrentIndex(0);
    r.tab->insert_quote("Yêu là cùng nhau nhìn về một hướng\nVà mãi mãi bên nhau");
    const int W = 1400, H = 700;
    const TextItem& t = r.project.spreads[0].texts.back();
    const render::Box b = render::text_bbox(t, W, H);
    EXPECT_GE(b.y0, 0.3 / 30 * H) << strip;
    EXPECT_LE(b.y1, H - 0.3 / 30 * H) << strip;
  }
}

// "Chữ không đè ảnh": a text that finds no free place is counted as one that
// could not be moved, never reported as no overlap; one snapshot each press.
TEST(DesignRoad, FittingSaysWhichTextsCouldNotMove) {
  Road r;
  Spread covered({Cell(0, 0, 1, 1, "/a.jpg")});
  covered.texts.emplace_back("Chữ vắt qua gáy", 0.5, 0.5);
  Spread roomy({Cell(0, 0, 1, 0.6, "/a.jpg")});
  roomy.texts.emplace_back("Chữ đè lên ảnh", 0.5, 0.3);
  r.project.spreads = {covered, roomy};
  r.tab->load_project(0);
  r.snapshots = 0;
  r.tab->fit_texts(false);
  EXPECT_EQ(r.snapshots, 1);
  EXPECT_EQ(r.status_texts().last(), "Không dời được 1 chữ: tờ không còn chỗ trống.");
  r.tab->fit_texts(true);
  EXPECT_EQ(r.snapshots, 2);
  EXPECT_EQ(r.status_texts().last(),
            "Đã căn lại 1 chữ để không đè lên ảnh. Không dời được 1 chữ: tờ của chúng không còn chỗ trống.");
}

// A text file named .jpg and a cut JPEG: the frame says it cannot read the
// photo and why, the check before export lists them beside the missing one,
// and the export's result names them.
TEST(DesignRoad, UnreadablePhotosAreNamedInTheFrameTheCheckAndTheResult) {
  Road r;
  const QString good = r.photo("tot.jpg", 300, 200);
  const QString text = r.dir.filePath("vanban.jpg");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Danh sách ảnh khách chọn: 12, 15, 27\n");
  }
  const QString cut = r.dir.filePath("cat_do.jpg");
  {
    QImage img(600, 400, QImage::Format_RGB888);
    img.fill(QColor(200, 120, 90));
    for (int y = 0; y < 400; y += 7) img.setPixelColor(y, y / 2, Qt::white);
    ASSERT_TRUE(img.save(cut, "JPEG", 90));
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
  }
  const QString gone = r.dir.filePath("da_xoa.jpg");

  for (const QString& p : {text, cut}) {
    QString why;
    EXPECT_FALSE(pagewright::_photo_pixmap(p, &why));
    const QString shown = pagewright::unshown_text(p, why);
    EXPECT_TRUE(shown.startsWith("Không đọc được ảnh\n" + QFileInfo(p).fileName() + " (")) << shown.toStdString();
  }
  EXPECT_EQ(pagewright::unshown_text(gone, QString()), "Không tìm thấy ảnh\n(đã đổi tên/di chuyển?)");

  r.project.spreads = {Spread({Cell(0, 0, 0.5, 1, good), Cell(0.5, 0, 0.25, 1, text)}),
                       Spread({Cell(0, 0, 0.5, 1, cut), Cell(0.5, 0, 0.5, 1, gone)})};
  r.tab->load_project(0);
  r.export_and_wait();
  ASSERT_EQ(r.asked.size(), 1);
  EXPECT_EQ(r.asked[0],
            "Kiểm tra trước khi xuất: • 1 ảnh không tìm thấy trên máy (tờ 2)\n"
            "• 2 ảnh không đọc được (tệp hỏng hoặc không phải ảnh) (tờ 1, 2)\n\nVẫn xuất album?");
  ASSERT_FALSE(r.informed.isEmpty());
  const QString result = r.informed.last();
  EXPECT_TRUE(result.startsWith("Xuất album: Đã xuất 2 tệp vào:\n")) << result.toStdString();
  EXPECT_TRUE(result.contains("Không đọc được 2 ảnh, khung của chúng in trống: vanban.jpg (tờ 1), cat_do.jpg (tờ 2)."))
      << result.toStdString();
  EXPECT_TRUE(result.contains("Không tìm thấy 1 ảnh, khung của ảnh đó in trống: da_xoa.jpg (tờ 2)."))
      << result.toStdString();
  EXPECT_TRUE(r.status_texts().last().endsWith(" · có khung in trống"));
}

// Typing in "Nội dung" carries the text into the font picker's sample; the
// alignment list shows Vietnamese and writes the model's values.
// The tray marks a photo that cannot be read and one whose file is gone;
// applying a template takes the next photo that loads instead, and says how
// many it passed over.
TEST(DesignRoad, TheTrayMarksBrokenAndMissingPhotosAndTemplatesPassThemOver) {
  ui::common::ThumbLoader::get()->clear();
  Road r;
  const QString cut = r.dir.filePath("DSC_9999_cut.jpg");
  {
    QImage img(600, 400, QImage::Format_RGB888);
    img.fill(QColor(200, 120, 90));
    ASSERT_TRUE(img.save(cut, "JPEG", 90));
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
  }
  const QString gone = r.dir.filePath("DSC_0404.jpg");
  const QString good = r.photo("DSC_0001.jpg", 400, 600);
  r.project.photos = {cut, gone, good};
  r.tab->load_project(0);

  // Applied before the tray has looked at the photos: the apply looks itself.
  templates::Entry page;
  for (const templates::Entry& e : templates::index())
    if (e.name == "Trang cưới · ảnh và tên") page = e;
  ASSERT_FALSE(page.id.isEmpty());
  page.fit = "page";
  r.tab->apply_template_entry(page);
  ASSERT_EQ(r.project.spreads.size(), 1u);
  EXPECT_EQ(r.project.spreads[0].photos(), QStringList{good});
  EXPECT_EQ(r.status_texts().last(),
            "Đã áp mẫu “Trang cưới · ảnh và tên” vào trang trái. Đã bỏ qua 1 ảnh không đọc được và 1 ảnh không "
            "tìm thấy (có dấu trên khay).");

  ui::common::PhotoTray& tray = *r.tab->tray;
  ASSERT_TRUE(until([&] { return tray.fault(cut).has_value() && ui::common::ThumbLoader::get()->pending() == 0; }));
  EXPECT_TRUE(tray.fault(cut)->startsWith("Không đọc được ảnh: DSC_9999_cut.jpg")) << tray.fault(cut)->toStdString();
  EXPECT_EQ(tray.fault(gone), QString("Không tìm thấy ảnh"));
  EXPECT_FALSE(tray.fault(good));
  for (int i = 0; i < tray.list->count(); ++i) {
    const QString p = tray.list->item(i)->data(Qt::UserRole).toString();
    const std::optional<QString> why = tray.fault(p);
    EXPECT_EQ(tray.list->item(i)->toolTip(), why ? *why + "\n" + p : p);
  }
  ui::common::ThumbLoader::get()->clear();
}

TEST(DesignRoad, TheTextPageShowsWhatIsTyped) {
  Road r;
  Spread s;
  s.texts.emplace_back("Ngày vui", 0.5, 0.5);
  r.project.spreads = {s};
  r.tab->load_project(0);
  r.tab->canvas->sel_text = r.project.spreads[0].texts[0].id;
  r.tab->_sel_changed();
  EXPECT_EQ(r.tab->typechooser->sample(), "Ngày vui");
  r.tab->t_text->moveCursor(QTextCursor::End);
  r.tab->t_text->insertPlainText(" của chúng mình");
  EXPECT_EQ(r.project.spreads[0].texts[0].text, "Ngày vui của chúng mình");
  EXPECT_EQ(r.tab->typechooser->sample(), "Ngày vui của chúng mình");

  QStringList shown, data;
  for (int i = 0; i < r.tab->t_align->count(); ++i) {
    shown << r.tab->t_align->itemText(i);
    data << r.tab->t_align->itemData(i).toString();
  }
  EXPECT_EQ(shown, QStringList({"Giữa", "Trái", "Phải"}));
  EXPECT_EQ(data, QStringList({"center", "left", "right"}));
  r.tab->t_align->setCurrentIndex(2);
  EXPECT_EQ(r.project.spreads[0].texts[0].align, "right");
}

// The quote list wraps its entries to its width: no sideways scrolling, and
// each entry directly below the one before.
TEST(DesignRoad, QuoteEntriesWrapToTheListsWidth) {
  Road r;
  r.tab->resize(1280, 720);
  r.tab->show();
  r.tab->side->setCurrentIndex(3);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(r.tab.get()));
  QListWidget* list = r.tab->q_list;
  ASSERT_GT(list->count(), 10);
  for (int width : {380, 300}) {
    list->setFixedWidth(width);
    QTest::qWait(50);
    ASSERT_TRUE(until([&] { return list->visualItemRect(list->item(0)).width() <= list->viewport()->width(); }));
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << width;
    const QFontMetrics fm(list->font());
    for (int i = 0; i + 1 < 8; ++i) {
      const QRect a = list->visualItemRect(list->item(i)), b = list->visualItemRect(list->item(i + 1));
      EXPECT_LE(a.right(), list->viewport()->width()) << i;
      EXPECT_LE(b.top() - a.bottom(), 2 * list->spacing() + 1) << i;  // no blank row between entries
      const QRect need =
          fm.boundingRect(QRect(0, 0, a.width() - 30, 1 << 20), Qt::TextWordWrap, list->item(i)->text());
      EXPECT_GE(a.height(), need.height()) << i;
    }
  }
}

// The export dialog's folder button shows a folder name with "&" as typed.
TEST(DesignRoad, AFolderWithAnAmpersandShowsAsTyped) {
  Project p(60, 30);
  ExportDialog d(p, 0);
  d._set_out("/tmp/Hương & Mạnh");
  EXPECT_EQ(d.out, "/tmp/Hương & Mạnh");
  EXPECT_EQ(d.folder->text(), "/tmp/Hương && Mạnh");
}
