/*
 * Drives a FontPicker through its own widgets: the group list, the Vietnamese tick box, the font
 * list and the preview are changed and read back as a user would see them. The fixture puts the
 * font files in place first, and make() then builds a picker over them. A font is identified by
 * the path stored under PATH_ROLE, since shown names can clash. Counting font_changed separates a
 * pick from the list, which emits, from filtering, refilling and adding fonts, which must stay
 * silent.
 */
#include "typechooser/typechooser.h"

#include "support/paths.h"
#include "testkit/fixtures.h"
#include "testkit/fontkit.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using typechooser::FontPicker;

namespace {

// A picker over a scratch catalogue: three sans fonts (one without
// Vietnamese marks), one serif, one broken file.
class Picker : public ::testing::Test {
 protected:
  // Runs before each test body, so the files are there by the time make() is called.
  void SetUp() override {
    fontkit::copy_dejavu("DejaVuSans.ttf", fonts.sys("DejaVuSans.ttf"));
    fontkit::copy_dejavu("DejaVuSans-Bold.ttf", fonts.sys("DejaVuSans-Bold.ttf"));
    fontkit::copy_dejavu("DejaVuSansMono.ttf", fonts.sys("DejaVuSansMono.ttf"));
    fontkit::copy_dejavu("DejaVuSerif.ttf", fonts.sys("DejaVuSerif.ttf"));
    // Lands in the last group, "Khác", and is hidden while the Vietnamese filter is on.
    fontkit::write_broken(fonts.sys("Hong.ttf"));
  }

  // The fixed size keeps widths the same from test to test. Only the test that adds fonts passes
  // dialogs of its own.
  std::unique_ptr<FontPicker> make(FontPicker::Dialogs dialogs = {}) {
    auto p = std::make_unique<FontPicker>(nullptr, std::move(dialogs));
    p->resize(300, 140);
    return p;
  }

  // Includes the default entry at index 0, which callers drop with mid(1) when they want fonts
  // only.
  static QStringList names(const FontPicker& p) {
    QStringList out;
    for (int i = 0; i < p.combo->count(); ++i) out << p.combo->itemText(i);
    return out;
  }
  // Empty for the default entry, which stands for no font file.
  static QString current_path(const FontPicker& p) { return p.combo->currentData(typechooser::PATH_ROLE).toString(); }

  fontkit::Folders fonts;
};

}  // namespace

TEST_F(Picker, NewPickerShowsTheDefaultEntryAndTheVietnameseFonts) {
  auto p = make();
  QSignalSpy spy(p.get(), &FontPicker::font_changed);
  EXPECT_EQ(p->combo->currentIndex(), 0);
  EXPECT_EQ(p->combo->itemText(0), "(Mặc định)");
  EXPECT_EQ(p->combo->itemData(0, typechooser::PATH_ROLE).toString(), "");
  // The Vietnamese filter is on from the start, which leaves out DejaVuSansMono and Hong. The
  // count says 3 because the default entry isn't a font.
  EXPECT_EQ(names(*p), (QStringList{"(Mặc định)", "DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif"}));
  EXPECT_EQ(p->count->text(), "3 phông");
  EXPECT_EQ(p->preview->text(), "  Phông mặc định");
  EXPECT_TRUE(p->vn->isChecked());
  EXPECT_EQ(p->group->itemText(0), typechooser::ALL);
  QStringList groups;
  for (int i = 0; i < p->group->count(); ++i) groups << p->group->itemText(i);
  // The numbers in brackets ignore the Vietnamese filter: the last two groups still show 1
  // although their only font is hidden.
  EXPECT_EQ(groups, (QStringList{"Tất cả nhóm", "Không chân (2)", "Có chân (1)", "Đơn cách (1)", "Khác (1)"}));
  // The entry for all groups has no data, while the others carry the bare group name without its
  // count.
  EXPECT_FALSE(p->group->itemData(0).isValid());
  EXPECT_EQ(p->group->itemData(1).toString(), "Không chân");
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(Picker, GroupAndVietnameseFiltersKeepTheChosenFont) {
  auto p = make();
  QSignalSpy spy(p.get(), &FontPicker::font_changed);
  // Picking from the list is what emits, so the spy stands at 1 before any filter is touched.
  p->combo->setCurrentIndex(p->combo->findData(fonts.sys("DejaVuSerif.ttf"), typechooser::PATH_ROLE));
  ASSERT_EQ(spy.count(), 1);

  struct Case {
    int group;
    bool vn;
    QStringList listed;  // after the default entry (and before a kept font)
  };
  // Unfiltered, the fonts follow the order of the groups and not the alphabet, so the serif font
  // comes before the mono one.
  const Case cases[] = {
      {0, false, {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif", "DejaVuSansMono", "Hong"}},
      {1, false, {"DejaVuSans", "DejaVuSans-Bold"}},
      {1, true, {"DejaVuSans", "DejaVuSans-Bold"}},
      {3, false, {"DejaVuSansMono"}},
      {3, true, {}},
      {0, true, {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif"}},
  };
  // The cases run one after another on the same picker, so the chosen font has to survive each
  // change and not just the first.
  for (const Case& c : cases) {
    p->group->setCurrentIndex(c.group);
    p->vn->setChecked(c.vn);
    QStringList got = names(*p).mid(1);
    // The serif font is an extra entry whenever the filters would hide it. With group 3 and the
    // box ticked the list is just that font, and nothing is left once it is taken off.
    const bool kept_extra = !c.listed.contains("DejaVuSerif");
    if (kept_extra) {
      ASSERT_FALSE(got.isEmpty());
      EXPECT_EQ(got.takeLast(), "DejaVuSerif");  // the chosen font stays, at the end
    }
    EXPECT_EQ(got, c.listed) << c.group << " " << c.vn;
    // A font kept only because it is chosen isn't counted, so that last case reads "0 phông".
    EXPECT_EQ(p->count->text(), QString("%1 phông").arg(c.listed.size()));
    EXPECT_EQ(current_path(*p), fonts.sys("DejaVuSerif.ttf"));
  }
  EXPECT_EQ(spy.count(), 1);  // filtering never emits
}

TEST_F(Picker, RefillWithKeep) {
  auto p = make();
  QSignalSpy spy(p.get(), &FontPicker::font_changed);
  p->group->setCurrentIndex(1);  // sans only
  const QString count = p->count->text();

  // The serif font is outside the sans group, so it is added at the end and selected, and the
  // count stays as it was.
  p->refill(fonts.sys("DejaVuSerif.ttf"));
  EXPECT_EQ(p->combo->itemText(p->combo->count() - 1), "DejaVuSerif");
  EXPECT_EQ(p->combo->currentIndex(), p->combo->count() - 1);
  EXPECT_EQ(p->count->text(), count);

  // Backslashes must split the path on any system. A font from outside the catalogue keeps its
  // extension, unlike the listed ones.
  p->refill(QString("C:\\Fonts\\Lost Font.ttf"));
  EXPECT_EQ(p->combo->currentText(), "Lost Font.ttf");
  EXPECT_EQ(current_path(*p), "C:\\Fonts\\Lost Font.ttf");

  // A font outside the catalogue shows its file name, never its folders.
  p->refill(QString("/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyrechorus-mediumitalic.otf"));
  EXPECT_EQ(p->combo->currentText(), "texgyrechorus-mediumitalic.otf");
  p->refill(QString("/elsewhere/Plain.ttf"));
  EXPECT_EQ(p->combo->currentText(), "Plain.ttf");
  EXPECT_EQ(current_path(*p), "/elsewhere/Plain.ttf");

  // A null path asks for the default entry. That differs from refill() without an argument, which
  // keeps the current font.
  p->refill(QString());
  EXPECT_EQ(p->combo->currentIndex(), 0);

  // Paths are compared exactly: another letter case is another font.
  const QString other_case = fonts.sys("dejavusans.ttf");
  p->refill(other_case);
  EXPECT_EQ(current_path(*p), other_case);
  EXPECT_EQ(p->combo->currentIndex(), p->combo->count() - 1);

  p->refill(fonts.sys("DejaVuSans-Bold.ttf"));
  p->vn->setChecked(false);
  EXPECT_EQ(current_path(*p), fonts.sys("DejaVuSans-Bold.ttf"));
  // Called with no argument, so the bold font chosen above has to stay.
  p->refill();
  EXPECT_EQ(current_path(*p), fonts.sys("DejaVuSans-Bold.ttf"));
  EXPECT_EQ(spy.count(), 0);
}

TEST_F(Picker, PreviewShowsTheSampleOnOneLine) {
  auto p = make();
  p->combo->setCurrentIndex(p->combo->findData(fonts.sys("DejaVuSans.ttf"), typechooser::PATH_ROLE));
  const QString font = fonts.sys("DejaVuSans.ttf");
  // Repeats the picker's own sum, the label's width less 8 but at least 120, so that the pixmaps
  // below are requested with the same key.
  const int w = std::max(p->preview->width() - 8, 120);
  struct Case {
    QString text, shown;
  };
  // Blank text falls back to the standard sample, runs of white space become one space, and longer
  // text is cut at 40 characters.
  const Case cases[] = {
      {"", typechooser::SAMPLE},
      {"  \n\t ", typechooser::SAMPLE},
      {"Trăm năm\n  hạnh phúc", "Trăm năm hạnh phúc"},
      {QString(50, 'a'), QString(40, 'a')},
  };
  for (const Case& c : cases) {
    p->set_sample(c.text);
    const auto want = typechooser::sample_pixmap(font, c.shown, w, 42);
    ASSERT_TRUE(want.has_value());
    // sample_pixmap() returns its cached pixmap for equal arguments. Equal cache keys thus prove
    // the same font, text and size without comparing pixels.
    EXPECT_EQ(p->preview->pixmap().cacheKey(), want->cacheKey()) << c.text.toStdString();
  }
  // Narrow previews draw 120 px wide, always 42 px high.
  p->resize(100, 140);
  // 90 less 8 is 82, below the floor, so 120 is used.
  p->preview->resize(90, 46);
  p->set_sample("Ánh");
  EXPECT_EQ(p->preview->pixmap().size(), QSize(120, 42));
  // The sample survives refills.
  p->refill();
  EXPECT_EQ(p->preview->pixmap().cacheKey(), typechooser::sample_pixmap(font, "Ánh", 120, 42)->cacheKey());
}

TEST_F(Picker, PickingEmitsThePathAndBrokenFontsSayTheyCannotBeRead) {
  auto p = make();
  // The broken font is hidden while the filter is on, so it couldn't be picked.
  p->vn->setChecked(false);
  QSignalSpy spy(p.get(), &FontPicker::font_changed);
  const int broken = p->combo->findData(fonts.sys("Hong.ttf"), typechooser::PATH_ROLE);
  // findData() gives -1 when nothing matches, and index 0 is the default entry.
  ASSERT_GT(broken, 0);
  p->combo->setCurrentIndex(broken);
  EXPECT_EQ(p->preview->text(), "  Không đọc được phông này");
  p->combo->setCurrentIndex(0);
  EXPECT_EQ(p->preview->text(), "  Phông mặc định");
  ASSERT_EQ(spy.count(), 2);
  // A font that can't be read is still reported with its path; the default entry reports an empty
  // string.
  EXPECT_EQ(spy[0][0].toString(), fonts.sys("Hong.ttf"));
  EXPECT_EQ(spy[1][0].toString(), "");
}

TEST_F(Picker, SearchMatchesAnywhereIgnoringCaseAndNeverAddsEntries) {
  auto p = make();
  QCompleter* c = p->combo->completer();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->filterMode(), Qt::MatchContains);
  struct Case {
    const char* typed;
    int found;
  };
  // "vu" finds all three fonts because each name contains DejaVu, and it doesn't match the default
  // entry.
  for (const Case& k : {Case{"sans", 2}, Case{"SERIF", 1}, Case{"vu", 3}, Case{"zzz", 0}}) {
    c->setCompletionPrefix(k.typed);
    EXPECT_EQ(c->completionCount(), k.found) << k.typed;
  }
  const int before = p->combo->count();
  p->combo->lineEdit()->setText("zzz");
  // An editable QComboBox adds the typed text as a new item on Return unless told otherwise, and
  // such an item would have no font path.
  QTest::keyClick(p->combo->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(p->combo->count(), before);
  EXPECT_EQ(p->combo->view()->minimumWidth(), 330);
  EXPECT_EQ(p->combo->maxVisibleItems(), 14);
}

TEST_F(Picker, AddingFontsSwitchesToTheUsersGroupAndReports) {
  fixtures::TempDir src;
  // A serif font under the file name of an installed sans one, so that only the path can tell the
  // two entries apart.
  const QString good = fontkit::copy_dejavu("DejaVuSerif.ttf", src.file("DejaVuSans.ttf"));  // clashing name
  fontkit::write_broken(src.file("Broken.ttf"));
  QStringList chosen;
  QStringList told;
  // The lambdas capture by reference, so changing `chosen` later changes what the next dialog
  // returns. Both lists are declared before the picker and therefore outlive it.
  auto p = make({[&](QWidget*) { return chosen; }, [&](QWidget*, const QString& text) { told << text; }});
  QSignalSpy spy(p.get(), &FontPicker::font_changed);
  p->refill(fonts.sys("DejaVuSans-Bold.ttf"));

  p->add_fonts();  // the dialog cancelled
  EXPECT_TRUE(told.isEmpty());

  chosen = {good, src.file("Broken.ttf")};
  p->add_fonts();
  ASSERT_EQ(told.size(), 1);
  // Two files were chosen and one is counted: the broken file is left out without stopping the
  // other.
  EXPECT_EQ(told[0], QString("Đã thêm 1 phông vào nhóm “Phông của tôi”.\n(Lưu tại %1)").arg(paths::USER_FONTS()));
  EXPECT_EQ(p->group->currentData().toString(), "Phông của tôi");
  EXPECT_EQ(p->group->currentText(), "Phông của tôi (1)");
  // The bold font isn't in the user's group, yet it stays current after the switch.
  EXPECT_EQ(current_path(*p), fonts.sys("DejaVuSans-Bold.ttf"));
  QStringList listed = names(*p);
  EXPECT_EQ(listed.mid(1, 1), QStringList{"DejaVuSans"});
  // The name alone would also fit the installed DejaVuSans; the path shows that this is the user's
  // copy.
  EXPECT_EQ(p->combo->itemData(1, typechooser::PATH_ROLE).toString(), paths::USER_FONTS() + "/DejaVuSans.ttf");

  chosen = {src.file("Broken.ttf")};
  p->add_fonts();
  ASSERT_EQ(told.size(), 2);
  // A message appears even when nothing could be added; only a cancelled dialog stays silent.
  EXPECT_TRUE(told[1].startsWith("Đã thêm 0 phông")) << told[1].toStdString();
  EXPECT_EQ(spy.count(), 0);
}
