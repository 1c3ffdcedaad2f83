// Resources installed from the tools entry into the download folder are found
// and listed beside the shipped ones; the first-run rule stays as it was.
#include "assetfetch/assetfetch.h"
#include "libfixture.h"
#include "photokit/models.h"
#include "support/paths.h"

#include <QBuffer>
#include <QFile>

#include <zip.h>

namespace {

QByteArray png_bytes() {
  QImage img(40, 20, QImage::Format_ARGB32);
  img.fill(Qt::darkGreen);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  // With a buffer there is no file name to take the format from, so it is named here.
  img.save(&buf, "PNG");
  return out;
}

// A .zip of (name, bytes) members.
void write_zip(const QString& path, const std::vector<std::pair<std::string, QByteArray>>& members) {
  int err = 0;
  // ZIP_TRUNCATE drops an archive already at that path, so old members cannot mix with the new
  // ones.
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : members) {
    // libzip reads the data when the archive is closed, not when the member is added, so each
    // member needs a buffer that lives until then. The last argument of 1 hands it to libzip,
    // which releases it with free(); hence malloc and not new.
    void* copy = malloc(size_t(data.size()));
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1), ZIP_FL_ENC_UTF_8);
  }
  // The archive is written here. If it fails, this helper returns early, but the calling test goes
  // on.
  ASSERT_EQ(zip_close(z), 0);
}

class InstalledResources : public Library {};

}  // namespace

// Installs a model and then a pack, and follows them through path lookup, the scene list and the
// library entries. The shipped tree and the download folder are both filled, so the checks show
// how the two are merged.
TEST_F(InstalledResources, ModelsAndPacksFromTheToolsEntryAreFoundAndListed) {
  QDir().mkpath(res_.file("models"));  // the shipped tree keeps its (empty) models folder
  png(res_.file("text_png/chu_Cu.png"));
  scene_folder();  // shipped canh_01
  fixtures::TempDir src;
  const QString model = src.file("face_detection_yunet_2023mar.onnx");
  photokit::make_toy_yunet(model);  // loaded before it is installed
  const QString frame = R"({"kho": {"60x90": {"long_khung": [[0,0],[1,0],[1,1],[0,1]], "kho_cm": [60, 90]}}})";
  // The members sit under a top folder "Goi", which the installer has to look through. canh_09 is
  // new, while canh_01 exists in the shipped tree too and tests what happens when both have the
  // same scene.
  write_zip(src.file("goi.zip"), {{"Goi/mockup/canh_09/profile.json", frame.toUtf8()},
                                  {"Goi/mockup/canh_09/60x90.jpg", png_bytes()},
                                  {"Goi/mockup/canh_01/profile.json", frame.toUtf8()},
                                  {"Goi/mockup/canh_01/60x90.jpg", png_bytes()},
                                  {"Goi/text_png/chu_Moi.png", png_bytes()}});

  assetfetch::FetchServices fs;
  // Each call of the installer takes one answer, so the order here is the order of the two calls
  // below.
  QList<int> picks{2, 1};  // model files, then the .zip
  QStringList said;
  fs.prompts.choose_button = [&picks](QWidget*, const QString&, const QString&, const QStringList&) {
    return picks.isEmpty() ? -1 : picks.takeFirst();
  };
  fs.prompts.open_files = [&model](QWidget*, const QString&, const QString&, const QString&) {
    return QStringList{model};
  };
  fs.prompts.open_file = [&src](QWidget*, const QString&, const QString&, const QString&) {
    return src.file("goi.zip");
  };
  fs.prompts.information = [&said](QWidget*, const QString&, const QString& text) { said << text; };
  fs.prompts.critical = [&said](QWidget*, const QString&, const QString& text) { said << "critical: " + text; };
  // An assertion, since the later checks are pointless without the installed files.
  ASSERT_TRUE(assetfetch::install_resources_ui(nullptr, fs));
  ASSERT_TRUE(assetfetch::install_resources_ui(nullptr, fs));
  ASSERT_EQ(said.size(), 2);
  EXPECT_TRUE(said[0].startsWith(QString::fromUtf8("Đã cài 1 tệp mô hình vào"))) << said[0].toStdString();
  // canh_01 counts as installed although the shipped scene of that name exists: two scenes and one
  // lettering picture.
  EXPECT_TRUE(said[1].startsWith(QString::fromUtf8("Đã cài 2 mục cảnh mockup và 1 ảnh chữ vào"))) << said[1].toStdString();

  const QString dl = paths::RES_DL();
  // The shipped models folder exists but is empty, so the lookup must go on to the download folder
  // instead of stopping at the first one.
  EXPECT_EQ(paths::model_file("face_detection_yunet_2023mar.onnx"), dl + "/models/face_detection_yunet_2023mar.onnx");
  std::vector<std::string> found;
  for (const mockup::Scene& s : mockup::list_scenes()) found.push_back((s.id + "|" + s.image).toStdString());
  // For canh_01 the shipped folder wins: both sizes come from there, and the installed picture of
  // the same size is not listed a second time. canh_09 exists only in the download folder and is
  // taken from it.
  EXPECT_EQ(found, (std::vector<std::string>{"canh_01|" + res_.file("mockup/canh_01/60x90.jpg").toStdString(),
                                             "canh_01|" + res_.file("mockup/canh_01/90x60.jpg").toStdString(),
                                             "canh_09|" + (dl + "/mockup/canh_09/60x90.jpg").toStdString()}));

  // The fixture returns a list that was read before the install, so the service is replaced by a
  // fresh scan before make() hands the services over.
  services.list_scenes = [] { return mockup::list_scenes(); };
  auto tab = make();
  tab->_collect();
  QStringList ids;
  for (const LibEntry& e : tab->entries)
    if (e.kind == "chu" || e.kind == "mk") ids << e.id + "|" + e.path + e.thumb;
  // Path and thumbnail are joined without a separator. The lettering entries carry the same file
  // in both, so it appears twice; for the scene entries a single path is left, so one of the two
  // is empty.
  EXPECT_EQ(ids, (QStringList{"chu:chu_Cu|" + res_.file("text_png/chu_Cu.png") + res_.file("text_png/chu_Cu.png"),
                              "chu:chu_Moi|" + dl + "/text_png/chu_Moi.png" + dl + "/text_png/chu_Moi.png",
                              "mk:canh_01:60x90|" + res_.file("mockup/canh_01/60x90.jpg"),
                              "mk:canh_01:90x60|" + res_.file("mockup/canh_01/90x60.jpg"),
                              "mk:canh_09:60x90|" + dl + "/mockup/canh_09/60x90.jpg"}));

  // At the next start the shipped models folder still answers at once.
  bool ran = false;
  fs.ensure = [&ran](auto&&...) { return ran = true, updater::Verdict(true, ""); };
  // The flag stays false because the check is met before the updater is asked.
  EXPECT_TRUE(assetfetch::ensure_resources_ui(nullptr, fs));
  EXPECT_FALSE(ran);
}
