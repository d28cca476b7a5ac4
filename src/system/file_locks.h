// Locks on files: which process holds one.
#pragma once

#include <sys/types.h>

namespace orvantis::system {

// The process holding a flock on the file with this device and inode number, from /proc/locks
// where the system has it; 0 when it does not say.
int flockHolder(dev_t dev, ino_t ino);

}  // namespace orvantis::system
