// Copies, moves, the split by label, the tray hand-off and the CSV report of the culling tab.
#include "sievebench/sievebench.h"
#include "testkit/fixtures.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using culling::Result;
using fixtures::read_all;
using fixtures::ReadOnlyFolder;
using fixtures::TempDir;
using fixtures::write_all;
using sievebench::CullTab;

namespace {

struct Box {
  QString kind;  // information, warning, question, result
  QString title;
  QString text;
  bool warning_icon = false;
};

// A culling tab whose dialogs answer from fields and record what they were asked.
class Harness {
 public:
  Harness() {
    ui::common::Prompts p;
    p.pick_folder = [this](QWidget*, const QString& caption, const QString& start) {
      captions << caption;
      starts << start;
      return pick;
    };
    p.save_file = [this](QWidget*, const QString& caption, const QString& suggested, const QString& filter) {
      boxes.push_back({"save", caption, suggested + " " + filter});
      return save;
    };
    p.information = [this](QWidget*, const QString& t, const QString& x) { boxes.push_back({"information", t, x}); };
    p.warning = [this](QWidget*, const QString& t, const QString& x) { boxes.push_back({"warning", t, x}); };
    p.question = [this](QWidget*, const QString& t, const QString& x) {
      boxes.push_back({"question", t, x});
      return on_question ? on_question() : true;
    };
    p.offer = [this](QWidget*, const QString& t, const QString& x, const QString& action, const QString& close,
                     bool warn) {
      EXPECT_EQ(action + "|" + close, "Mở thư mục|Đóng");
      boxes.push_back({"result", t, x, warn});
      return open_answer;
    };
    p.open_folder = [this](const QString& f) { opened << f; };
    tab = std::make_unique<CullTab>(sievebench::Engine(), p);
    delete tab->settings;
    tab->settings = new QSettings(tmp.file("settings.ini"), QSettings::IniFormat, tab.get());
    QObject::connect(tab.get(), &CullTab::status, [this](const QString& s) { statuses << s; });
  }

  // A small real photo at a path below the scratch folder; returns its full path.
  QString photo(const QString& rel, int shade = 128) {
    const QString p = tmp.file(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QImage img(16, 12, QImage::Format_RGB888);
    img.fill(QColor(shade, 255 - shade, (shade * 7) % 256));
    EXPECT_TRUE(img.save(p, "JPG")) << p.toStdString();
    return p;
  }
  QString dir(const QString& rel) {
    QDir().mkpath(tmp.file(rel));
    return tmp.file(rel);
  }

  void set_results(std::vector<Result> rs) {
    tab->results = std::move(rs);
    tab->fill_table();
  }
  // Waits for the running copy job and returns its result box.
  Box finish() {
    EXPECT_NE(tab->_copy_worker, nullptr);
    if (tab->_copy_worker) {
      EXPECT_TRUE(tab->_copy_worker->wait(30000));
    }
    EXPECT_FALSE(boxes.empty());
    if (boxes.empty()) return {};
    EXPECT_EQ(boxes.back().kind, "result");
    return boxes.back();
  }
  QString last_dest() const { return tab->settings->value("cull/last_dest", QString()).toString(); }

  TempDir tmp;
  QString pick;
  QString save;
  std::function<bool()> on_question;
  bool open_answer = false;
  std::vector<Box> boxes;
  QStringList captions, starts, opened, statuses;
  std::unique_ptr<CullTab> tab;
};

Result ok(const QString& path, double score = 80) { return Result{.path = path, .sharp = 60, .score = score}; }
Result bad(const QString& path, QStringList issues) {
  return Result{.path = path, .sharp = 20, .issues = std::move(issues), .score = 30};
}
Result unreadable(const QString& path) {
  return Result{.path = path, .issues = {"blur"}, .error = "không đọc được"};
}

// Files below a folder, as sorted relative paths.
QStringList files_below(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

std::vector<std::string> contents(const QStringList& ps) {
  std::vector<std::string> out;
  for (const QString& p : ps) out.push_back(read_all(p));
  return out;
}

QStringList table_paths(const CullTab& tab) {
  QStringList out;
  for (int r = 0; r < tab.table->rowCount(); ++r) out << tab.table->item(r, 0)->data(Qt::UserRole).toString();
  return out;
}

}  // namespace

TEST(CullTabFiles, NothingChosenOrDialogCancelledDoesNothing) {
  Harness h;
  h.set_results({bad(h.photo("s/a.jpg"), {"blur"}), unreadable(h.photo("s/u.jpg"))});
  h.tab->decision.insert(h.tmp.file("s/u.jpg"), true);  // kept by hand, still unreadable
  h.tab->export_files(true, false);
  ASSERT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(h.boxes[0].kind, "information");
  EXPECT_EQ(h.boxes[0].title, "Lọc ảnh");
  EXPECT_EQ(h.boxes[0].text, "Chưa có ảnh nào trong danh sách GIỮ.");
  EXPECT_TRUE(h.captions.isEmpty());

  h.tab->settings->setValue("cull/last_dest", "/old/place");
  h.pick.clear();
  h.tab->export_files(false, false);
  EXPECT_EQ(h.captions, QStringList{"Thư mục đích cho ảnh BỎ"});
  EXPECT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(h.last_dest(), "/old/place");
  EXPECT_EQ(h.tab->_copy_worker, nullptr);
}

TEST(CullTabFiles, DestinationDialogStartsAtTheRememberedOrTheScannedParent) {
  Harness h;
  h.tab->_pick_dest("a");
  h.tab->folder = h.tmp.file("Shoot/Ceremony/");
  h.tab->_pick_dest("b");
  h.pick = h.tmp.file("Out");
  EXPECT_EQ(h.tab->_pick_dest("c"), h.tmp.file("Out"));
  h.tab->_pick_dest("d");
  EXPECT_EQ(h.starts, (QStringList{"", h.tmp.file("Shoot"), h.tmp.file("Shoot"), h.tmp.file("Out")}));
  EXPECT_EQ(h.last_dest(), h.tmp.file("Out"));
}

TEST(CullTabFiles, UniqueSkipsNamesOnDiskAndInTheBatchWhateverTheCase) {
  TempDir t;
  write_all(t.file("x.jpg"), "x");
  write_all(t.file("x_1.jpg"), "x1");
  ASSERT_EQ(::symlink("nowhere", QFile::encodeName(t.file("link.jpg")).constData()), 0);
  QSet<QString> taken;
  struct Case {
    QString dst, expected;
  };
  const Case cases[] = {
      {t.file("x.jpg"), t.file("x_2.jpg")},           // counted from the planned name, never x_1_1
      {t.file("IMG_0001.JPG"), t.file("IMG_0001.JPG")},
      {t.file("img_0001.jpg"), t.file("img_0001_1.jpg")},  // same name in another case
      {t.file("x.jpg"), t.file("x_3.jpg")},
      {t.file(".hidden"), t.file(".hidden")},
      {t.file(".hidden"), t.file(".hidden_1")},
      {t.file("link.jpg"), t.file("link_1.jpg")},     // a dangling link is taken too
  };
  for (const Case& c : cases) EXPECT_EQ(CullTab::_unique(c.dst, taken), c.expected) << c.dst.toStdString();
  EXPECT_TRUE(taken.contains(t.file("img_0001_1.jpg").toLower()));
  EXPECT_TRUE(taken.contains(t.file("img_0001.jpg").toLower()));
}

TEST(CullTabFiles, SourceFolderIsRefusedOnlyAmongTheFirstFifty) {
  struct Case {
    const char* what;
    int photos;         // kept photos in folder s (the first) and t (the rest)
    QString dest;       // relative to the scratch folder
    bool refused;
  };
  const Case cases[] = {
      {"first photo's folder, cleaned", 3, "s/./", true},
      {"first photo's folder, doubled slash", 3, "s//", true},
      {"folder of another photo", 3, "t", true},
      {"other letter case is another folder", 3, "S", false},
      {"a sub-folder of a source folder", 3, "s/sub", false},
      {"folder only of the 51st photo", 51, "t", false},
  };
  for (const Case& c : cases) {
    Harness h;
    std::vector<Result> rs;
    for (int i = 0; i < c.photos; ++i) {
      const bool last = c.photos > 3 ? i == 50 : i > 0;
      rs.push_back(ok(h.photo(QString("%1/p%2.jpg").arg(last ? "t" : "s").arg(i), i)));
    }
    h.set_results(rs);
    h.dir("S");
    h.dir("s/sub");
    h.pick = h.tmp.file(c.dest);
    h.tab->export_files(true, false);
    EXPECT_EQ(h.last_dest(), h.pick) << c.what;
    if (c.refused) {
      ASSERT_EQ(h.boxes.size(), 1u) << c.what;
      EXPECT_EQ(h.boxes[0].kind, "warning");
      EXPECT_EQ(h.boxes[0].title, "Lọc ảnh");
      EXPECT_EQ(h.boxes[0].text, "Thư mục đích đang là thư mục ảnh gốc. Hãy chọn (hoặc tạo) thư mục khác.");
      EXPECT_EQ(h.tab->_copy_worker, nullptr) << c.what;
    } else {
      const Box b = h.finish();
      EXPECT_EQ(b.text, QString("Đã chép %1/%1 ảnh.").arg(c.photos)) << c.what;
    }
    if (c.photos == 51) {
      // The 51st photo's own file is a clash: its copy lands beside it.
      EXPECT_TRUE(QFileInfo::exists(h.tmp.file("t/p50_1.jpg")));
      EXPECT_EQ(read_all(h.tmp.file("t/p50_1.jpg")), read_all(h.tmp.file("t/p50.jpg")));
    }
  }
}

TEST(CullTabFiles, CopyKeepsEveryExistingFileAndTheReviewState) {
  Harness h;
  const QString a = h.photo("A/IMG_0001.JPG", 10), b = h.photo("B/img_0001.jpg", 20), x = h.photo("A/x.jpg", 30),
                late = h.photo("A/late.jpg", 40), drop = h.photo("A/drop.jpg", 50), err = h.photo("A/err.jpg", 60);
  h.set_results({ok(a), ok(b), ok(x), bad(drop, {"blur"}), unreadable(err), ok(late)});
  h.tab->decision.insert(err, true);
  const QString out = h.dir("Out");
  write_all(out + "/x.jpg", "old x");
  write_all(out + "/x_1.jpg", "old x1");
  const auto results_before = h.tab->results;
  const auto decision_before = h.tab->decision;
  const QStringList rows_before = table_paths(*h.tab);
  h.pick = out;
  h.open_answer = true;
  h.tab->export_files(true, false);
  ASSERT_NE(h.tab->_copy_dialog, nullptr);
  EXPECT_EQ(h.tab->_copy_dialog->labelText(), "Đang chép ảnh…");
  EXPECT_EQ(h.tab->_copy_dialog->maximum(), 4);
  EXPECT_EQ(h.tab->_copy_dialog->windowModality(), Qt::WindowModal);
  const Box box = h.finish();
  EXPECT_EQ(h.tab->_copy_dialog, nullptr);
  EXPECT_EQ(box.title, "Lọc ảnh");
  EXPECT_EQ(box.text, "Đã chép 4/4 ảnh.");
  EXPECT_FALSE(box.warning_icon);
  EXPECT_EQ(h.opened, QStringList{out});
  EXPECT_EQ(h.statuses, QStringList{"Đã chép 4/4 ảnh."});
  EXPECT_EQ(files_below(out),
            (QStringList{"IMG_0001.JPG", "img_0001_1.jpg", "late.jpg", "x.jpg", "x_1.jpg", "x_2.jpg"}));
  EXPECT_EQ(read_all(out + "/x.jpg"), "old x");
  EXPECT_EQ(read_all(out + "/x_1.jpg"), "old x1");
  EXPECT_EQ(contents({out + "/IMG_0001.JPG", out + "/img_0001_1.jpg", out + "/x_2.jpg"}), contents({a, b, x}));
  struct stat s1, s2;
  ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &s1), 0);
  ASSERT_EQ(::stat(QFile::encodeName(out + "/IMG_0001.JPG").constData(), &s2), 0);
  EXPECT_EQ(s1.st_mtim.tv_sec, s2.st_mtim.tv_sec);
  EXPECT_EQ(s1.st_mtim.tv_nsec, s2.st_mtim.tv_nsec);
  for (const QString& p : {a, b, x, late, drop, err}) EXPECT_TRUE(QFileInfo::exists(p));
  EXPECT_EQ(h.tab->results, results_before);
  EXPECT_EQ(h.tab->decision, decision_before);
  EXPECT_EQ(table_paths(*h.tab), rows_before);
}

TEST(CullTabFiles, JobTakesTheNextFreeNameForAFileThatAppearedAfterPlanning) {
  Harness h;
  const QString a = h.photo("s/a.jpg", 1), b = h.photo("s/b.jpg", 2);
  const QString out = h.dir("out");
  // Planned on a free folder; meanwhile a.jpg and b.jpg, b_1.jpg were written there.
  write_all(out + "/a.jpg", "other a");
  write_all(out + "/b_1.jpg", "other b1");
  write_all(out + "/b_2.jpg", "other b2");
  h.tab->_copy_job({{a, out + "/a.jpg"}, {b, out + "/b_1.jpg"}}, false, {});
  EXPECT_EQ(h.finish().text, "Đã chép 2/2 ảnh.");
  EXPECT_EQ(files_below(out), (QStringList{"a.jpg", "a_1.jpg", "b_1.jpg", "b_2.jpg", "b_3.jpg"}));
  EXPECT_EQ(read_all(out + "/a.jpg"), "other a");
  EXPECT_EQ(read_all(out + "/b_1.jpg"), "other b1");
  EXPECT_EQ(contents({out + "/a_1.jpg", out + "/b_3.jpg"}), contents({a, b}));
}

TEST(CullTabFiles, MoveCarriesPathsAndDecisionsAndNeverOverwrites) {
  Harness h;
  const QString p1 = h.photo("s/p1.jpg", 1), p2 = h.photo("s/p2.jpg", 2), p3 = h.photo("s/p3.jpg", 3),
                gone = h.photo("s/gone.jpg", 4), late = h.photo("s/late.jpg", 5);
  h.set_results({ok(p1), bad(p2, {"tilt"}), ok(p3), ok(gone), ok(late)});
  h.tab->decision.insert(p2, true);   // kept by hand
  h.tab->decision.insert(p3, false);  // dropped by hand: stays
  const QString out = h.dir("Đích cưới");
  write_all(out + "/p1.jpg", "existing p1");
  const std::vector<std::string> moved_bytes = contents({p1, p2, late});
  h.pick = out;
  h.on_question = [&] {
    // Between planning and the job: one photo vanishes, one name gets taken.
    QFile::remove(gone);
    write_all(out + "/late.jpg", "appeared");
    return true;
  };
  h.tab->export_files(true, true);
  const Box box = h.finish();

  const Box& q = h.boxes.front();
  EXPECT_EQ(q.kind, "question");
  EXPECT_EQ(q.title, "Chuyển ảnh");
  const QString head = "Chuyển 4 ảnh sang:\n" + out +
                       "\n\nẢnh được di chuyển (không bị xoá); thư mục gốc sẽ không còn các ảnh này."
                       "\n1 ảnh trùng tên sẽ được đổi thành tên_1, tên_2…\n";
  EXPECT_TRUE(q.text.startsWith(head)) << q.text.toStdString();
  const QString tail = q.text.mid(head.size());
  EXPECT_TRUE(QRegularExpression("^Ổ đích còn trống \\d+\\.\\d GB\\.$").match(tail).hasMatch()) << tail.toStdString();

  EXPECT_TRUE(box.warning_icon);
  EXPECT_TRUE(box.text.startsWith("Đã chuyển 3/4 ảnh.\n1 ảnh lỗi (ổ đầy, ảnh đang mở ở phần mềm khác, không có "
                                  "quyền ghi…):\ngone.jpg: "))
      << box.text.toStdString();
  EXPECT_EQ(h.statuses, QStringList{"Đã chuyển 3/4 ảnh."});
  EXPECT_EQ(files_below(out), (QStringList{"late.jpg", "late_1.jpg", "p1.jpg", "p1_1.jpg", "p2.jpg"}));
  EXPECT_EQ(read_all(out + "/p1.jpg"), "existing p1");
  EXPECT_EQ(read_all(out + "/late.jpg"), "appeared");
  EXPECT_EQ(contents({out + "/p1_1.jpg", out + "/p2.jpg", out + "/late_1.jpg"}), moved_bytes);
  EXPECT_EQ(files_below(h.tmp.file("s")), QStringList{"p3.jpg"});

  QStringList now;
  for (const Result& r : h.tab->results) now << r.path;
  EXPECT_EQ(now, (QStringList{out + "/p1_1.jpg", out + "/p2.jpg", p3, gone, out + "/late_1.jpg"}));
  EXPECT_EQ(h.tab->decision.size(), 2);
  EXPECT_EQ(h.tab->decision.value(out + "/p2.jpg", false), true);
  EXPECT_FALSE(h.tab->decision.contains(p2));
  EXPECT_EQ(h.tab->decision.value(p3, true), false);
  EXPECT_EQ(table_paths(*h.tab), now);
}

TEST(CullTabFiles, FreeSpaceIsGivenInGigabytesWithOneDecimalTiesToEven) {
  struct Case {
    qint64 bytes;
    const char* text;
  };
  const Case cases[] = {
      {52'349'000'000, "52.3"}, {0, "0.0"},          {49'999'999, "0.0"},        {50'000'001, "0.1"},
      {250'000'000, "0.2"},     {750'000'000, "0.8"}, {1'250'000'000, "1.2"},     {1'350'000'000, "1.4"},
      {999'950'000'000, "1000.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sievebench::_fmt_gb(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(CullTabFiles, MoveDeclinedOrCancelledMovesOnlyWhatWasDone) {
  {
    Harness h;
    const QString p = h.photo("s/p.jpg");
    h.set_results({ok(p)});
    h.pick = h.dir("out");
    h.on_question = [] { return false; };
    h.tab->export_files(true, true);
    EXPECT_EQ(h.tab->_copy_worker, nullptr);
    EXPECT_TRUE(QFileInfo::exists(p));
    EXPECT_EQ(h.tab->results.front().path, p);
    EXPECT_TRUE(files_below(h.tmp.file("out")).isEmpty());
  }
  // A cancel stops before the next photo. Moves go across file systems here,
  // so that each photo (copied, flushed, compared) takes long enough for the
  // cancel to land before the end.
  for (bool move : {false, true}) {
    Harness h;
    QTemporaryDir shm(QStringLiteral("/dev/shm/cull-XXXXXX"));
    struct stat a {}, b {};
    const bool two_fs = shm.isValid() && ::stat(QFile::encodeName(shm.path()).constData(), &a) == 0 &&
                        ::stat(QFile::encodeName(h.tmp.path()).constData(), &b) == 0 && a.st_dev != b.st_dev;
    if (move && !two_fs) continue;
    const QString src = move ? shm.path() : h.dir("s");
    std::vector<Result> rs;
    const std::string big(2 << 20, 'p');
    for (int i = 0; i < 40; ++i) {
      const QString p = QString("%1/p%2.jpg").arg(src).arg(i, 2, 10, QChar('0'));
      write_all(p, big + std::to_string(i));
      rs.push_back(ok(p));
    }
    h.set_results(rs);
    const QString out = h.dir("out");
    h.pick = out;
    h.tab->export_files(true, move);
    ASSERT_NE(h.tab->_copy_dialog, nullptr);
    auto* cancel = h.tab->_copy_dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Huỷ");
    // The copy is cancelled at once, the move after its first report.
    if (move) QObject::connect(h.tab->_copy_worker, &ui::common::Worker::progress, cancel, &QPushButton::click);
    else cancel->click();
    const Box box = h.finish();
    const QStringList done = files_below(out);
    const int n = static_cast<int>(done.size());
    EXPECT_LT(n, 40);
    if (move) {
      EXPECT_GE(n, 1);
    }
    EXPECT_EQ(box.text, QString(move ? "Đã chuyển %1/40 ảnh." : "Đã chép %1/40 ảnh.").arg(n));
    for (int i = 0; i < 40; ++i) {
      const QString name = QString("p%1.jpg").arg(i, 2, 10, QChar('0'));
      const bool here = i < n;
      EXPECT_EQ(done.contains(name), here) << i;
      EXPECT_EQ(h.tab->results[static_cast<size_t>(i)].path, (move && here ? out : src) + "/" + name);
      EXPECT_EQ(QFileInfo::exists(src + "/" + name), !(move && here));
    }
  }
}

TEST(CullTabFiles, FailedPhotosBecomeErrorLinesAndTheRestGoesOn) {
  struct Case {
    const char* what;
    int kept, dropped;
    bool read_only;  // the destination folder may not be written
  };
  const Case cases[] = {
      {"sub-folder blocked by a file", 12, 3, false},
      {"two failures", 2, 13, false},
      {"read-only destination", 4, 0, true},
      {"read-only destination, dropped photos too", 3, 2, true},
  };
  for (const Case& c : cases) {
    Harness h;
    std::vector<Result> rs;
    for (int i = 0; i < c.kept + c.dropped; ++i)
      rs.push_back(i < c.kept ? ok(h.photo(QString("s/k%1.jpg").arg(i), i))
                              : bad(h.photo(QString("s/d%1.jpg").arg(i), i), {"dark"}));
    h.set_results(rs);
    const QString out = h.dir("out");
    std::optional<ReadOnlyFolder> locked;
    if (c.read_only) {
      locked.emplace(out);
      if (!locked->ok()) continue;
    } else {
      write_all(out + "/1_Anh_giu", "a file where the kept folder goes");
    }
    h.pick = out;
    h.tab->split_by_label();
    const Box box = h.finish();
    const int total = c.kept + c.dropped;
    const int done = c.read_only ? 0 : c.dropped;
    const int failed = total - done;
    const QStringList lines = box.text.split('\n');
    EXPECT_TRUE(box.warning_icon) << c.what;
    EXPECT_EQ(lines[0], QString("Đã chép %1/%2 ảnh.").arg(done).arg(total)) << c.what;
    if (c.read_only) {
      // Every photo failed for one reason: it is said once, in Vietnamese.
      ASSERT_EQ(lines.size(), 2) << c.what;
      EXPECT_TRUE(lines[1].startsWith(QString("Cả %1 ảnh đều không chép được vì cùng một lý do: ").arg(total)))
          << lines[1].toStdString();
      EXPECT_TRUE(lines[1].contains("không có quyền ghi hoặc đọc ở đó")) << lines[1].toStdString();
    } else {
      EXPECT_EQ(lines[1], QString("%1 ảnh lỗi (ổ đầy, ảnh đang mở ở phần mềm khác, không có quyền ghi…):").arg(failed))
          << c.what;
      ASSERT_EQ(lines.size(), 2 + std::min(failed, 8)) << c.what;
      for (int i = 0; i < std::min(failed, 8); ++i) {
        const QString name = QString(i < c.kept ? "k%1.jpg: " : "d%1.jpg: ").arg(i);
        EXPECT_TRUE(lines[2 + i].startsWith(name)) << lines[2 + i].toStdString();
        EXPECT_GT(lines[2 + i].size(), name.size()) << "a reason follows the name";
      }
    }
    EXPECT_EQ(h.statuses, QStringList{lines[0]}) << c.what;
    EXPECT_EQ(files_below(out).filter("2_Thiếu_sáng/").size(), done) << c.what;
    for (const Result& r : h.tab->results) EXPECT_TRUE(QFileInfo::exists(r.path)) << "sources stay";
  }
}

TEST(CullTabFiles, SplitByLabelNamesFoldersAfterVerdictAndFirstIssue) {
  Harness h;
  struct Case {
    Result r;
    std::optional<bool> by_hand;
    const char* lands;  // relative to the destination; "" when left out
  };
  const std::vector<Case> cases = {
      {ok(h.photo("a/plain.jpg")), {}, "1_Anh_giu/plain.jpg"},
      {bad(h.photo("a/blurry.jpg"), {"blur", "eyes"}), {}, "2_Mờ_out_nét/blurry.jpg"},
      {ok(h.photo("a/dropped.jpg")), false, "2_Ảnh_đạt/dropped.jpg"},
      {bad(h.photo("a/tilted.jpg"), {"tilt"}), true, "1_Anh_giu/tilted.jpg"},
      {bad(h.photo("a/shaky.jpg"), {"shake"}), {}, "2_Rung_tay/shaky.jpg"},
      {bad(h.photo("a/eyes.jpg"), {"eyes"}), {}, "2_Nhắm_mắt/eyes.jpg"},
      {bad(h.photo("a/lean.jpg"), {"tilt"}), {}, "2_Nghiêng/lean.jpg"},
      {bad(h.photo("a/dark.jpg"), {"dark"}), {}, "2_Thiếu_sáng/dark.jpg"},
      {bad(h.photo("a/bright.jpg"), {"bright"}), {}, "2_Cháy_sáng/bright.jpg"},
      {bad(h.photo("a/dup.jpg"), {"dup"}), {}, "2_Gần_giống/dup.jpg"},
      {ok(h.photo("a/IMG_0001.JPG")), {}, "1_Anh_giu/IMG_0001.JPG"},
      {ok(h.photo("b/IMG_0001.JPG")), {}, "1_Anh_giu/IMG_0001_1.JPG"},
      {ok(h.photo("c/img_0001.jpg")), {}, "1_Anh_giu/img_0001_2.jpg"},
      {bad(h.photo("d/IMG_0001.JPG"), {"dark"}), {}, "2_Thiếu_sáng/IMG_0001.JPG"},
      {unreadable(h.photo("a/broken.jpg")), true, ""},
  };
  std::vector<Result> rs;
  QStringList expected;
  for (const Case& c : cases) {
    rs.push_back(c.r);
    if (c.by_hand) h.tab->decision.insert(c.r.path, *c.by_hand);
    if (*c.lands) expected << QString::fromUtf8(c.lands);
  }
  h.set_results(rs);
  const QString out = h.dir("split");
  h.pick = out;
  h.tab->split_by_label();
  EXPECT_EQ(h.captions, QStringList{"Thư mục đích (tạo thư mục con theo nhãn)"});
  EXPECT_EQ(h.finish().text, "Đã chép 14/14 ảnh.");
  expected.sort();
  EXPECT_EQ(files_below(out), expected);
  for (const Case& c : cases)
    if (*c.lands) {
      EXPECT_EQ(read_all(out + "/" + QString::fromUtf8(c.lands)), read_all(c.r.path)) << c.lands;
    }

  // The same split again numbers every copy; nothing is overwritten.
  h.open_answer = true;
  h.tab->split_by_label();
  EXPECT_EQ(h.finish().text, "Đã chép 14/14 ảnh.");
  EXPECT_EQ(h.opened, QStringList{out + "/1_Anh_giu"});
  const QStringList twice = files_below(out);
  EXPECT_EQ(twice.size(), 28);
  EXPECT_TRUE(twice.contains("1_Anh_giu/plain_1.jpg"));
  EXPECT_TRUE(twice.contains("1_Anh_giu/IMG_0001_3.JPG"));
  EXPECT_TRUE(twice.contains("2_Mờ_out_nét/blurry_1.jpg"));
  EXPECT_EQ(read_all(out + "/1_Anh_giu/plain.jpg"), read_all(h.tmp.file("a/plain.jpg")));
}

TEST(CullTabFiles, SplitOfOnlyUnreadablePhotosReportsNoneOfNone) {
  Harness h;
  h.set_results({unreadable(h.photo("a/1.jpg")), unreadable(h.photo("a/2.jpg"))});
  h.pick = h.dir("out");
  h.open_answer = true;
  h.tab->split_by_label();
  ASSERT_NE(h.tab->_copy_dialog, nullptr);
  EXPECT_EQ(h.tab->_copy_dialog->maximum(), 0);
  EXPECT_EQ(h.finish().text, "Đã chép 0/0 ảnh.");
  EXPECT_TRUE(h.opened.isEmpty());
  EXPECT_TRUE(files_below(h.tmp.file("out")).isEmpty());

  Harness empty;
  empty.tab->split_by_label();
  empty.tab->export_csv();
  EXPECT_TRUE(empty.captions.isEmpty());
  EXPECT_TRUE(empty.boxes.empty());
}

TEST(CullTabFiles, SendOkEmitsTheKeptReadablePhotosOfAllResultsInOrder) {
  Harness h;
  QSignalSpy spy(h.tab.get(), &CullTab::send_to_tray);
  h.set_results({unreadable("/s/u.jpg"), bad("/s/b.jpg", {"blur"})});
  h.tab->send_ok();
  EXPECT_EQ(spy.count(), 0);
  ASSERT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(h.boxes[0].kind, "information");
  EXPECT_EQ(h.boxes[0].title, "Lọc ảnh");
  EXPECT_EQ(h.boxes[0].text, "Chưa có ảnh GIỮ nào. Chạy lọc ảnh trước.");

  std::vector<Result> rs;
  QStringList expected;
  for (int i = 0; i < 16; ++i) {
    const QString p = QString("/s/%1.jpg").arg(i);
    if (i % 4 == 1) rs.push_back(bad(p, {"eyes"}));
    else if (i % 4 == 2) rs.push_back(unreadable(p));
    else rs.push_back(ok(p));
    if (i % 4 == 0 || i % 4 == 3) expected << p;
  }
  h.set_results(rs);
  h.tab->decision.insert("/s/1.jpg", true);    // kept by hand
  expected.insert(1, "/s/1.jpg");
  h.tab->decision.insert("/s/2.jpg", true);    // unreadable: never sent
  h.tab->decision.insert("/s/4.jpg", false);   // dropped by hand
  expected.removeOne("/s/4.jpg");
  // The current view shows only dropped photos; the hand-off ignores it.
  h.tab->filter->setCurrentIndex(h.tab->filter->findData("drop"));
  h.tab->send_ok();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.takeFirst().at(0).toStringList(), expected);
  EXPECT_EQ(expected.size(), 8);
  EXPECT_EQ(h.statuses, QStringList{"Đã gửi 8 ảnh GIỮ sang khay album."});
}

TEST(CullTabFiles, CsvReportHasTheExactBytes) {
  Harness h;
  std::vector<Result> rs = {
      Result{.path = "/shoot/a,b.jpg", .sharp = 37.25, .exposure = -0.004, .tilt_deg = 1.5, .faces = 2,
             .eyes_closed = 1, .group = 2, .best_in_group = true, .issues = {"blur", "eyes"}, .score = 100},
      Result{.path = "/shoot/q\"uote.jpg", .sharp = 0.05, .exposure = 2.675, .tilt_deg = -0.125, .group = 0,
             .best_in_group = false, .issues = {"tilt", "dup"}, .score = 86.55},
      Result{.path = "/shoot/Ảnh đẹp.jpg", .sharp = 99.96, .exposure = 0.135, .tilt_deg = 12.345, .faces = 1,
             .score = 0.25},
      unreadable("/shoot/hỏng.jpg"),
  };
  h.set_results(rs);
  h.tab->decision.insert("/shoot/q\"uote.jpg", true);
  h.tab->decision.insert("/shoot/Ảnh đẹp.jpg", false);
  h.save = h.tmp.file("report.csv");
  h.tab->export_csv();
  ASSERT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(h.boxes[0].title, "Lưu báo cáo");
  EXPECT_EQ(h.boxes[0].text, "bao_cao_loc_anh.csv CSV (*.csv)");
  const std::string expected =
      "\xEF\xBB\xBF"
      "path,ket_luan,sua_tay,nhan,diem,net,so_mat,mat_nham,nghieng,phoi_sang,nhom,dep_nhat_nhom\r\n"
      "\"/shoot/a,b.jpg\",bo,,blur|eyes,100.0,37.2,2,1,1.5,-0.0,3,x\r\n"
      "\"/shoot/q\"\"uote.jpg\",giu,x,tilt|dup,86.5,0.1,0,0,-0.12,2.67,1,\r\n"
      "/shoot/Ảnh đẹp.jpg,bo,x,,0.2,100.0,1,0,12.35,0.14,,\r\n"
      "/shoot/hỏng.jpg,bo,,blur,0.0,0.0,0,0,0.0,0.0,,\r\n";
  EXPECT_EQ(read_all(h.save), expected);
  EXPECT_EQ(h.statuses, QStringList{"Đã lưu báo cáo " + h.save});

  // The dialog cancelled: nothing written, nothing said.
  h.save.clear();
  h.tab->export_csv();
  EXPECT_EQ(h.statuses.size(), 1);
}

TEST(CullTabFiles, CsvThatCannotBeWrittenIsReportedAndLeavesNoFile) {
  Harness h;
  const QString photo = h.photo("s/a.jpg");
  h.set_results({ok(photo)});
  write_all(h.tmp.file("blocker"), "a file, not a folder");
  struct Case {
    QString file;
    QString text;
  };
  const Case cases[] = {
      {h.tmp.file("blocker/report.csv"), "Không lưu được báo cáo vào tệp " + h.tmp.file("blocker/report.csv") +
                                             ". Hãy chọn thư mục khác còn chỗ trống và có quyền ghi."},
      {photo, "Không thể lưu báo cáo đè lên ảnh gốc " + photo + ". Hãy chọn tên tệp khác."},
  };
  const std::string photo_bytes = read_all(photo);
  for (const Case& c : cases) {
    h.boxes.clear();
    h.save = c.file;
    h.tab->export_csv();
    ASSERT_EQ(h.boxes.size(), 2u);
    EXPECT_EQ(h.boxes[1].kind, "warning");
    EXPECT_EQ(h.boxes[1].title, "Lỗi");
    EXPECT_EQ(h.boxes[1].text, c.text);
  }
  EXPECT_TRUE(h.statuses.isEmpty());
  EXPECT_EQ(read_all(photo), photo_bytes);
  EXPECT_EQ(files_below(h.tmp.file("s")), QStringList{"a.jpg"});
  EXPECT_EQ(read_all(h.tmp.file("blocker")), "a file, not a folder");
}
