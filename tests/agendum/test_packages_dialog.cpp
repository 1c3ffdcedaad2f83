// The packages dialog: regrouping rows, removing rows, refused prices, a failed save.
#include "calkit.h"

#include <QItemSelectionModel>
#include <QTableWidget>

#include <gtest/gtest.h>

using agendum::PackagesDialog;

namespace {

struct PackBench : calkit::StoreBench {
  std::unique_ptr<PackagesDialog> open() {
    return std::make_unique<PackagesDialog>(store, nullptr, calkit::prompts(log));
  }
};

// Replaces all rows. add_row has to create the three cells, because item returns null for a cell
// that was never set.
void fill(PackagesDialog& d, const std::vector<std::array<QString, 3>>& rows) {
  d.t->setRowCount(0);
  for (const auto& r : rows) {
    d.add_row();
    const int i = d.t->rowCount() - 1;
    for (int c = 0; c < 3; ++c) d.t->item(i, c)->setText(r[static_cast<size_t>(c)]);
  }
}

// Comparing the text also checks the order of packages and items, not just their content.
QString dump(const schedule::Json& packages) { return QString::fromStdString(packages.dump()); }

}  // namespace

// Saving without a change must give back the same packages, so flattening into rows and regrouping
// loses nothing.
TEST(PackagesDialog, ShowsTheStoreAsRows) {
  PackBench t;
  auto d = t.open();
  EXPECT_EQ(d->windowTitle(), "Gói dịch vụ");
  ASSERT_EQ(d->t->rowCount(), 10);
  EXPECT_EQ(calkit::cell(d->t, 0, 0), "Chụp ảnh cưới");
  EXPECT_EQ(calkit::cell(d->t, 0, 1), "Phóng sự cưới 1 buổi");
  EXPECT_EQ(calkit::cell(d->t, 0, 2), "3500000");
  d->_save();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(dump(t.store.packages), dump(schedule::DEFAULT_PACKAGES()));
}

// Packages keep the order in which they first appear, and later rows with the same trimmed name
// join the first one. Repeated items stay separate. A row without a package is dropped; one
// without an item keeps an empty package and its price is not read. Dots, spaces and "đ" are
// accepted in a price, and an empty price is 0.
TEST(PackagesDialog, RegroupsRowsInOrder) {
  PackBench t;
  auto d = t.open();
  fill(*d, {{"Makeup", "Cô dâu", "3.500.000 đ"},
            {"Ăn hỏi", "Chụp", ""},
            {"  Makeup ", "Làm tóc", "200000"},
            {"", "Không gói", "100"},
            {"Chỉ gói", "", "nonsense is ignored"},
            {"Makeup", "Cô dâu", "1 000"}});
  d->_save();
  ASSERT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(dump(t.store.packages),
            "[{\"name\":\"Makeup\",\"items\":[{\"name\":\"Cô dâu\",\"price\":3500000},{\"name\":\"Làm "
            "tóc\",\"price\":200000},{\"name\":\"Cô dâu\",\"price\":1000}]},{\"name\":\"Ăn "
            "hỏi\",\"items\":[{\"name\":\"Chụp\",\"price\":0}]},{\"name\":\"Chỉ gói\",\"items\":[]}]");
  EXPECT_EQ(dump(schedule::Store(t.store.path).packages), dump(t.store.packages));
  auto again = t.open();
  // Three Makeup items, one for Ăn hỏi, and one row for the empty package, which must stay visible
  // to survive the next save.
  ASSERT_EQ(again->t->rowCount(), 5);
  EXPECT_EQ(calkit::cell(again->t, 4, 0), "Chỉ gói");
  EXPECT_EQ(calkit::cell(again->t, 4, 2), "0");
}

// One selected cell is enough to remove its row, and no selection removes nothing. Rows 1 and 4
// must both be meant as they were before removal: taking out row 1 first and then the new row 4
// would delete f instead of e.
TEST(PackagesDialog, RemovesSelectedRows) {
  PackBench t;
  auto d = t.open();
  fill(*d, {{"a", "1", "1"}, {"b", "2", "2"}, {"c", "3", "3"}, {"d", "4", "4"}, {"e", "5", "5"}, {"f", "6", "6"}});
  d->remove_selected();
  EXPECT_EQ(d->t->rowCount(), 6);
  d->t->selectionModel()->select(d->t->model()->index(1, 1), QItemSelectionModel::Select);
  d->t->selectionModel()->select(d->t->model()->index(4, 2), QItemSelectionModel::Select);
  d->remove_selected();
  QStringList left;
  for (int r = 0; r < d->t->rowCount(); ++r) left << calkit::cell(d->t, r, 0);
  EXPECT_EQ(left, (QStringList{"a", "c", "d", "f"}));
}

// A refusal changes nothing, even though the first row is valid. Messages count rows from 1, so
// index 1 is "dòng 2", and the cursor goes to the price cell to correct. The limit itself is
// 2,000,000,000, and the third case is one above it.
TEST(PackagesDialog, RefusedPriceOrFailedSaveKeepsTheOldList) {
  struct Case {
    QString price;
    QString message;
  };
  const Case cases[] = {
      {"1,5 triệu", "Gói dịch vụ|Giá ở dòng 2 không đọc được: “1,5 triệu”."},
      {"-200", "Gói dịch vụ|Giá ở dòng 2 không đọc được: “-200”."},
      {"2000000001", "Gói dịch vụ|Giá ở dòng 2 vượt quá 2.000.000.000đ."},
  };
  for (const Case& c : cases) {
    PackBench t;
    const QString before = dump(t.store.packages);
    auto d = t.open();
    fill(*d, {{"Makeup", "Cô dâu", "100"}, {"Makeup", "Tóc", c.price}});
    d->_save();
    EXPECT_NE(d->result(), QDialog::Accepted);
    ASSERT_EQ(t.log->warnings.size(), 1);
    EXPECT_TRUE(t.log->warnings[0].startsWith(c.message)) << t.log->warnings[0].toStdString();
    EXPECT_EQ(d->t->currentRow(), 1);
    EXPECT_EQ(d->t->currentColumn(), 2);
    EXPECT_EQ(dump(t.store.packages), before);
  }
  PackBench t;
  const QString before = dump(t.store.packages);
  // Here the rows are valid and only writing fails. The list in memory must still go back to the
  // old one, so that it matches the file.
  t.break_saving();
  auto d = t.open();
  fill(*d, {{"Makeup", "Cô dâu", "100"}});
  d->_save();
  EXPECT_NE(d->result(), QDialog::Accepted);
  ASSERT_EQ(t.log->warnings.size(), 1);
  EXPECT_TRUE(t.log->warnings[0].startsWith("Gói dịch vụ|Không lưu được gói dịch vụ:\n"));
  EXPECT_EQ(dump(t.store.packages), before);
}
