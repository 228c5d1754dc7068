// The lock file that keeps a second scanner out.
#pragma once

inline constexpr char kLockPath[] = "/tmp/zyn-blindscan.lock";

// Opens (creating) the lock file and locks it exclusively without waiting.
// The descriptor stays open, and the lock held, until the process ends.
// false when the file cannot be opened, is not a regular file (a link left
// in /tmp by someone else, say), or another scanner holds it.
bool lock_take(const char *path);
