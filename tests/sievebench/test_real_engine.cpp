// The culling tab with the real engine on a small folder of drawn photos:
// scan, relabel when a threshold moves, keyboard review, reuse of the cache.
#include "tabkit.h"

#include "culling/analysis.h"
#include "photokit/photos.h"
#include "support/paths.h"
#include "testkit/fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace {

// A detailed scene: gradient, shapes, lines and fine texture.
cv::Mat scene(int seed, int w = 900, int h = 600) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_int_distribution<int> c(0, 255), x(0, w - 1), y(0, h - 1);
  cv::Mat m(h, w, CV_8UC3);
  const cv::Scalar a(c(rng), c(rng), c(rng)), b(c(rng), c(rng), c(rng));
  for (int r = 0; r < h; ++r) {
    // t runs from 0 in the top row to 1 in the bottom row, so the gradient goes from exactly a to
    // exactly b. h must be above 1, or this divides zero by zero.
    const double t = double(r) / (h - 1);
    m.row(r).setTo(a * (1 - t) + b * t);
  }
  for (int i = 0; i < 60; ++i) {
    const cv::Scalar col(c(rng), c(rng), c(rng));
    // Circles get a radius of 20 to 79 pixels, rectangles 40 to 159 by 20 to 99. Centres and
    // corners may lie near an edge; OpenCV clips what sticks out.
    if (i % 2 == 0) cv::circle(m, {x(rng), y(rng)}, 20 + c(rng) % 60, col, -1, cv::LINE_AA);
    else cv::rectangle(m, cv::Rect(x(rng), y(rng), 40 + c(rng) % 120, 20 + c(rng) % 80), col, -1);
  }
  cv::Mat noise(h, w, CV_8UC3);
  // The upper bound is exclusive, so this adds 0 to 23 per channel, and the 8-bit addition below
  // stops at 255 instead of wrapping. randu draws from OpenCV's own generator, not from rng, so
  // the seed fixes the shapes and colours but not this texture.
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(24));
  m += noise;
  return m;
}

}  // namespace

// The stages build on one another: relabelling works on the first scan's records, the review on
// the restored verdicts, and the last scan on both the cache and the decisions made by key. The
// analysis counter runs through them as proof of whether a photo was analysed again.
TEST(CullTabRealEngine, ScanRelabelReviewAndReuse) {
  fixtures::TempDir dir;
  const cv::Mat base = scene(7);
  cv::Mat blurred, dark, moved;
  // A zero kernel size lets OpenCV derive the kernel from sigma, here 7.
  cv::GaussianBlur(base, blurred, cv::Size(0, 0), 7);
  // Scaling by 0.04 leaves no channel above 10 (255 * 0.04 = 10.2).
  dark = base * 0.04;
  // Moves the picture 3 pixels right and 2 down, near enough to count as the same moment. The
  // reflected border fills the strip this uncovers, so no black edge appears.
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, 2);
  cv::warpAffine(base, moved, shift, base.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  photokit::write_jpeg(dir.file("1_sharp.jpg"), base);
  photokit::write_jpeg(dir.file("2_same.jpg"), moved);
  photokit::write_jpeg(dir.file("3_blur.jpg"), blurred);
  photokit::write_jpeg(dir.file("4_dark.jpg"), dark);
  photokit::write_jpeg(dir.file("5_other.jpg"), scene(99));
  fixtures::write_all(dir.file("6_broken.jpg"), "not a photo");

  auto log = std::make_shared<tabkit::PromptLog>();
  auto analysed = std::make_shared<std::atomic<int>>(0);
  sievebench::Engine engine;
  // Counts the call, then hands it to the real analysis. The counter is atomic because the scan's
  // worker makes these calls away from the test's thread.
  engine.analyze = [analysed](const QString& p, const culling::Options& o) {
    ++*analysed;
    return culling::analyze(p, o);
  };
  sievebench::CullTab tab(engine, tabkit::prompts(log));
  QStringList statuses;
  QObject::connect(&tab, &sievebench::CullTab::status, [&](const QString& s) { statuses << s; });
  tab.resize(1300, 850);
  tab.show();
  log->folder_answer = dir.path();
  tab.run();
  ASSERT_NE(tab.worker, nullptr);
  ASSERT_TRUE(tab.worker->wait(120000));
  ASSERT_EQ(tab.results.size(), 6u);
  EXPECT_EQ(*analysed, 6);
  EXPECT_EQ(statuses.front(), "Đang lọc 6 ảnh…");
  EXPECT_TRUE(statuses.back().startsWith("Xong 6/6 ảnh trong ")) << statuses.back().toStdString();
  EXPECT_EQ(tab.eta->text(), statuses.back());
  // The slash keeps a name from matching the tail of a longer one. An unknown name records a
  // failure and falls back to the first result, which exists because the size was asserted above.
  const auto by_name = [&](const QString& name) -> const culling::Result& {
    for (const auto& x : tab.results)
      if (x.path.endsWith("/" + name)) return x;
    ADD_FAILURE() << name.toStdString();
    return tab.results.front();
  };
  const auto row_of = [&](const QString& name) { return tab._row_showing(by_name(name).path); };

  // Verdicts of the drawn photos.
  const auto& sharp = by_name("1_sharp.jpg");
  const auto& same = by_name("2_same.jpg");
  EXPECT_GE(sharp.group, 0);
  EXPECT_EQ(same.group, sharp.group);
  // Exactly one of the two is the best shot; which one is left open, so the row to check is picked
  // from the record below.
  EXPECT_NE(sharp.best_in_group, same.best_in_group);
  EXPECT_TRUE(by_name("3_blur.jpg").issues.contains("blur"));
  EXPECT_TRUE(by_name("4_dark.jpg").issues.contains("dark"));
  EXPECT_TRUE(by_name("5_other.jpg").issues.isEmpty());
  EXPECT_EQ(by_name("5_other.jpg").group, -1);
  EXPECT_EQ(tabkit::cell(tab, row_of("5_other.jpg"), 2), "GIỮ");
  EXPECT_EQ(tabkit::cell(tab, row_of("5_other.jpg"), 3), "Đạt");
  EXPECT_EQ(tabkit::cell(tab, row_of("6_broken.jpg"), 3), "Không đọc được ảnh");
  EXPECT_FALSE(tab.table->item(row_of("6_broken.jpg"), 3)->toolTip().isEmpty());
  const QString best = sharp.best_in_group ? "1_sharp.jpg" : "2_same.jpg";
  // The record counts groups from 0 and the table from 1: group 0 reads as nhóm 1.
  EXPECT_EQ(tabkit::cell(tab, row_of(best), 3), "Đạt  [nhóm " + QString::number(sharp.group + 1) + " ★ đẹp nhất]");
  // Kept are the best of the pair and 5_other; dropped are the pair's second photo, the blurred,
  // the dark and the unreadable one: 2 + 4 = 6.
  EXPECT_TRUE(tab.summary->text().startsWith("<b>6</b> ảnh · <span style='color:#5fbf77'>giữ 2</span> · bỏ 4<br>"))
      << tab.summary->text().toStdString();
  EXPECT_EQ(tab.filter->itemText(1), "Ảnh GIỮ (2)");

  // A stricter sharpness relabels the stored measures without a new analysis.
  tab.th_sharp->setValue(85);
  EXPECT_EQ(tab.preset->currentText(), "Tuỳ chỉnh");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab._reclass_timer->isActive(); }, 5000));
  EXPECT_TRUE(by_name("5_other.jpg").issues.contains("blur"));
  EXPECT_EQ(tab.filter->itemText(1), "Ảnh GIỮ (0)");
  EXPECT_EQ(tabkit::cell(tab, row_of("5_other.jpg"), 2), "BỎ");
  tab.preset->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab._reclass_timer->isActive(); }, 5000));
  EXPECT_EQ(tab.filter->itemText(1), "Ảnh GIỮ (2)");
  EXPECT_EQ(*analysed, 6);

  // Keyboard review from the first row, which has the focus.
  ASSERT_EQ(tab.focusWidget(), tab.table);
  tab.table->selectRow(0);
  const QString first = tab.selected_paths().front();
  QTest::keyClick(tab.table, Qt::Key_G);
  // The default is the opposite of the expected value, so a missing decision fails here as a wrong
  // one would.
  EXPECT_EQ(tab.decision.value(first, false), true);
  EXPECT_EQ(tabkit::cell(tab, 0, 2), "GIỮ ✎");
  const QString second = tab.selected_paths().front();
  EXPECT_NE(second, first);
  QTest::keyClick(tab.table, Qt::Key_B);
  EXPECT_EQ(tab.decision.value(second, true), false);
  EXPECT_TRUE(tab.summary->text().contains("Đã sửa tay: 2"));

  // The next scan reuses every readable photo and keeps the review.
  tab.pick_folder();
  EXPECT_EQ(tab.folder_lbl->text(), dir.path() + "\n6 ảnh · 5 ảnh đã phân tích lần trước (không phải quét lại)");
  tab.run();
  ASSERT_TRUE(tab.worker->wait(120000));
  EXPECT_EQ(*analysed, 7);  // only the unreadable photo again
  EXPECT_TRUE(statuses.back().endsWith(" · 5 ảnh dùng lại kết quả lần trước")) << statuses.back().toStdString();
  EXPECT_EQ(tab.decision.size(), 2);
  EXPECT_EQ(tabkit::cell(tab, tab._row_showing(first), 2), "GIỮ ✎");
  EXPECT_EQ(tab.selected_paths(), QStringList{tab.results.front().path});
}

TEST(CullTabRealEngine, ModelsThatDoNotLoadAreNamedWithTheReason) {
  const QString hint =
      "Chạy offline trên máy: mờ/out nét, rung tay, nhắm mắt, nghiêng, thiếu/cháy sáng, và gom ảnh chụp cùng "
      "khoảnh khắc (giữ tấm đẹp nhất). Ảnh gốc không bao giờ bị xoá.";
  fixtures::TempDir dir;
  photokit::write_jpeg(dir.file("1.jpg"), scene(3));
  photokit::write_jpeg(dir.file("2.jpg"), scene(4));
  // Cut-off downloads, installed into the download folder's models.
  const QString models = paths::RES_DL() + "/models";
  QDir().mkpath(models);
  fixtures::write_all(models + "/face_detection_yunet_2023mar.onnx", "\x08\x07\x12");
  fixtures::write_all(models + "/dinov2_small_uint8.onnx", "\x08\x07\x12");
  fixtures::write_all(models + "/pca_dinov2_32.npz", "PK");

  auto log = std::make_shared<tabkit::PromptLog>();
  sievebench::CullTab tab(sievebench::Engine(), tabkit::prompts(log));
  EXPECT_EQ(tab.hint_lbl->text(), hint);  // present, not tried yet
  log->folder_answer = dir.path();
  tab.run();
  ASSERT_NE(tab.worker, nullptr);
  ASSERT_TRUE(tab.worker->wait(120000));
  ASSERT_EQ(tab.results.size(), 2u);
  const QString why = "Mô hình “%1” không chạy được bằng OpenCV 4.6: tệp không phải mô hình ONNX đọc được.";
  // Each unusable model gets a line of its own, with its file name twice: in the lead and inside
  // the reason.
  EXPECT_EQ(tab.hint_lbl->text(),
            hint + "\nKhông dùng được mô hình “face_detection_yunet_2023mar.onnx”: " +
                why.arg("face_detection_yunet_2023mar.onnx") + "\nKhông dùng được mô hình “dinov2_small_uint8.onnx”: " +
                why.arg("dinov2_small_uint8.onnx"));
  // The photos are still analysed, without faces and embeddings.
  for (const culling::Result& r : tab.results) {
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.faces, 0);
    EXPECT_TRUE(r.emb.empty());
  }
  // A new tab whose scan takes every photo from the cache still names them.
  {
    // Nothing is analysed in this scan, so the reasons cannot come as a by-product of analysing a
    // photo.
    sievebench::CullTab again(sievebench::Engine(), tabkit::prompts(log));
    again.run();
    ASSERT_TRUE(again.worker->wait(120000));
    EXPECT_TRUE(again.eta->text().contains("2 ảnh dùng lại kết quả lần trước")) << again.eta->text().toStdString();
    EXPECT_EQ(again.hint_lbl->text(), tab.hint_lbl->text());
  }
  // A file taken away again gives the hint of a missing file.
  QFile::remove(models + "/face_detection_yunet_2023mar.onnx");
  // The hint is worked out again from the files present now, without a scan. The newline that ends
  // the expected text requires a further hint line after this one.
  tab.resources_changed();
  EXPECT_TRUE(tab.hint_lbl->text().contains("\nChưa có mô hình nhận diện khuôn mặt: không kiểm tra mắt nhắm.\n"))
      << tab.hint_lbl->text().toStdString();
}
