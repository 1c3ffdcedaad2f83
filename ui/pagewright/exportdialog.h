#pragma once
// The options of one album export: format, resolution, JPEG quality, the
// spreads, page split, output folder and the Drive upload afterwards. A new
// dialog for every export; it remembers nothing, reads no setting and
// creates no folder.
#include "common/prompts.h"
#include "project/project.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace pagewright {

class ExportDialog : public QDialog {
  Q_OBJECT
 public:
  ExportDialog(project::Project& prj, int current, QWidget* parent = nullptr);

  project::Project& prj;
  QComboBox* fmt = nullptr;      // "JPG", "PNG", "TIFF", "PDF"
  QSpinBox* dpi = nullptr;       // 72..600, the project's dpi
  QSpinBox* quality = nullptr;   // 60..100, 95
  QComboBox* scope = nullptr;    // 0 all spreads, 1 the current one
  QCheckBox* split = nullptr;
  QString out;                   // output folder, native separators
  QPushButton* folder = nullptr; // shows `out`
  QCheckBox* gdrive = nullptr;   // ticked when a Google account is connected
  // "Lưu thẳng vào Google Drive trên máy", only when that folder exists.
  QPushButton* local_drive = nullptr;
  QString size_hint_text;

  // The folder chooser (tests replace it).
  ui::common::Prompts prompts;

  void _pick();
  void _set_out(const QString& d);

  // Where the export goes when nothing else is chosen: "xuat" beside a saved
  // project, else ~/Pictures/OrvanAlbum.
  static QString default_folder(const project::Project& prj);
};

namespace exporting {

// The album's name as one folder name: no separators, "..", control or
// reserved characters, no trailing dot or space, at most 80 characters;
// "Album" when nothing is left.
QString folder_component(const QString& name);
// base/<component>, native form; base/"Album" should the result not lie
// inside base.
QString folder_under(const QString& base, const QString& name);

}  // namespace exporting

}  // namespace pagewright
