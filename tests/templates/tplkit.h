#pragma once
// Fixtures of the template store tests: a private resource folder with
// hand-made template files, and small photos of given proportions.
#include "support/jsonio.h"
#include "testkit/fixtures.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace tplkit {

using jsonio::Json;

// A template file's JSON with frames given as {x, y, w, h} fractions.
Json make(const QString& id, const QString& name, const QString& genre, double aspect,
          const std::vector<std::array<double, 4>>& frames);

// Points the store at a fresh resource folder (ORVAN_RES) and a fresh user
// folder (ORVAN_USER_DIR) for the test's life; the real ones come back after.
class Store {
 public:
  Store();
  ~Store();
  QString templates() const;  // RES/templates
  void write(const Json& j, const QString& file_name = {});

 private:
  fixtures::TempDir res_, user_;
  QByteArray old_res_, old_user_;
  bool had_res_ = false;
};

// JPEG of w × h pixels.
QString photo(const QString& dir, const QString& name, int w, int h);

}  // namespace tplkit
