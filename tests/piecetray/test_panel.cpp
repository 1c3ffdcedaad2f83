// Construction, colours, names, date and the logo switch of the blocks panel.
#include "harness.h"
#include "templates/templates.h"
#include "blocks/blocks.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using piecetray::BlocksPanel;

namespace {

// Finds the first button whose label matches exactly, or gives null. A caller that goes on to use
// the button asserts on it first.
QPushButton* button(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

TEST(BlocksPanel, ConstructionCallsNothingAndStartsAtTheFirstPreset) {
  Harness h;
  BlocksPanel& p = *h.panel;
  // Neither count can be negative, so a zero sum means that both are zero.
  EXPECT_EQ(h.changed + h.named, 0);
  EXPECT_TRUE(h.toggled.empty());
  EXPECT_EQ(p.ink->col, "#222222");
  EXPECT_EQ(p.acc->col, "#c62828");
  EXPECT_EQ(p.ink->size(), QSize(34, 26));
  EXPECT_TRUE(p.ink->text().isEmpty());
  EXPECT_TRUE(p.logo_on->isChecked());
  EXPECT_FALSE(p._shown);
  // No redraw is scheduled by building the panel; that waits for the first show.
  EXPECT_FALSE(p._timer->isActive());
  EXPECT_TRUE(p._timer->isSingleShot());
  EXPECT_EQ(p._timer->interval(), 200);
  EXPECT_EQ(p.couple_list->minimumHeight(), 330);
  EXPECT_EQ(p.time_list->minimumHeight(), 450);
  EXPECT_EQ(p.sign_list->minimumHeight(), 450);
  for (QListWidget* lw : {p.couple_list, p.time_list, p.sign_list}) {
    EXPECT_EQ(lw->count(), 0);
    EXPECT_EQ(lw->viewMode(), QListView::IconMode);
    EXPECT_EQ(lw->iconSize(), QSize(165, 110));
    EXPECT_EQ(lw->gridSize(), QSize(176, 140));
  }
  EXPECT_EQ(p.bride->placeholderText(), "Ví dụ: Mai Linh");
  EXPECT_EQ(p.groom->placeholderText(), "Ví dụ: Khánh Duy");
  EXPECT_EQ(p.day->displayFormat(), "dd/MM/yyyy");
  EXPECT_TRUE(p.day->calendarPopup());
  QStringList titles;
  for (QGroupBox* g : p.findChildren<QGroupBox*>()) titles << g->title();
  // The children are found in the order they were added, so this checks the order of the groups as
  // well as their titles.
  EXPECT_EQ(titles, QStringList({"Tên cô dâu – chú rể", "Màu khối", "Thời gian – ngày cưới", "Ký tên – logo chữ studio"}));
  QPushButton* fill = button(&p, "Điền tên vào cả album");
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->objectName(), "primary");
  for (const auto& preset : piecetray::PRESETS()) EXPECT_NE(button(&p, preset.name), nullptr) << preset.name.toStdString();
}

TEST(BlocksPanel, ColourDialogAndPresets) {
  Harness h;
  BlocksPanel& p = *h.panel;
  // Cancelled: nothing changes, no redraw.
  p.ink->choose = [](const QColor&, QWidget*) { return QColor(); };
  p.ink->click();
  EXPECT_EQ(p.ink->col, "#222222");
  EXPECT_FALSE(p._timer->isActive());
  // The same colour again still counts.
  QColor offered;
  // Also records the colour the dialog is opened with, which has to be the button's current one.
  p.ink->choose = [&](const QColor& start, QWidget*) { offered = start; return QColor("#222222"); };
  p.ink->click();
  EXPECT_EQ(offered, QColor("#222222"));
  EXPECT_TRUE(p._timer->isActive());
  // Stopped after each check, so that the next one sees only what its own click started.
  p._timer->stop();
  p.acc->choose = [](const QColor&, QWidget*) { return QColor(0xAB, 0xCD, 0xEF); };
  p.acc->click();
  // The colour is stored as lowercase hex text, whatever form the dialog's colour was built from.
  EXPECT_EQ(p.acc->col, "#abcdef");
  EXPECT_TRUE(p.acc->styleSheet().startsWith("background:#abcdef;"));
  EXPECT_TRUE(p._timer->isActive());
  p._timer->stop();

  QPushButton* gold = button(&p, "Trắng · vàng");
  ASSERT_NE(gold, nullptr);
  // Each preset button shows its accent colour as its text colour.
  EXPECT_EQ(gold->styleSheet(), "padding:3px 6px;color:#e0b45a");
  // One click sets both colours and asks for a redraw, but colours belong to the panel, so the
  // project is not reported as changed.
  gold->click();
  EXPECT_EQ(p.ink->col, "#f5f5f5");
  EXPECT_EQ(p.acc->col, "#e0b45a");
  EXPECT_EQ(p.ink->styleSheet(), "background:#f5f5f5;border:1px solid #555;border-radius:4px");
  EXPECT_TRUE(p._timer->isActive());
  EXPECT_EQ(h.changed, 0);
}

TEST(BlocksPanel, SyncLoadsTheProjectAndWritesNothing) {
  Harness h;
  BlocksPanel& p = *h.panel;
  h.prj.bride = "Mai Linh";
  h.prj.groom = "Khánh Duy";
  h.prj.use_logo = false;
  h.studio = "Ảnh Việt";
  // Loading sets the date field and the switch from code, which must not come back as user edits.
  // With no wedding date the field shows today while the project's date stays empty.
  p.sync();
  EXPECT_EQ(p.day->date(), QDate::currentDate());
  EXPECT_EQ(h.prj.wedding_date, "");
  EXPECT_EQ(p.bride->text(), "Mai Linh");
  EXPECT_EQ(p.groom->text(), "Khánh Duy");
  EXPECT_EQ(p.name->text(), "Ảnh Việt");
  EXPECT_FALSE(p.logo_on->isChecked());
  EXPECT_FALSE(p.sign_list->isEnabled());
  // The switch went from on to off here without the toggle callable being run.
  EXPECT_TRUE(h.toggled.empty());
  EXPECT_EQ(h.changed, 0);
  EXPECT_FALSE(p._timer->isActive());  // never shown: no redraw

  // A name the user typed stays; an emptied field is filled again.
  p.name->setText("Studio của tôi");
  h.studio = "Khác";
  h.prj.use_logo = true;
  h.prj.wedding_date = "2025-10-18";
  p.sync();
  EXPECT_EQ(p.name->text(), "Studio của tôi");
  EXPECT_TRUE(p.logo_on->isChecked());
  EXPECT_TRUE(p.sign_list->isEnabled());
  EXPECT_EQ(p.day->date(), QDate(2025, 10, 18));
  p.name->clear();
  // With no studio name to offer, the emptied field stays empty.
  h.studio = std::nullopt;
  p.sync();
  EXPECT_EQ(p.name->text(), "");
  EXPECT_TRUE(h.toggled.empty());
  EXPECT_EQ(h.changed, 0);
}

TEST(BlocksPanel, WeddingDateFormsAndFallback) {
  Harness h;
  // A time part and surrounding spaces are accepted. Day-first text, an empty string and a day
  // that does not exist, such as 30 February, all give today.
  const std::pair<QString, QDate> cases[] = {
      {"2025-10-18", QDate(2025, 10, 18)},    {"2025-10-18T09:30:00", QDate(2025, 10, 18)},
      {" 2025-10-18 ", QDate(2025, 10, 18)},  {"", QDate::currentDate()},
      {"18/10/2025", QDate::currentDate()},   {"2025-02-30", QDate::currentDate()},
  };
  for (const auto& [text, want] : cases) {
    h.prj.wedding_date = text;
    EXPECT_EQ(h.panel->wedding(), want) << text.toStdString();
    // Reading the date must not tidy up the stored text, even when it cannot be used.
    EXPECT_EQ(h.prj.wedding_date, text);
  }
}

TEST(BlocksPanel, DateEditsWriteBackAndRedraw) {
  Harness h;
  BlocksPanel& p = *h.panel;
  // The field starts in step with the project, so the next line is a real edit and counts as one
  // change.
  p.sync();
  p.day->setDate(QDate(2026, 3, 8));
  EXPECT_EQ(h.prj.wedding_date, "2026-03-08");
  EXPECT_EQ(h.changed, 1);
  EXPECT_TRUE(p._timer->isActive());
  p._timer->stop();
  h.prj.wedding_date = "2026-03-09";  // set elsewhere
  // The project already holds this date, so no change is reported, but the pictures may be out of
  // date and a redraw is still requested.
  p._date_changed(QDate(2026, 3, 9));
  EXPECT_EQ(h.changed, 1);
  EXPECT_TRUE(p._timer->isActive());
}

TEST(BlocksPanel, ADateTypedIntoTheFieldIsThatDate) {
  struct Case {
    bool select_all;  // Ctrl+A after the click into the day
    QString typed;
    QString want;
  };
  // Typing has to work over a full selection and from a click into the day alone. Single digits
  // are accepted and read day first, so 3/4 is 3 April, and dots serve as separators too.
  const Case cases[] = {
      {true, "14/02/2027", "2027-02-14"},
      {false, "15/02/2027", "2027-02-15"},
      {true, "3/4/2027", "2027-04-03"},
      {true, "14.02.2027", "2027-02-14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    Harness h;
    h.prj.wedding_date = "2026-12-27";
    BlocksPanel& p = *h.panel;
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    p.sync();
    // The date field keeps its text in an inner line edit, which is what a user really clicks.
    QLineEdit* field = p.day->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    // Close to the left edge, where the day stands in dd/MM/yyyy.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(6, field->height() / 2));
    QTest::qWait(20);
    if (c.select_all) QTest::keyClick(p.day, Qt::Key_A, Qt::ControlModifier);
    std::vector<QString> written;
    // Set after loading and clicking, so it records only what the typing causes. It replaces the
    // harness's own callable, so h.changed no longer counts from here.
    p.mark_changed = [&] { written.push_back(h.prj.wedding_date); };
    for (const QChar ch : c.typed) QTest::keyClick(p.day, ch.toLatin1());
    EXPECT_EQ(p.day->date().toString(Qt::ISODate), c.want);
    EXPECT_EQ(h.prj.wedding_date, c.want);
    // Every date written on the way was a whole date.
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), c.want);
    // Typing passes through intermediate dates, and each one reported has to be a real calendar
    // date, never a half-typed one.
    for (const QString& d : written) EXPECT_TRUE(QDate::fromString(d, Qt::ISODate).isValid()) << d.toStdString();
  }
}

TEST(BlocksPanel, NamesAreTrimmedAndOnlyRealChangesCount) {
  Harness h;
  BlocksPanel& p = *h.panel;
  p.bride->setText("  Mai Linh ");
  p.groom->setText("Khánh Duy");
  // setText does not emit this signal, so it is sent by hand. Finishing either field stores both
  // names, hence one change for two new names.
  emit p.bride->editingFinished();
  EXPECT_EQ(h.prj.bride, "Mai Linh");
  EXPECT_EQ(h.prj.groom, "Khánh Duy");
  // Only the stored name is trimmed; the field keeps what was typed.
  EXPECT_EQ(p.bride->text(), "  Mai Linh ");
  EXPECT_EQ(h.changed, 1);
  EXPECT_TRUE(p._timer->isActive());
  p._timer->stop();
  // Trimmed, this is the name already stored, so there is neither a change nor a redraw.
  p.bride->setText("Mai Linh   ");
  emit p.groom->editingFinished();
  EXPECT_EQ(h.changed, 1);
  EXPECT_FALSE(p._timer->isActive());
}

TEST(BlocksPanel, FillingTheNamesAcrossTheAlbum) {
  struct Case {
    QString bride, groom;
    bool with_names;
    piecetray::Filled result;
    int calls;
    QString message;
  };
  const QString none = "Album chưa có chữ tên cặp đôi nào để đổi.\nBấm một khối Tên cặp đôi bên dưới để đặt tên lên tờ.";
  // Names of spaces count as missing and stop the fill before the callable runs, so its 5 is never
  // used. One name is enough to go on. Without a callable the message is the same as for a fill
  // that changed nothing. Parts with a zero count are left out, and the others are joined by line
  // breaks.
  const Case cases[] = {
      {"", "  ", true, {5, 0, 0}, 0, "Nhập tên cô dâu và chú rể trước."},
      {"", "Khánh Duy", true, {5, 0, 0}, 1, "Đã điền tên vào 5 chữ trong album."},
      {"Mai Linh", "Khánh Duy", true, {0, 0, 0}, 1, none},
      {"Mai Linh", "", false, {0, 0, 0}, 0, none},
      // Only the date changed since the last fill: the date texts are named.
      {"Mai Linh", "Khánh Duy", true, {0, 2, 0}, 1, "Đã điền ngày cưới vào 2 chữ ngày trong album."},
      {"Mai Linh", "Khánh Duy", true, {3, 2, 1}, 1,
       "Đã điền tên vào 3 chữ trong album.\nĐã điền ngày cưới vào 2 chữ ngày trong album.\n"
       "Đã điền tên studio vào 1 chữ trong album."},
      {"Mai Linh", "Khánh Duy", true, {0, 0, 4}, 1, "Đã điền tên studio vào 4 chữ trong album."},
  };
  for (const Case& c : cases) {
    Harness h(c.with_names);
    h.names_result = c.result;
    h.panel->bride->setText(c.bride);
    h.panel->groom->setText(c.groom);
    // The names are taken from the fields and stored trimmed before the fill, with no need to
    // leave a field first.
    h.panel->_apply_all();
    EXPECT_EQ(h.prj.bride, c.bride.trimmed());
    EXPECT_EQ(h.prj.groom, c.groom.trimmed());
    EXPECT_EQ(h.named, c.calls) << c.message.toStdString();
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0], c.message);
  }
}

// Blocks placed earlier keep their picture; the fill names those whose
// names, date or studio line the album no longer has, with their spreads.
TEST(BlocksPanel, TheFillNamesPlacedBlocksThatKeepOldNamesOrDates) {
  Harness h;
  h.prj.bride = "Thu Hương";
  h.prj.groom = "Đức Mạnh";
  h.prj.wedding_date = "2027-02-14";
  h.panel->sync();
  h.panel->name->setText("Ánh Dương");
  // These are the keys that blocks drawn now would get; a placed block is up to date as long as
  // its own key equals the one for its kind.
  const piecetray::BlockKeys then = h.panel->keys();
  EXPECT_EQ(then.couple, "Thu Hương|Đức Mạnh|2027-02-14");
  EXPECT_EQ(then.date, "2027-02-14");
  EXPECT_EQ(then.studio, "Ánh Dương");
  // Makes a placed block as a click would: save_png records the key for the file, and the kind is
  // later found from it.
  auto placed = [](const QString& kind, const QString& key) {
    project::TextItem t;
    t.png = blocks::save_png(kind, blocks::styles_of(kind)[0], key, "#222222", "#c62828");
    return t;
  };
  project::TextItem older;  // a block file from before keys were recorded
  older.png = QDir(blocks::BLOCK_DIR()).filePath("tg-00000000000000000000.png");
  QImage(50, 20, QImage::Format_ARGB32).save(older.png);
  h.prj.spreads.resize(3);
  h.prj.spreads[0].texts = {placed("tg", then.date), placed("cd", then.couple), older};
  h.prj.spreads[2].texts = {placed("tg", then.date), placed("cl", then.studio)};
  // The block without a recorded key is not reported, as there is nothing to compare it with.
  EXPECT_TRUE(piecetray::old_blocks(h.prj, h.panel->keys()).empty());

  // The date moves on: both date blocks and the couple block (its key holds
  // the date) are out of date; the studio block is not.
  h.panel->day->setDate(QDate(2027, 2, 15));
  // The result holds one spread number per outdated block, counted from 1 and sorted, so spread 1
  // appears twice for its date and couple blocks.
  EXPECT_EQ(piecetray::old_blocks(h.prj, h.panel->keys()), (std::vector<int>{1, 1, 3}));
  h.names_result = {0, 2, 0};
  h.panel->_apply_all();
  ASSERT_EQ(h.messages.size(), 1u);
  // The message counts blocks but names each spread once: three entries become spreads 1 and 3. It
  // follows the fill's own result on a new line.
  EXPECT_EQ(h.messages[0],
            "Đã điền ngày cưới vào 2 chữ ngày trong album.\n"
            "3 khối tên/ngày trên tờ 1, 3 còn giữ tên/ngày cũ: bấm khối mới để thay.");
  // A hidden signature and a new studio line: hidden blocks do not print.
  h.panel->name->setText("Studio Mới");
  // The studio block on spread 3 is now out of date as well, which adds a second 3.
  EXPECT_EQ(piecetray::old_blocks(h.prj, h.panel->keys()), (std::vector<int>{1, 1, 3, 3}));
  h.prj.spreads[2].texts[1].hidden = true;
  EXPECT_EQ(piecetray::old_blocks(h.prj, h.panel->keys()), (std::vector<int>{1, 1, 3}));
  // Without a wedding date, date blocks are not judged.
  h.prj.wedding_date.clear();
  // The couple block remains, because its key still ends in the old date while the current key has
  // none. The date blocks drop out and the studio block is still hidden.
  EXPECT_EQ(piecetray::old_blocks(h.prj, h.panel->keys()), (std::vector<int>{1}));
  EXPECT_EQ(piecetray::old_blocks_text({}), "");
  // Fifteen blocks lie on fourteen different spreads, as 2 occurs twice. The list is sorted and
  // stops after the first twelve, while the count still covers all fifteen.
  EXPECT_EQ(piecetray::old_blocks_text({14, 2, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}),
            "15 khối tên/ngày trên tờ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 còn giữ tên/ngày cũ: bấm khối mới để thay.");
}

TEST(BlocksPanel, LogoSwitchThroughTheCallableOrTheTemplateStore) {
  {
    Harness h;
    // With a callable the panel hands over the new state and leaves the project to it; the
    // recording fake changes nothing in the project.
    h.panel->logo_on->setChecked(false);
    EXPECT_EQ(h.toggled, std::vector<bool>{false});
    EXPECT_FALSE(h.panel->sign_list->isEnabled());
    EXPECT_EQ(h.changed, 0);  // the design tab reports its own change
    h.prj.use_logo = true;
    h.panel->sync();
    EXPECT_TRUE(h.panel->logo_on->isChecked());
    EXPECT_TRUE(h.panel->sign_list->isEnabled());
    // Loading the switch back to on added no second call, so the one entry is still the user's
    // click.
    EXPECT_EQ(h.toggled.size(), 1u);
  }
  {
    // Without the toggle callable the panel has to change the project itself and report it.
    Harness h(true, false);
    const QString sign = blocks::save_png("cl", blocks::SIGN_STYLES()[1], "Ảnh Việt", "#222222", "#c62828");
    h.prj.spreads.resize(1);
    project::TextItem placed;
    placed.png = sign;
    project::TextItem own("Mai Linh & Khánh Duy", 0.5, 0.5);
    h.prj.spreads[0].texts = {placed, own};
    h.panel->logo_on->setChecked(false);
    // Only the signature block is hidden; the typed text on the same spread stays visible.
    EXPECT_TRUE(h.prj.spreads[0].texts[0].hidden);
    EXPECT_FALSE(h.prj.spreads[0].texts[1].hidden);
    EXPECT_FALSE(h.prj.use_logo);
    EXPECT_EQ(h.changed, 1);
    EXPECT_FALSE(h.panel->sign_list->isEnabled());
    // Switching on again shows the same block once more, since it was hidden and not deleted, and
    // counts as a second change.
    h.panel->logo_on->setChecked(true);
    EXPECT_FALSE(h.prj.spreads[0].texts[0].hidden);
    EXPECT_TRUE(h.prj.use_logo);
    EXPECT_EQ(h.changed, 2);
  }
}
