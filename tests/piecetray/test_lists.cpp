// The block lists: redraws, failed styles, clicks and the first show.
#include "blocks/blocks.h"
#include "harness.h"
#include "testkit/fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using piecetray::BlocksPanel;

namespace {

QStringList texts(QListWidget* lw) {
  QStringList out;
  for (int i = 0; i < lw->count(); ++i) out << lw->item(i)->text();
  return out;
}

// Each list item carries the path of its block's PNG as user data; this is also what a click
// passes on.
QString path_of(QListWidget* lw, int i) { return lw->item(i)->data(Qt::UserRole).toString(); }

}  // namespace

TEST(BlockLists, RedrawFillsEveryStyleWithTheProjectsNames) {
  Harness h;
  BlocksPanel& p = *h.panel;
  h.prj.bride = "Nguyễn Thị Mỹ Hạnh";
  h.prj.groom = "Trần Đức Thắng";
  h.prj.wedding_date = "2025-10-18";
  // The spaces around both texts must not reach the picture: the paths below are built from the
  // trimmed forms.
  p.name->setText("  Ảnh Việt ");
  p.sub->setText("  PHIM CƯỚI ");
  // Called directly, so the lists are filled at once without the timer.
  p.refresh();
  EXPECT_EQ(texts(p.couple_list), blocks::COUPLE_STYLES());
  EXPECT_EQ(texts(p.time_list), blocks::TIME_STYLES());
  EXPECT_EQ(texts(p.sign_list), blocks::SIGN_STYLES());
  for (int i = 0; i < p.couple_list->count(); ++i) {
    const QString style = blocks::COUPLE_STYLES()[i];
    // The expected path comes from calling save_png with the arguments the panel should have used.
    // The key joins bride, groom and date with bars, so a wrong part would give another path.
    EXPECT_EQ(path_of(p.couple_list, i),
              blocks::save_png("cd", style, "Nguyễn Thị Mỹ Hạnh|Trần Đức Thắng|2025-10-18", "#222222", "#c62828"));
    EXPECT_EQ(p.couple_list->item(i)->toolTip(), style + " – bấm để đặt vào tờ");
    const QSize icon = p.couple_list->item(i)->icon().availableSizes().value(0);
    // The picture is scaled into 165 by 110 with its proportions kept, so at least one side has to
    // reach its limit.
    EXPECT_TRUE(icon.width() == 165 || icon.height() == 110) << icon.width() << "x" << icon.height();
  }
  for (int i = 0; i < p.time_list->count(); ++i)
    EXPECT_EQ(path_of(p.time_list, i), blocks::save_png("tg", blocks::TIME_STYLES()[i], "2025-10-18", "#222222", "#c62828"));
  for (int i = 0; i < p.sign_list->count(); ++i)
    EXPECT_EQ(path_of(p.sign_list, i),
              blocks::save_png("cl", blocks::SIGN_STYLES()[i], "Ảnh Việt", "#222222", "#c62828", "PHIM CƯỚI"));
  EXPECT_EQ(h.changed, 0);
}

TEST(BlockLists, PlaceholdersForMissingNamesDateAndStudio) {
  Harness h;
  BlocksPanel& p = *h.panel;
  p.name->setText("   ");
  p.ink->set("#f5f5f5");
  p.acc->set("#e0b45a");
  p.refresh();
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  ASSERT_EQ(p.couple_list->count(), blocks::COUPLE_STYLES().size());
  // The names get placeholders but the missing date stays an empty last part of the key, whereas
  // the date blocks below are drawn with today's date.
  EXPECT_EQ(path_of(p.couple_list, 0), blocks::save_png("cd", blocks::COUPLE_STYLES()[0], "Cô Dâu|Chú Rể|", "#f5f5f5", "#e0b45a"));
  EXPECT_EQ(path_of(p.time_list, 0), blocks::save_png("tg", blocks::TIME_STYLES()[0], today, "#f5f5f5", "#e0b45a"));
  EXPECT_EQ(path_of(p.sign_list, 0), blocks::save_png("cl", blocks::SIGN_STYLES()[0], "TÊN STUDIO", "#f5f5f5", "#e0b45a"));
  // Today's date is used for drawing only and is not written to the project.
  EXPECT_EQ(h.prj.wedding_date, "");
}

TEST(BlockLists, AStyleThatFailsIsLeftOutAndTheOthersStay) {
  Harness h;
  BlocksPanel& p = *h.panel;
  h.prj.wedding_date = "2027-07-07";
  // A folder where one style's file belongs makes writing that style fail.
  const QString blocked = blocks::save_png("tg", blocks::TIME_STYLES()[1], "2027-07-07", "#222222", "#c62828");
  ASSERT_TRUE(QFile::remove(blocked));
  ASSERT_TRUE(QDir().mkpath(blocked + "/x"));
  // The panel reports a failed style on standard output, so that is captured around the redraw.
  testing::internal::CaptureStdout();
  p.refresh();
  const std::string out = testing::internal::GetCapturedStdout();
  QStringList want = blocks::TIME_STYLES();
  // The remaining styles keep their order, with no gap or empty item for the failed one.
  want.removeAt(1);
  EXPECT_EQ(texts(p.time_list), want);
  EXPECT_EQ(p.couple_list->count(), blocks::COUPLE_STYLES().size());
  EXPECT_EQ(p.sign_list->count(), blocks::SIGN_STYLES().size());
  EXPECT_NE(out.find("khối lỗi " + blocks::TIME_STYLES()[1].toStdString() + " "), std::string::npos) << out;
  // The folder of block files is shared on disk, so the obstacle is cleared for the draws that
  // follow.
  QDir(blocked).removeRecursively();

  // A colour nobody can read: every style fails, nothing escapes the redraw.
  p.ink->col = "mực";
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(p.refresh());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.couple_list->count() + p.time_list->count() + p.sign_list->count(), 0);
  // Even when all styles fail, the redraw must not leave an override cursor behind.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(BlockLists, AClickPlacesTheBlockAtAWidthByItsProportions) {
  Harness h;
  BlocksPanel& p = *h.panel;
  fixtures::TempDir dir;
  struct Case {
    QSize size;  // empty: no file
    double width;
  };
  // The limit lies at 1.3 times the height: 129 by 100 gives 1.29 and the narrow width 0.22, 130
  // by 100 gives 1.30 and the wide 0.32. A file that cannot be read counts as narrow.
  const Case cases[] = {{{129, 100}, 0.22}, {{130, 100}, 0.32}, {{400, 100}, 0.32}, {{100, 100}, 0.22}, {{}, 0.22}};
  int n = 0;
  for (const Case& c : cases) {
    // Raising n here makes it the number of clicks so far, which is what the insert count is
    // compared with.
    const QString file = dir.file(QString("b%1.png").arg(n++));
    if (!c.size.isEmpty()) {
      QImage img(c.size, QImage::Format_ARGB32);
      img.fill(Qt::red);
      ASSERT_TRUE(img.save(file));
    }
    QListWidgetItem item("x");
    item.setData(Qt::UserRole, file);
    p._clicked(&item);
    ASSERT_EQ(h.inserted.size(), static_cast<size_t>(n));
    EXPECT_EQ(h.inserted.back().first, file);
    EXPECT_DOUBLE_EQ(h.inserted.back().second, c.width) << c.size.width() << "x" << c.size.height();
  }
  // An item without a path, or with an empty one, is ignored on a click.
  QListWidgetItem empty("x");
  p._clicked(&empty);
  empty.setData(Qt::UserRole, QString());
  p._clicked(&empty);
  EXPECT_EQ(h.inserted.size(), static_cast<size_t>(n));
}

TEST(BlockLists, FirstShowSyncsAndRedrawsOnceAndClicksReachInsert) {
  Harness h;
  BlocksPanel& p = *h.panel;
  h.prj.bride = "Mai Linh";
  h.prj.groom = "Khánh Duy";
  h.studio = "Ảnh Việt";
  // Tall enough for the lists to be laid out in view, so that the clicks further down hit real
  // items.
  p.resize(420, 2000);
  // Set up before show(), which is what starts the timer.
  QSignalSpy fired(p._timer, &QTimer::timeout);
  p.show();
  EXPECT_TRUE(p._shown);
  EXPECT_EQ(p.bride->text(), "Mai Linh");
  EXPECT_EQ(p.name->text(), "Ảnh Việt");
  ASSERT_TRUE(fired.wait(3000));
  EXPECT_EQ(fired.count(), 1);
  EXPECT_EQ(p.couple_list->count(), blocks::COUPLE_STYLES().size());
  EXPECT_EQ(h.changed, 0);

  // Requests in a row give one redraw.
  p.refresh_later();
  p.refresh_later();
  ASSERT_TRUE(fired.wait(3000));
  // The wait is longer than the timer's 200 ms, so a second redraw from the two requests would
  // show up. The total of two is one from the first show and one from here.
  QTest::qWait(300);
  EXPECT_EQ(fired.count(), 2);

  QListWidgetItem* first = p.time_list->item(0);
  const QRect r = p.time_list->visualItemRect(first);
  // The click goes to the viewport, as visualItemRect gives coordinates in it.
  QTest::mouseClick(p.time_list->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_EQ(h.inserted.size(), 1u);
  EXPECT_EQ(h.inserted[0].first, path_of(p.time_list, 0));

  // Switched off, the signature list takes no clicks.
  p.logo_on->setChecked(false);
  const QRect s = p.sign_list->visualItemRect(p.sign_list->item(0));
  QTest::mouseClick(p.sign_list->viewport(), Qt::LeftButton, {}, s.center());
  EXPECT_EQ(h.inserted.size(), 1u);
}
