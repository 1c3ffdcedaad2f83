#pragma once
// Room mockups: scenes installed as folders "canh_*" under paths::MOCKUP(),
// each with a profile.json describing its print sizes.
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>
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

}  // namespace mockup
