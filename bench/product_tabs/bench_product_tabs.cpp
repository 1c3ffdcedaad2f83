// Figures of the product tabs: the mockup preview after a click with a 24-MP
// scene photograph, and the standee print-size export.
//   bench_product_tabs [scratch folder]
#include "benchkit/photos.h"
#include "mockup/mockup.h"
#include "productbench/mockuptab.h"
#include "productbench/productbench.h"
#include "productbench/slidetab.h"
#include "common/gallery.h"
#include "slideshow/slideshow.h"
#include "project/project.h"
#include "standee/standee.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir tmp;
  const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
  qputenv("ORVAN_RES", QFile::encodeName(root));
  const QString scene = root + "/mockup/canh_01";
  QDir().mkpath(scene);
  benchkit::make_photo(scene + "/room.jpg", 6000, 4000, 7);
  QFile f(scene + "/profile.json");
  f.open(QIODevice::WriteOnly);
  f.write(R"({"kho": {"60x90": {"anh": "room.jpg", "long_khung": [[2200, 700], [3800, 760], [3780, 3100], [2230, 3150]], "kho_cm": [60, 90]}}})");
  f.close();

  project::Project prj(60, 30);
  prj.spreads.push_back(project::Spread("#c0a080", "", {}));
  productbench::MockupTab tab([&]() -> project::Project& { return prj; }, [&] { return &prj.spreads[0]; });
  tab.resize(1400, 900);
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer t;
    t.start();
    tab.select_scene(tab.scenes.at(0));
    std::printf("mockup preview, 24-MP scene, run %d: %lld ms\n", run + 1, static_cast<long long>(t.elapsed()));
  }

  standee::StandeeSpec spec;
  spec.dpi = 300;
  spec.photo = scene + "/room.jpg";
  for (const char* fmt : {"jpg", "pdf"}) {
    QElapsedTimer t;
    t.start();
    const QImage im = standee::render(spec);
    const qint64 drawn = t.elapsed();
    const QString out = root + "/standee." + fmt;
    if (QString(fmt) == "pdf") productbench::write_pdf(im, out, spec.dpi);
    else productbench::write_jpeg(im, out, 95, spec.dpi);
    std::printf("standee 60x160 cm at 300 dpi (%dx%d) as %s: render %lld ms, total %lld ms, %lld MB\n", im.width(),
                im.height(), fmt, static_cast<long long>(drawn), static_cast<long long>(t.elapsed()),
                static_cast<long long>(QFileInfo(out).size() >> 20));
  }

  // Slide tab: the first fill of the 100-thumbnail gallery with a 24-MP demo photo.
  QDir().mkpath(root + "/demo_photos");
  benchkit::make_photo(root + "/demo_photos/demo.jpg", 6000, 4000, 3);
  {
    QElapsedTimer t;
    t.start();
    productbench::SlideTab slide([] { return QStringList(); });
    const qint64 built = t.elapsed();
    const int pending = slide.gallery->pending();
    t.restart();
    const QImage one = slideshow::preview_frame(slide.gallery->presets()[0], productbench::_demo_photo(), 72, 128);
    const qint64 single = t.elapsed();
    t.restart();
    slide.gallery->finish_thumbs();
    std::printf("slide tab built in %lld ms with %d thumbnails to draw; one thumbnail %lld ms; all %lld ms\n",
                static_cast<long long>(built), pending, static_cast<long long>(single),
                static_cast<long long>(t.elapsed()));
  }
  return 0;
}
