#pragma once
// One running instance per user: a lock file in USER_DIR held for the whole
// run. A lock left by a process that no longer runs is taken over.
#include <QLockFile>
#include <QString>

#include <memory>

namespace app {

inline constexpr const char* INSTANCE_LOCK = "orvan-album.lock";

struct InstanceLock {
  std::unique_ptr<QLockFile> lock;  // held while this lives; null when not taken
  bool other_running = false;       // another live process holds the lock
};

// Takes the lock in `dir` (USER_DIR when empty) without waiting. A folder
// where no lock file can be made gives neither a lock nor other_running: the
// program then starts unguarded rather than not at all.
InstanceLock lock_instance(const QString& dir = {});

// With the lock held, settles what a killed run left in USER_DIR (an
// install's temporary folder, see updater::settle_staging); without it
// nothing is touched, since another run may still use it.
void settle_left_behind(const InstanceLock& lock);

}  // namespace app
