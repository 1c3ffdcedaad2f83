#include "tabkit.h"
#include "support/usererror.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tabkit {

ui::common::Prompts prompts(const std::shared_ptr<PromptLog>& log) {
  ui::common::Prompts p;
  p.pick_folder = [log](QWidget*, const QString& caption, const QString& start) {
    log->folder_asks << caption + "|" + start;
    return log->folder_answer;
  };
  p.save_file = [log](QWidget*, const QString& caption, const QString& suggested, const QString& filter) {
    log->save_asks << caption + "|" + suggested + "|" + filter;
    return log->save_answer;
  };
  p.information = [log](QWidget*, const QString& title, const QString& text) { log->infos << title + "|" + text; };
  p.warning = [log](QWidget*, const QString& title, const QString& text) { log->warnings << title + "|" + text; };
  p.question = [log](QWidget*, const QString& title, const QString& text) {
    log->questions << title + "|" + text;
    return log->question_answer;
  };
  p.offer = [log](QWidget*, const QString& title, const QString& text, const QString& action, const QString& close,
                  bool warning) {
    EXPECT_EQ(action, "Mở thư mục");
    EXPECT_EQ(close, "Đóng");
    log->copy_results << title + "|" + text + "|" + (warning ? "warning" : "information");
    if (log->during_copy_result) log->during_copy_result();
    return log->copy_answer;
  };
  p.open_folder = [log](const QString& folder) { log->opened << folder; };
  return p;
}

void FakeEngine::release(int n) {
  {
    const std::lock_guard lock(m);
    allowed += n;
  }
  cv.notify_all();
}

int FakeEngine::calls() {
  const std::lock_guard lock(m);
  return int(analysed.size());
}

sievebench::Engine engine(const std::shared_ptr<FakeEngine>& fake) {
  sievebench::Engine e;
  e.analyze = [fake](const QString& path, const culling::Options& opts) {
    std::unique_lock lock(fake->m);
    fake->analysed << path;
    const int seed = int(fake->analysed.size());
    fake->cv.wait(lock, [&] { return fake->allowed > 0; });
    --fake->allowed;
    if (!fake->fail_on.isEmpty() && QFileInfo(path).fileName() == fake->fail_on)
      throw UserError("Ảnh hỏng giữa chừng");
    culling::Result r = fake->make ? fake->make(path) : clean_record(path, seed);
    lock.unlock();
    r.path = path;
    if (!opts.ai_dup) r.emb.clear();
    culling::classify(r, opts);
    return r;
  };
  e.load_cache = [fake](const QString& key) {
    const std::lock_guard lock(fake->m);
    culling::CacheMap map;
    const auto it = fake->saved.find(key);
    if (it != fake->saved.end())
      for (const culling::Result& r : it->second) map.put(r.path, r);
    return map;
  };
  e.save_cache = [fake](const QString& key, const std::vector<culling::Result>& rs) {
    const std::lock_guard lock(fake->m);
    std::vector<culling::Result> keep;
    for (const culling::Result& r : rs)
      if (r.error.isEmpty()) keep.push_back(r);
    fake->saved[key] = keep;
    ++fake->saves[key];
  };
  e.is_fresh = [fake](const culling::Result&, const QString& path) {
    const std::lock_guard lock(fake->m);
    return !fake->stale.contains(path);
  };
  e.embeddings_on = [fake] {
    const std::lock_guard lock(fake->m);
    return fake->embeddings;
  };
  return e;
}

culling::Result clean_record(const QString& path, int seed) {
  culling::Result r{.path = path, .sharp = 70, .exposure = 0.0, .tilt_deg = 0.5, .faces = 1};
  // Hashes far apart (alternating bit blocks), so no two photos share a moment.
  r.dhash = 0x9E3779B97F4A7C15ull * static_cast<unsigned>(seed + 1);
  r.emb.assign(32, 0.0);
  r.emb[static_cast<std::size_t>(seed) % 32] = 1.0;
  r.mtime = 1000.0;
  return r;
}

QStringList touch(const QString& dir, const QStringList& names) {
  QStringList out;
  for (const QString& n : names) {
    const QString p = QDir(dir).filePath(n);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
    out << p;
  }
  return out;
}

Bench::Bench() {
  tab = std::make_unique<sievebench::CullTab>(engine(fake), prompts(log));
  QObject::connect(tab.get(), &sievebench::CullTab::status, [this](const QString& s) { statuses << s; });
  tab->resize(1300, 850);
  tab->show();
}

Bench::~Bench() {
  if (tab->worker && tab->worker->isRunning()) {
    tab->worker->cancel();
    fake->release(1 << 20);
    tab->worker->wait(20000);
  }
}

void Bench::scan(const QStringList& paths) {
  tab->run(paths);
  wait();
}

void Bench::wait() {
  if (tab->worker) {
    EXPECT_TRUE(tab->worker->wait(20000));
  }
}

QStringList filter_texts(const sievebench::CullTab& tab) {
  QStringList out;
  for (int i = 0; i < tab.filter->count(); ++i) out << tab.filter->itemText(i);
  return out;
}

QString cell(const sievebench::CullTab& tab, int row, int col) {
  const QTableWidgetItem* item = tab.table->item(row, col);
  return item ? item->text() : QString("<none>");
}

}  // namespace tabkit
