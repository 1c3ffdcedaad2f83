// Figures of the product tabs: the mockup preview after the clicks of a
// session with 24-MP scene photographs and a spread of four photos, the
// standee print-size export and the slide tab's gallery.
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
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
  // the next line. It lets the widgets run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir tmp;
  // Without an argument the files go to the temporary folder, which is deleted when main returns.
  // A folder given on the command line keeps them.
  const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
  qputenv("ORVAN_RES", QFile::encodeName(root));
  // Two 24-MP scenes, the second with a light map as the installed scenes have.
  const QString scene = root + "/mockup/canh_01";
  for (const char* id : {"canh_01", "canh_02"}) {
    const QString dir = root + "/mockup/" + id;
    QDir().mkpath(dir);
    // id[6] is the last digit of the scene name, '1' or '2', so the two rooms get different seeds
    // and the branch below picks the matching profile.
    benchkit::make_photo(dir + "/room.jpg", 6000, 4000, id[6] == '1' ? 7 : 8);
    QFile f(dir + "/profile.json");
    f.open(QIODevice::WriteOnly);
    if (id[6] == '1') {
      f.write(R"({"kho": {"60x90": {"anh": "room.jpg", "long_khung": [[2200, 700], [3800, 760], [3780, 3100], [2230, 3150]], "kho_cm": [60, 90]}}})");
    } else {
      // The map is 480 wide and 720 high, the same 2:3 shape as the 60x90 print. The heavy blur
      // turns the random values, 30000 to 50000, into slow patches of light around 40000.
      cv::Mat light(720, 480, CV_16UC3);
      cv::randu(light, cv::Scalar::all(30000), cv::Scalar::all(50000));
      cv::GaussianBlur(light, light, cv::Size(0, 0), 30);
      cv::imwrite((dir + "/sang.png").toStdString(), light);
      f.write(R"({"kho": {"60x90": {"anh": "room.jpg", "long_khung": [[1500, 600], [3300, 650], [3280, 3300], [1530, 3350]], "kho_cm": [60, 90], "ban_do_sang": "sang.png", "lop_phu_giam_sang": 0.92}}})");
    }
    f.close();
  }

  project::Project prj(60, 30);
  project::Spread sp("#c0a080", "", {});
  sp.texts = {project::TextItem("Mai & Nam", 0.3, 0.4), project::TextItem("12 · 12 · 2026", 0.7, 0.8)};
  for (int i = 0; i < 4; ++i) {
    const QString photo = root + QString("/p%1.jpg").arg(i);
    benchkit::make_photo(photo, 4000, 2667, 20 + i);
    // The cells start at 0.05, 0.275, 0.5 and 0.725 and are 0.2 wide, so neighbours are 0.025
    // apart and the last one ends at 0.925.
    sp.cells.emplace_back(0.05 + 0.225 * i, 0.1, 0.2, 0.6, photo);
  }
  prj.spreads.push_back(sp);
  // Both callbacks refer to prj itself, so it must outlive the tab. The spread was copied by
  // push_back, so later edits have to go through prj.spreads[0] and not through sp.
  productbench::MockupTab tab([&]() -> project::Project& { return prj; }, [&] { return &prj.spreads[0]; });
  tab.resize(1400, 900);
  QElapsedTimer t;
  // Measures only what runs before the click returns; work left to the event loop is not in the
  // figure. Nanoseconds are divided by 1e6 to keep fractions of a millisecond.
  auto clicked = [&](const std::function<void()>& click) {
    t.restart();
    click();
    return double(t.nsecsElapsed()) / 1e6;
  };
  // A scene's first preview reads its photograph; the spread is rendered
  // when the picture is not kept. Then the clicks of a session.
  const double first = clicked([&] { tab.select_scene(tab.scenes.at(0)); });
  std::vector<double> again;
  for (int run = 0; run < 5; ++run) again.push_back(clicked([&] { tab.render(); }));
  // A combo box signals only when its index changes, so this move to 1 is also what makes the
  // return to 0 a real change.
  const double half = clicked([&] { tab.part->setCurrentIndex(1); });
  const double whole = clicked([&] { tab.part->setCurrentIndex(0); });
  const double lit = clicked([&] { tab.select_scene(tab.scenes.at(1)); });
  const double lit_again = clicked([&] { tab.render(); });
  // Changes the very spread that the tab's second callback returns, so the next render is timed on
  // altered content.
  prj.spreads[0].bg = "#b09070";  // an edit in the design tab
  const double edited = clicked([&] { tab.render(); });
  // Once the five runs are sorted, again[2] is the median and again.back() the slowest.
  std::sort(again.begin(), again.end());
  std::printf("mockup preview, 24-MP scenes, picture 1600 px -> 1400 px:\n");
  std::printf("  first click on a scene          : %6.0f ms\n", first);
  std::printf("  same scene again (n=5)          : median %4.0f ms, worst %4.0f ms\n", again[2], again.back());
  std::printf("  left page, whole spread         : %6.0f ms, %4.0f ms\n", half, whole);
  std::printf("  first click on a lit scene      : %6.0f ms; again %4.0f ms\n", lit, lit_again);
  std::printf("  after an edit of the spread     : %6.0f ms\n", edited);

  standee::StandeeSpec spec;
  spec.dpi = 300;
  spec.photo = scene + "/room.jpg";
  for (const char* fmt : {"jpg", "pdf"}) {
    QElapsedTimer t;
    t.start();
    const QImage im = standee::render(spec);
    // The timer keeps running after this reading, so the total printed below covers drawing and
    // writing together.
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
    // Read before finish_thumbs draws the waiting thumbnails, so that the count describes the
    // state right after construction.
    const int pending = slide.gallery->pending();
    t.restart();
    const QImage one = slideshow::preview_frame(slide.gallery->presets()[0], productbench::_demo_photo(), 72, 128);
    // Covers the _demo_photo() call as well as the frame, since both run after the restart.
    const qint64 single = t.elapsed();
    t.restart();
    slide.gallery->finish_thumbs();
    std::printf("slide tab built in %lld ms with %d thumbnails to draw; one thumbnail %lld ms; all %lld ms\n",
                static_cast<long long>(built), pending, static_cast<long long>(single),
                static_cast<long long>(t.elapsed()));
  }
  return 0;
}
