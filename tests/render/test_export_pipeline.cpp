// The album export works on several spreads at once within a memory bound,
// and still writes, reports and cancels in album order.
#include "render/render.h"
#include "render/testing.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <set>

using namespace render;
using project::Cell;
using project::Project;
using project::Spread;

namespace {

constexpr int SPREADS = 12;

// 12 spreads of 10 × 5 cm, spread k framing a photo of its own grey level
// over the whole spread.
Project twelve(const fixtures::TempDir& dir) {
  Project p(10, 5);
  p.name = "Thu & Phong";
  for (int k = 0; k < SPREADS; ++k) {
    QImage img(300, 150, QImage::Format_RGB888);
    img.fill(QColor(20 * k, 20 * k, 20 * k));
    const QString path = dir.file(QString("p%1.png").arg(k));
    EXPECT_TRUE(img.save(path));
    Spread s({Cell(0, 0, 1, 1, path)});
    s.margin = s.gap = 0;
    p.spreads.push_back(s);
  }
  return p;
}

// What the export told the trace, gathered from its threads.
struct Flight {
  std::mutex m;
  std::vector<int> begun;
  std::set<int> in_flight;
  std::size_t most_spreads = 0, most_bytes = 0;
  bool left_unknown = false;

  void on(int index, bool start, std::size_t bytes) {
    std::lock_guard g(m);
    if (start) {
      begun.push_back(index);
      in_flight.insert(index);
    } else if (!in_flight.erase(index)) {
      left_unknown = true;
    }
    most_spreads = std::max(most_spreads, in_flight.size());
    most_bytes = std::max(most_bytes, bytes);
  }
};

struct Hooks {
  Hooks(std::size_t budget, Flight& f) {
    test_hooks::set_memory_budget(budget);
    test_hooks::set_spread_trace([&f](int i, bool b, std::size_t bytes) { f.on(i, b, bytes); });
  }
  ~Hooks() {
    test_hooks::set_memory_budget(0);
    test_hooks::set_spread_trace({});
  }
};

QString expected_name(int k, const char* ext) { return QString("Thu & Phong_%1.%2").arg(k + 1, 2, 10, QChar('0')).arg(ext); }

}  // namespace

TEST(AlbumExportPipeline, TwelveSpreadsWithinAThreeSpreadBound) {
  // A budget of three spreads as they enter; a drawn spread gives back its
  // drawing memory and keeps only its canvas and files until written.
  for (const char* fmt : {"tif", "jpg"}) {
    SCOPED_TRACE(fmt);
    fixtures::TempDir dir;
    const Project p = twelve(dir);
    const int dpi = 100;
    const test_hooks::Cost one = test_hooks::spread_cost(p, p.spreads[0], dpi, fmt, false);
    const std::size_t budget = 3 * one.most + one.most / 2;
    Flight flight;
    Hooks hooks(budget, flight);

    std::vector<std::pair<int, int>> calls;
    const QStringList files = export_(p, dir.file("out"), fmt, dpi, false, std::nullopt, 90,
                                      [&](int a, int b) { calls.emplace_back(a, b); });

    // Files in album order, each showing its own spread.
    ASSERT_EQ(files.size(), SPREADS);
    for (int k = 0; k < SPREADS; ++k) {
      EXPECT_EQ(QFileInfo(files[k]).fileName(), expected_name(k, fmt));
      const QImage img(files[k]);
      ASSERT_FALSE(img.isNull());
      EXPECT_NEAR(qGray(img.pixel(img.width() / 2, img.height() / 2)), 20 * k, 3) << k;
    }
    EXPECT_EQ(QDir(dir.file("out")).entryList(QDir::Files | QDir::Hidden).size(), SPREADS);
    // Progress counts spreads one by one, in order.
    std::vector<std::pair<int, int>> want;
    for (int k = 0; k <= SPREADS; ++k) want.emplace_back(k, SPREADS);
    EXPECT_EQ(calls, want);
    // Spreads entered in album order, all left, within the bound.
    std::vector<int> order(SPREADS);
    for (int k = 0; k < SPREADS; ++k) order[size_t(k)] = k;
    EXPECT_EQ(flight.begun, order);
    EXPECT_TRUE(flight.in_flight.empty());
    EXPECT_FALSE(flight.left_unknown);
    EXPECT_LE(flight.most_bytes, budget);
    EXPECT_LE(flight.most_spreads, budget / one.held);
  }
}

TEST(AlbumExportPipeline, CancelAfterTheFifthSpreadKeepsTheFinishedFiles) {
  for (const char* fmt : {"jpg", "png", "pdf"}) {
    SCOPED_TRACE(fmt);
    fixtures::TempDir dir;
    const Project p = twelve(dir);
    Flight flight;
    Hooks hooks(3 * test_hooks::spread_cost(p, p.spreads[0], 100, fmt, false).most, flight);

    std::vector<int> done;
    const QStringList files = export_(p, dir.file("out"), fmt, 100, false, std::nullopt, 90,
                                      [&](int a, int) { done.push_back(a); },
                                      [&] { return !done.empty() && done.back() >= 5; });
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    const QStringList left = QDir(dir.file("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (std::string(fmt) == "pdf") {
      // The PDF is written whole or not at all: the five finished pages.
      ASSERT_EQ(files.size(), 1);
      EXPECT_EQ(left, QStringList{"Thu & Phong.pdf"});
      const std::string pdf = fixtures::read_all(files[0]);
      const QString text = QString::fromLatin1(pdf.data(), qsizetype(pdf.size()));
      EXPECT_EQ(text.count(QRegularExpression("/Type\\s*/Page[^s]")), 5);
    } else {
      QStringList want;
      for (int k = 0; k < 5; ++k) want << expected_name(k, fmt);
      ASSERT_EQ(files.size(), 5);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(QFileInfo(files[k]).fileName(), want[k]);
      EXPECT_EQ(left, want);  // nothing of the spreads drawn ahead
    }
    EXPECT_TRUE(flight.in_flight.empty());
  }
}
