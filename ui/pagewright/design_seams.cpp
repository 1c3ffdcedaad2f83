/*
 * Fills the default members of three structs of callables, mostly with lambdas that forward
 * straight to the dialogs, the template store, the face cache and the image loader. Each
 * constructor assigns its members once, so a member replaced afterwards stays replaced for that
 * object. Only the photo fault check has logic of its own.
 */
#include "pagewright/design_seams.h"

#include "common/photomarks.h"
#include "faces/faces.h"
#include "pagewright/canvas.h"
#include "pixelgate/pixelgate.h"

#include <QFileInfo>

namespace pagewright {

// The base constructor runs first, so only information is overridden here.
Prompts::Prompts() {
  information = [](QWidget* parent, const QString& title, const QString& text) {
    ui::common::information_with(parent, title, text, QStringLiteral("Đóng"));
  };
}

TemplateCatalog::TemplateCatalog() {
  count = [] { return int(templates::index().size()); };
  genres = [] { return templates::GENRES(); };
  candidates = [](double aspect, const QString& genre, std::optional<int> n, double tol) {
    return templates::candidates(aspect, genre, n, tol);
  };
  thumb_path = [](const QString& id) { return templates::thumb_path(id); };
  apply = [](project::Project& prj, project::Spread& spread, const QString& id, const QString& region,
             const QStringList& photos) { templates::apply(prj, spread, id, region, photos); };
  save_user_template = [](const project::Project& prj, const project::Spread& spread, const QString& name,
                          const QByteArray& jpeg) { return templates::save_user_template(prj, spread, name, jpeg); };
  plan_album = [](const project::Project& prj, const QStringList& photos, const QString& genre, int per,
                  long long seed) { return templates::plan_album(prj, photos, genre, per, seed); };
}

PhotoWork::PhotoWork() {
  warm = [](const QStringList& paths, const std::function<void(int, int)>& progress,
            const std::function<bool()>& cancelled) { faces::warm(paths, progress, cancelled); };
  aspect = [](const QString& path) { return pixelgate::aspect(path); };
  // The order matters: a missing file is reported before any recorded failure, and a recorded
  // failure spares another load. A photo with no failure on record is loaded by warm_previews and
  // then asked about again, which relies on that load being finished when the call returns.
  fault = [](const QString& path) -> std::optional<QString> {
    if (!QFileInfo(path).isFile()) return ui::common::PHOTO_MISSING;
    if (std::optional<QString> why = pixelgate::last_failure(path)) return why;
    warm_previews({path});
    return pixelgate::last_failure(path);
  };
}

}  // namespace pagewright
