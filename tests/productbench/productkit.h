#pragma once
// Fixtures of the product tab tests: a private resource folder (ORVAN_RES),
// drawn pictures, scene folders and a dialog seam that records every call.
#include "productbench/productbench.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace productkit {

// Points ORVAN_RES at a fresh folder for its lifetime.
class ScopedRes {
 public:
  ScopedRes();
  ~ScopedRes();
  QString path() const { return dir_.path(); }
  QString file(const QString& rel) const { return dir_.filePath(rel); }

 private:
  QTemporaryDir dir_;
  std::optional<QByteArray> old_;
};

// A w x h JPEG of one colour, its left half `left` when given.
QString draw_photo(const QString& path, int w, int h, QColor colour, std::optional<QColor> left = std::nullopt);

// Writes RES/mockup/<id>/profile.json with `sizes` (size key -> kho_cm) all
// sharing one photograph "room.jpg", and the photograph itself.
void write_scene(const ScopedRes& res, const QString& id, const std::vector<std::pair<QString, QString>>& sizes);

// Every dialog answered from these members; every message recorded.
struct Fake {
  QStringList files;           // open_files answer
  QString file;                // open_file answer
  bool answer = true;          // question answer
  bool open_ok = true;         // open_local answer
  QStringList opened;          // open_local calls
  QString folder;              // pick_folder answer
  QStringList saves;           // save_as answers, front first ("" = cancel)
  std::optional<QColor> colour;
  struct Box {
    QString kind, title, text;
  };
  std::vector<Box> boxes;
  struct SaveCall {
    QString caption, suggested, filter, suffix;
    bool confirm;
  };
  std::vector<SaveCall> save_calls;
  int file_dialogs = 0;

  productbench::Prompts prompts();
};

}  // namespace productkit
