// The dialog seam: the real boxes show plain text and report the choice.
#include "common/prompts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Markup, an ampersand and accented letters in one string, passed to the boxes to check that they
// show it as typed.
const QString RICH = QStringLiteral("<b>Ảnh</b> & <i>thư mục</i>");

// Runs `answer` on the modal dialog that opens next.
void when_shown(std::function<void(QWidget*)> answer) {
  // The function holds a shared pointer to itself, so it can queue itself again after this call
  // has returned.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer, poll] {
    if (QWidget* w = QApplication::activeModalWidget()) answer(w);
    else QTimer::singleShot(10, *poll);
  };
  // Call this before opening the dialog: opening it blocks the test, and the dialog's own event
  // loop then fires this timer. While no modal widget is up, it looks again every 10 ms.
  QTimer::singleShot(0, *poll);
}

// Compares without the mnemonic mark, so "Đóng" also finds a button labelled "&Đóng". Gives the
// first match, or null.
QPushButton* button(QWidget* box, const QString& text) {
  for (QPushButton* b : box->findChildren<QPushButton*>())
    if (b->text().remove('&') == text) return b;
  return nullptr;
}

}  // namespace

TEST(Prompts, EveryMemberHasARealDefault) {
  const ui::common::Prompts p;
  // Only checks that each member is set; calling one would open a dialog.
  EXPECT_TRUE(p.information && p.warning && p.question && p.offer && p.pick_folder && p.open_file && p.open_files &&
              p.save_file && p.input_text && p.pick_color && p.open_folder && p.open_url && p.run);
}

TEST(Prompts, MessageBoxesArePlainTextAndReportTheChoice) {
  const ui::common::Prompts p;
  struct {
    bool yes;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so the check below fails if the answer never
    // read the box.
    Qt::TextFormat format = Qt::RichText;
    when_shown([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      format = box->textFormat();
      EXPECT_EQ(box->text(), RICH);
      box->button(c.yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // Returns only once the box is closed, so the answer's references to locals are still valid
    // when it runs.
    EXPECT_EQ(p.question(nullptr, "Câu hỏi", RICH), c.yes);
    EXPECT_EQ(format, Qt::PlainText);
  }

  for (const bool act : {true, false}) {
    when_shown([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->icon(), QMessageBox::Warning);
      button(box, act ? "Mở thư mục" : "Đóng")->click();
    });
    // The last argument is true in both rounds, and the answer expects the warning icon each time.
    EXPECT_EQ(p.offer(nullptr, "Chép ảnh", RICH, "Mở thư mục", "Đóng", true), act);
  }

  Qt::TextFormat format = Qt::RichText;
  when_shown([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    format = box->textFormat();
    box->accept();
  });
  p.information(nullptr, "Thông báo", RICH);
  EXPECT_EQ(format, Qt::PlainText);

  // The variant closing with a named button.
  QStringList buttons;
  when_shown([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    // One click must end the call; the list compared below shows that this was the only button.
    box->buttons().front()->click();
  });
  ui::common::information_with(nullptr, "Thông báo", RICH, "Đóng");
  EXPECT_EQ(buttons, QStringList{"Đóng"});
}

TEST(Prompts, InputGivesTheTextOrNothing) {
  const ui::common::Prompts p;
  for (const bool accept : {true, false}) {
    when_shown([&](QWidget* w) {
      auto* dlg = qobject_cast<QInputDialog*>(w);
      ASSERT_NE(dlg, nullptr);
      for (QLabel* l : dlg->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
      // Typed before the dialog is rejected too, so that round shows that neither the new text nor
      // the initial "cũ" is returned.
      dlg->findChild<QLineEdit*>()->setText("Album cưới");
      accept ? dlg->accept() : dlg->reject();
    });
    const std::optional<QString> got = p.input_text(nullptr, "Tên", RICH, "cũ");
    if (accept) {
      EXPECT_EQ(got, QStringLiteral("Album cưới"));
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
}
