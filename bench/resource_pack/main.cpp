// Draws the built-in resource pack: resource_pack RES_DIR [SHEET_PREFIX].
// Scenes go to RES_DIR/mockup, text art to RES_DIR/text_png, demo photos to
// RES_DIR/demo_photos; with SHEET_PREFIX, contact sheets are written to
// SHEET_PREFIX-scenes.png and SHEET_PREFIX-text.png from the installed pack.
#include "photos.h"
#include "scenes.h"
#include "sheets.h"
#include "textart.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: resource_pack RES_DIR [SHEET_PREFIX] [--sheets-only]\n");
    return 2;
  }
  const QString res = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const bool sheets_only = argc > 3 && QString::fromLocal8Bit(argv[3]) == "--sheets-only";
  qputenv("ORVAN_RES", res.toLocal8Bit());
  try {
    if (!sheets_only) {
      std::printf("demo photos\n");
      pack::write_demo_photos(res + "/demo_photos");
      std::printf("text art\n");
      pack::write_text_art(res + "/text_png");
      std::printf("scenes\n");
      const int n = pack::write_scenes(res + "/mockup");
      std::printf("%d scene sizes\n", n);
    }
    if (argc > 2) {
      const QString prefix = QString::fromLocal8Bit(argv[2]);
      pack::text_sheet(prefix + "-text.png");
      pack::scene_sheet(prefix + "-scenes.png");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "resource_pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
