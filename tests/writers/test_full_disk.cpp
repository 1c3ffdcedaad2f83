// The writers that report success, meeting a disk that fills part-way
// (ENOSPC on a small tmpfs) and a file size limit (EFBIG): the older file
// stays as it was, no temporary file is left, and the message names the real
// cause.
#include "agendum/agendum.h"
#include "calkit.h"
#include "productbench/productbench.h"
#include "project/project.h"
#include "render/render.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRandomGenerator>

#include <functional>

using project::Cell;
using project::Project;
using project::Spread;

namespace {

// Noise compresses badly: every file below is tens of kilobytes at least.
QImage noise(int w, int h) {
  QImage im(w, h, QImage::Format_RGB888);
  QRandomGenerator rng(7);
  for (int y = 0; y < h; ++y) {
    uchar* row = im.scanLine(y);
    for (int x = 0; x < w * 3; ++x) row[x] = uchar(rng.bounded(256));
  }
  return im;
}

// A writer made ready in a folder (before the disk is full or the limit
// set): the path it replaces, and the call that writes it, returning the
// message the user reads, or "" when it reported success.
struct Ready {
  QString target;
  std::function<QString()> write;
};
using Writer = std::function<Ready(const QString& folder)>;

QString failure_of(const std::function<void()>& write) {
  try {
    write();
    return {};
  } catch (const UserError& e) {
    return e.text();
  }
}

Writer calendar() {
  return [](const QString& folder) {
    auto bench = std::make_shared<calkit::Bench>();
    std::vector<schedule::Booking> items;
    for (int i = 0; i < 400; ++i)
      items.push_back({.id = QString::number(i), .day = "2025-03-05", .customer = "Nguyễn Thị Hương Giang"});
    calkit::write_store(bench->path(), items);
    agendum::CalendarTab& tab = bench->make();
    bench->log->save_answer = folder + "/lich_lam_viec.ics";
    return Ready{bench->log->save_answer, [bench, &tab]() -> QString {
                   tab.export_ics();
                   if (!bench->log->warnings.isEmpty()) return bench->log->warnings.last();
                   return bench->log->infos.last().contains("Đã xuất") ? QString() : bench->log->infos.last();
                 }};
  };
}

Writer album_page(const char* fmt) {
  return [fmt](const QString& folder) {
    auto scratch = std::make_shared<fixtures::TempDir>();
    const QString photo = scratch->file("hat.png");
    noise(300, 150).save(photo);
    auto p = std::make_shared<Project>(20, 10);
    p->name = "Tiệc cưới";
    Spread s({Cell(0, 0, 1, 1, photo)});
    s.margin = s.gap = 0;
    p->spreads = {s};
    const QString code = fmt;
    const QString target = folder + (code == "pdf" ? "/Tiệc cưới.pdf" : "/Tiệc cưới_01." + code);
    return Ready{target, [scratch, p, folder, code] {
                   return failure_of([&] { render::export_(*p, folder, code, 72, false, std::nullopt, 95); });
                 }};
  };
}

Writer project_save() {
  return [](const QString& folder) {
    auto p = std::make_shared<Project>(60, 30);
    for (int i = 0; i < 2000; ++i) p->photos << QStringLiteral("/ảnh/cưới/Hương & Minh/IMG_%1.JPG").arg(i);
    const QString target = folder + "/album.orvan";
    return Ready{target, [p, target] { return failure_of([&] { p->save(target); }); }};
  };
}

Writer product_pdf() {
  return [](const QString& folder) {
    const QString target = folder + "/standee.pdf";
    return Ready{target, [target] { return failure_of([&] { productbench::write_pdf(noise(400, 400), target, 300); }); }};
  };
}

const struct {
  const char* name;
  Writer writer;
} WRITERS[] = {
    {"calendar export", calendar()},    {"album page JPEG", album_page("jpg")},
    {"album page PNG", album_page("png")}, {"album page TIFF", album_page("tif")},
    {"album page PDF", album_page("pdf")}, {"project save", project_save()},
    {"product PDF", product_pdf()},
};

const std::string OLDER = "the older file\n";

// What else the folder holds beside the older file (a temporary left over).
QStringList others(const QString& folder, const QString& target) {
  QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  left.removeAll(QFileInfo(target).fileName());
  left.removeAll(".filler");
  return left;
}

void check(const QString& message, const QString& reason, const QString& folder, const QString& target) {
  EXPECT_TRUE(message.contains(reason)) << message.toStdString();
  EXPECT_FALSE(message.contains("lỗi đọc ghi")) << message.toStdString();
  EXPECT_FALSE(message.contains("Hãy kiểm tra")) << "a guess: " << message.toStdString();
  EXPECT_TRUE(fixtures::read_all(target) == OLDER) << "the older file was replaced";
  EXPECT_EQ(others(folder, target), QStringList());
}

}  // namespace

TEST(FullDisk, EveryWriterKeepsTheOlderFileAndSaysTheDiskIsFull) {
  for (const auto& w : WRITERS) {
    SCOPED_TRACE(w.name);
    fixtures::SmallDisk disk(2 << 20);
    if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    Ready ready = w.writer(disk.path());
    fixtures::write_all(ready.target, OLDER);
    // Room for part of the file: the disk fills while it is written.
    disk.leave_free(24 << 10);
    check(ready.write(), "ổ đĩa đã đầy", disk.path(), ready.target);
  }
}

TEST(FullDisk, EveryWriterPastTheFileSizeLimitSaysTheFileIsTooLarge) {
  for (const auto& w : WRITERS) {
    SCOPED_TRACE(w.name);
    fixtures::TempDir dir;
    Ready ready = w.writer(dir.path());
    fixtures::write_all(ready.target, OLDER);
    QString message;
    {
      const fixtures::FileSizeLimit limit(16 << 10);
      message = ready.write();
    }
    check(message, "tệp quá lớn cho ổ đĩa đích", dir.path(), ready.target);
  }
}
