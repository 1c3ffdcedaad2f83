/*
 * Edits the service packages of a schedule store as a flat table with one row for each package
 * item. The constructor unfolds the stored packages into rows, the buttons add and remove rows,
 * and _save folds the rows back into packages by name. The store is touched only in _save, once
 * each row has been checked, so cancelling or a bad price leaves it as it was.
 */
#include "agendum/agendum.h"

#include "common/fit.h"
#include "common/guard.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace agendum {

namespace {

const QString TITLE = QStringLiteral("Gói dịch vụ");
constexpr qint64 PRICE_MAX = 2000000000;

// A cell can have no item behind it, for which item() returns null; such a cell reads as empty
// text.
QString cell_text(const QTableWidget* t, int r, int c) {
  const QTableWidgetItem* it = t->item(r, c);
  return it ? it->text() : QString();
}

}  // namespace

PackagesDialog::PackagesDialog(schedule::Store& store_, QWidget* parent, Prompts prompts_)
    : QDialog(parent), store(store_), prompts(std::move(prompts_)) {
  setWindowTitle(TITLE);
  ui::common::fit_window(this, QSize(640, 480));
  auto* v = new QVBoxLayout(this);
  t = new QTableWidget(0, 3, this);
  t->setHorizontalHeaderLabels({QStringLiteral("Gói dịch vụ"), QStringLiteral("Chi tiết gói"), QStringLiteral("Giá (đ)")});
  t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  v->addWidget(t);

  auto* row = new QHBoxLayout;
  auto* add = new QPushButton(QStringLiteral("+ Thêm dòng"), this);
  auto* del = new QPushButton(QStringLiteral("Xoá dòng chọn"), this);
  connect(add, &QPushButton::clicked, this, &PackagesDialog::add_row);
  connect(del, &QPushButton::clicked, this, &PackagesDialog::remove_selected);
  row->addWidget(add);
  row->addWidget(del);
  row->addStretch(1);
  v->addLayout(row);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Save)->setText(QStringLiteral("Lưu"));
  box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Huỷ"));
  connect(box, &QDialogButtonBox::accepted, this, &PackagesDialog::_save);
  connect(box, &QDialogButtonBox::rejected, this, &PackagesDialog::reject);
  v->addWidget(box);

  // A package with two items becomes two rows that repeat its name. One with no items still gets a
  // row with an empty detail, which _save turns back into a package without items.
  for (const schedule::Package& g : schedule::read_packages(store.packages)) {
    if (g.items.empty()) {
      _row(g.name, QString(), 0);
      continue;
    }
    for (const schedule::PackageItem& it : g.items) _row(g.name, it.name, it.price);
  }
}

void PackagesDialog::_row(const QString& a, const QString& b, qint64 c) {
  const int r = t->rowCount();
  t->insertRow(r);
  t->setItem(r, 0, new QTableWidgetItem(a));
  t->setItem(r, 1, new QTableWidgetItem(b));
  t->setItem(r, 2, new QTableWidgetItem(QString::number(c)));
}

void PackagesDialog::add_row() { _row(QString(), QString(), 0); }

void PackagesDialog::remove_selected() {
  std::set<int> rows;
  for (const QTableWidgetItem* it : t->selectedItems()) rows.insert(it->row());
  for (const QModelIndex& ix : t->selectionModel()->selectedIndexes()) rows.insert(ix.row());
  // Bottom row first: with rows 1 and 3 selected, removing 1 first would shift 3 to 2 and the
  // wrong row would go. The set also drops the repeats from several cells in one row.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) t->removeRow(*it);
}

void PackagesDialog::_save() {
  std::vector<schedule::Package> groups;
  for (int r = 0; r < t->rowCount(); ++r) {
    const QString name = cell_text(t, r, 0).trimmed();
    const QString detail = cell_text(t, r, 1).trimmed();
    if (name.isEmpty()) continue;
    // Rows with the same trimmed name join one package even when they are not adjacent; packages
    // keep the order of their first row.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const schedule::Package& p) { return p.name == name; });
    if (g == groups.end()) {
      groups.push_back(schedule::Package{name, {}});
      // push_back may move the vector's storage, so the iterator is taken again.
      g = groups.end() - 1;
    }
    // The package is kept by its name alone, and the price cell of such a row is not read.
    if (detail.isEmpty()) continue;
    const QString typed = cell_text(t, r, 2);
    const std::optional<qint64> price = schedule::parse_price(typed);
    if (!price || *price > PRICE_MAX) {
      // Puts the user on the refused price. The message counts rows from 1, so r = 0 is reported
      // as row 1.
      t->setCurrentCell(r, 2);
      t->setFocus();
      prompts.warning(this, TITLE,
                      !price ? QStringLiteral("Giá ở dòng %1 không đọc được: “%2”.\nGhi giá bằng số đồng, ví dụ "
                                              "3.500.000 hoặc 3500000.")
                                   .arg(r + 1)
                                   .arg(typed.trimmed())
                             : QStringLiteral("Giá ở dòng %1 vượt quá %2.").arg(r + 1).arg(schedule::money(PRICE_MAX)));
      return;
    }
    g->items.push_back(schedule::PackageItem{detail, *price});
  }
  const schedule::Json before = store.packages;
  store.packages = schedule::packages_json(groups);
  try {
    store.save();
  } catch (...) {
    const QString err = ui::common::current_error_text();
    // Puts the old packages back in memory; the dialog stays open with the typed rows, so saving
    // can be tried again.
    store.packages = before;
    prompts.warning(this, TITLE, QStringLiteral("Không lưu được gói dịch vụ:\n") + err);
    return;
  }
  accept();
}

}  // namespace agendum
