// The demo photos of the built-in pack through a first scan of the culling
// tab with its default settings and no models: most of them are kept, and
// the one flagged carries the fault drawn into it on purpose.
#include "tabkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

TEST(CullTabDemoPhotos, AFirstScanWithDefaultSettingsKeepsMostOfThem) {
  setenv("ORVAN_RES", PACK_DIR, 1);  // the pack ships no models
  const QDir dir(QString(PACK_DIR) + "/demo_photos");
  QStringList photos;
  for (const QString& f : dir.entryList({"*.jpg"}, QDir::Files, QDir::Name)) photos << dir.filePath(f);
  ASSERT_EQ(photos.size(), 7);
  // The faults planted on purpose (see the pack's notes).
  const std::map<QString, QStringList> planted = {{"06_anh_den_thanh_pho.jpg", {"blur"}}};

  auto log = std::make_shared<tabkit::PromptLog>();
  sievebench::CullTab tab(sievebench::Engine(), tabkit::prompts(log));
  tab.run(photos);
  ASSERT_NE(tab.worker, nullptr);
  ASSERT_TRUE(tab.worker->wait(300000));
  QCoreApplication::processEvents();
  ASSERT_EQ(tab.results.size(), 7u);
  int kept = 0;
  for (const culling::Result& r : tab.results) {
    const QString name = QFileInfo(r.path).fileName();
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(r.error.isEmpty());
    const auto fault = planted.find(name);
    if (fault == planted.end()) {
      EXPECT_TRUE(tab.keep(r)) << r.issues.join(",").toStdString() << " sharp " << r.sharp;
    } else {
      EXPECT_EQ(r.issues, fault->second);
    }
    kept += tab.keep(r);
  }
  EXPECT_GE(kept, 5);
  unsetenv("ORVAN_RES");
}
