#include "shell/instance.h"

#include "support/paths.h"
#include "updater/updater.h"

#include <QDir>

namespace app {

InstanceLock lock_instance(const QString& dir) {
  const QString folder = dir.isEmpty() ? paths::USER_DIR() : dir;
  QDir().mkpath(folder);
  InstanceLock out;
  auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(INSTANCE_LOCK));
  // The lock lives as long as the program: only a dead holder makes it stale,
  // never its age.
  lock->setStaleLockTime(0);
  if (lock->tryLock(0)) out.lock = std::move(lock);
  else out.other_running = lock->error() == QLockFile::LockFailedError;
  return out;
}

void settle_left_behind(const InstanceLock& lock) {
  if (lock.lock) updater::settle_staging();
}

}  // namespace app
