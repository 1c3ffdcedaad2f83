// The demo photos of the built-in pack through a first scan of the culling
// tab with its default settings and no models: most of them are kept, and
// those flagged carry the fault drawn into them on purpose.
#include "tabkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>

TEST(CullTabDemoPhotos, AFirstScanWithDefaultSettingsKeepsMostOfThem) {
  setenv("ORVAN_RES", PACK_DIR, 1);
  const QDir dir(QString(PACK_DIR) + "/demo_photos");
  QStringList photos;
  for (const QString& f : dir.entryList({"*.jpg"}, QDir::Files, QDir::Name)) photos << dir.filePath(f);
  ASSERT_EQ(photos.size(), 7);

  auto log = std::make_shared<tabkit::PromptLog>();
  sievebench::CullTab tab(sievebench::Engine(), tabkit::prompts(log));
  tab.run(photos);
  ASSERT_NE(tab.worker, nullptr);
  ASSERT_TRUE(tab.worker->wait(300000));
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.results.size(), 7u);
  int kept = 0;
  QStringList flagged;
  for (const culling::Result& r : tab.results) {
    if (tab.keep(r)) ++kept;
    else flagged << QFileInfo(r.path).fileName() + ": " + r.issues.join(",");
    std::printf("%s issues=%s sharp=%.1f shake=%.2f exp=%.2f tilt=%.2f group=%d best=%d err=%s\n", qPrintable(QFileInfo(r.path).fileName()), qPrintable(r.issues.join(",")), r.sharp, r.shake, r.exposure, r.tilt_deg, r.group, int(r.best_in_group), qPrintable(r.error));
  }
  EXPECT_GE(kept, 5) << flagged.join("; ").toStdString();
  unsetenv("ORVAN_RES");
}
