// Font picker timings over the system's fonts: the catalogue reading, the
// picker's construction and its drop-down opened (the visible rows drawn).
//   font_picker [--shot FILE] [--hold]
// Run it twice with the same ORVAN_USER_DIR: the first run starts without
// the font index and the stored samples (first open), the second with them;
// within a run the drop-down is opened twice (the second time from memory).
// --shot shows the picker in a side panel, opens the drop-down, types a
// search and writes a grab of each step as FILE-1.png, FILE-2.png…
// --hold keeps the window open for an outside screenshot.
#include "shell/theme.h"
#include "support/paths.h"
#include "typechooser/typechooser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

double ms(QElapsedTimer& t) {
  const double v = t.nsecsElapsed() / 1e6;
  t.restart();
  return v;
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

QPixmap grab_all(QWidget* w) {
  // The window and its open drop-down, as the screen shows them.
  return QApplication::primaryScreen()->grabWindow(0, w->x(), w->y(), w->width() + 160, w->height() + 420);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app::apply_theme(app, "dark");
  QString shot;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    const QString a = argv[i];
    if (a == "--shot" && i + 1 < argc) shot = argv[++i];
    if (a == "--hold") hold = true;
  }

  QElapsedTimer t;
  t.start();
  const auto cat = paths::font_catalog();
  std::printf("catalogue: %zu fonts, %lld groups, read in %.1f ms\n", cat.size(),
              static_cast<long long>(paths::font_groups().size()), ms(t));
  paths::font_catalog();
  std::printf("catalogue again (unchanged folders): %.2f ms\n", ms(t));

  QWidget window;
  window.setWindowTitle("Orvan Album");
  auto* outer = new QVBoxLayout(&window);
  auto* box = new QGroupBox("Chữ", &window);
  auto* form = new QFormLayout(box);
  auto* text = new QPlainTextEdit("Trăm năm hạnh phúc", box);
  text->setFixedHeight(60);
  form->addRow("Nội dung", text);
  t.restart();
  auto* picker = new typechooser::FontPicker;
  std::printf("picker built: %.1f ms (%s)\n", ms(t), qPrintable(picker->count->text()));
  form->addRow("Phông", picker);
  auto* size = new QSpinBox(box);
  size->setRange(5, 400);
  size->setValue(40);
  form->addRow("Cỡ", size);
  outer->addWidget(box);
  outer->addStretch(1);
  QObject::connect(text, &QPlainTextEdit::textChanged, picker, [=] { picker->set_sample(text->toPlainText()); });
  window.resize(340, 330);
  window.move(40, 40);
  window.show();
  settle();
  picker->set_sample(text->toPlainText());

  t.restart();
  picker->combo->showPopup();
  settle();
  const double first = ms(t);
  picker->combo->hidePopup();
  settle();
  t.restart();
  picker->combo->showPopup();
  settle();
  const double again = ms(t);
  std::printf("drop-down opened: %.1f ms, opened again: %.1f ms\n", first, again);
  t.restart();
  picker->combo->view()->scrollToBottom();
  settle();
  std::printf("scrolled to the last rows: %.1f ms\n", ms(t));
  picker->combo->view()->scrollToTop();
  settle();

  if (!shot.isEmpty()) {
    int n = 0;
    auto save = [&] { grab_all(&window).save(QString("%1-%2.png").arg(shot).arg(++n)); };
    save();
    picker->combo->hidePopup();
    picker->combo->setCurrentIndex(std::min(3, picker->combo->count() - 1));
    settle();
    save();
    picker->combo->lineEdit()->setFocus();
    picker->combo->lineEdit()->clear();
    picker->combo->lineEdit()->setText("serif");
    picker->combo->completer()->setCompletionPrefix("serif");
    picker->combo->completer()->complete();
    settle();
    save();
    picker->combo->completer()->popup()->hide();
    picker->vn->setChecked(false);
    picker->group->setCurrentIndex(std::min(2, picker->group->count() - 1));
    picker->group->showPopup();
    settle();
    save();
    picker->group->hidePopup();
  }
  if (hold) {
    QTimer::singleShot(8000, &app, &QApplication::quit);
    return app.exec();
  }
  return 0;
}
