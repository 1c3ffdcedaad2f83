#pragma once
// Room mockups: scenes installed as folders "canh_*" in the shipped mockup
// folder and in the download folder's (paths::resource_entries), each with a
// profile.json describing its print sizes, and the compositor
// that puts a picture into a scene's picture opening.
#include <QImage>
#include <QPointF>
#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace mockup {

// One scene at one print size.
struct Scene {
  Scene(QString id, QString size, QString image, std::optional<QString> light, std::vector<QPointF> quad,
        double ratio_hw, double dim = 1.0, QString orientation = QStringLiteral("doc"))
      : id(std::move(id)), size(std::move(size)), image(std::move(image)), light(std::move(light)),
        quad(std::move(quad)), ratio_hw(ratio_hw), dim(dim), orientation(std::move(orientation)) {}

  QString id;                    // scene folder name
  QString size;                  // size key of the profile's "kho"
  QString image;                 // scene photograph
  std::optional<QString> light;  // light map, none when absent or missing
  std::vector<QPointF> quad;     // opening: where the picture's TL, TR, BR, BL go
  double ratio_hw;               // print height / width
  double dim = 1.0;              // brightness factor, applied when below 1
  QString orientation = QStringLiteral("doc");  // "doc" upright, "ngang" landscape

  // "Cảnh 07 · 60x90 cm (dọc)".
  QString label() const;
};

// Every scene of every folder, folders by lower-cased name, sizes in the
// profile's order. Reads the disk on each call; never fails.
std::vector<Scene> list_scenes();

// The scene photograph with `art` placed into its opening, shaded by the light
// map and dim, shrunk so its longer side is out_side when longer. RGB888.
// Throws UserError for an unreadable photograph or unusable scene data.
QImage compose(const Scene& scene, const QImage& art, std::optional<int> out_side = std::nullopt);

// h x w CV_32FC3 light factors in B, G, R order, or none without a usable map.
std::optional<cv::Mat> _light_map(const Scene& scene, int w, int h);

}  // namespace mockup
