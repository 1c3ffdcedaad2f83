#pragma once
// The wedding date field: a QDateEdit that takes typed digits the way date
// fields usually do. With the whole text selected (Ctrl+A, a triple click)
// or a click into a section, the digits replace that section instead of
// being refused, so "14/02/2027" typed over the old date gives that date; a
// separator typed right after a section filled up (and the cursor moved on)
// is taken as already typed.
#include <QDateEdit>

namespace piecetray {

class DateField : public QDateEdit {
  Q_OBJECT
 public:
  explicit DateField(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  // Selects the section under the cursor when nothing is selected.
  void select_clicked_section();

  // The last digit filled its section and the next one became current.
  bool advanced_ = false;
};

}  // namespace piecetray
