#pragma once
// Files written and closed inside a set of folders, one kernel watch per
// folder (inotify), however many files they hold: `written` gives each
// file's folder (as added) and name.
// A folder watch of QFileSystemWatcher tells only of files added, removed,
// renamed or touched, not of one rewritten in place. GUI thread only;
// without inotify (or past its limits) nothing is told.
#include <QHash>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace ui::common {

class FolderWrites : public QObject {
  Q_OBJECT
 public:
  explicit FolderWrites(QObject* parent = nullptr);
  ~FolderWrites() override;

  void add(const QString& dir);
  void remove(const QString& dir);

 signals:
  void written(const QString& dir, const QString& name);

 private:
  void read_events();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QHash<int, QString> dirs_;  // watch -> folder
  QHash<QString, int> watches_;
};

}  // namespace ui::common
