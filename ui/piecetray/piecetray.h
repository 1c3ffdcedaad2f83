#pragma once
// The blocks panel of the design tab: the couple's names, the wedding date
// and the studio's name line mirrored from the open project, with lists of
// couple-name, wedding-date and studio-signature blocks rendered in the
// panel's ink and accent colours; a click places a block on the open spread.
// GUI thread only.
#include "project/project.h"

#include <QColor>
#include <QDate>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTimer;

namespace piecetray {

struct Preset {
  QString name, ink, acc;
};

// What filling the names across the album changed: the couple texts
// (apply_to_project's count), the template date texts and studio texts.
struct Filled {
  int couple = 0, dates = 0, studio = 0;
};

// The keys the panel draws its blocks with now: the couple key, the wedding
// date of the date blocks ("yyyy-MM-dd") and the studio line.
struct BlockKeys {
  QString couple, date, studio;
};

// The project's wedding date, when it reads as a date ("yyyy-MM-dd", also
// with a time after it).
std::optional<QDate> wedding_of(const project::Project& p);

// The placed blocks, shown and recording the key they were drawn with, whose
// key is not the one a block of their kind gets now: the number (from 1) of
// the spread of each, in album order. Date blocks are judged only while the
// project has a wedding date; blocks without a recorded key never are.
std::vector<int> old_blocks(const project::Project& p, const BlockKeys& now);
// "N khối tên/ngày trên tờ 1, 3 còn giữ tên/ngày cũ: bấm khối mới để thay.";
// empty for no block.
QString old_blocks_text(const std::vector<int>& spreads);
// Spread numbers as a message lists them: distinct, ascending, at most the
// first 12, joined with ", ".
QString spread_numbers(const std::vector<int>& spreads);
// The six colour presets, in button order.
const std::vector<Preset>& PRESETS();

// A swatch button showing `col`; a click lets the user pick another colour
// and then calls `cb`.
class ColorBtn : public QPushButton {
  Q_OBJECT
 public:
  ColorBtn(const QString& col, std::function<void()> cb);

  QString col;
  std::function<void()> cb;
  // The colour dialog: the chosen colour, invalid when cancelled. Replaceable
  // (tests); the default is the standard dialog titled "Chọn màu".
  std::function<QColor(const QColor& start, QWidget* parent)> choose;

  // Shows col; does not call cb.
  void set(const QString& col);
  void _pick();
};

class BlocksPanel : public QWidget {
  Q_OBJECT
 public:
  using GetProject = std::function<project::Project&()>;
  using GetStudio = std::function<std::optional<QString>()>;
  using Insert = std::function<void(const QString& path, double width)>;

  BlocksPanel(GetProject get_project, GetStudio get_studio, Insert insert, std::function<void()> mark_changed,
              std::function<Filled()> apply_names = {}, std::function<void(bool)> toggle_logo = {},
              QWidget* parent = nullptr);

  GetProject get_project;
  GetStudio get_studio;
  Insert insert;
  std::function<void()> mark_changed;
  std::function<void(bool)> toggle_logo;
  // Fills the names across the album; what it changed, by kind.
  std::function<Filled()> apply_names;

  QLineEdit* bride = nullptr;
  QLineEdit* groom = nullptr;
  QListWidget* couple_list = nullptr;
  ColorBtn* ink = nullptr;
  ColorBtn* acc = nullptr;
  QDateEdit* day = nullptr;
  QListWidget* time_list = nullptr;
  QCheckBox* logo_on = nullptr;
  QLineEdit* name = nullptr;
  QLineEdit* sub = nullptr;
  QListWidget* sign_list = nullptr;
  QTimer* _timer = nullptr;
  bool _shown = false;

  // The panel's information box (title "Orvan Album", modal, the panel as
  // parent). Replaceable (tests).
  std::function<void(QWidget* parent, const QString& text)> inform;

  // Asks for one redraw of the block lists, 200 ms after the last request.
  void refresh_later();

  // Names, date and logo.
  void sync();
  QDate wedding() const;
  // The keys a block clicked now is drawn with.
  BlockKeys keys() const;
  void _date_changed(const QDate& qd);
  void _names_changed();
  void _apply_all();
  void _logo_toggled(bool on);

  // Block lists.
  QListWidget* _mk_list();
  void refresh();
  void _fill(QListWidget* lw, const QString& kind, const QStringList& styles, const QString& key,
             const QString& ink, const QString& acc, const QString& sub);
  void _clicked(QListWidgetItem* it);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // Slot boundary: a failure is shown in a box titled "Orvan Album".
  void guard(const std::function<void()>& fn);
};

}  // namespace piecetray
