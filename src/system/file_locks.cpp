// Locks on files: the holder of a flock, as /proc/locks lists it.
#include "file_locks.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>

namespace orvantis::system {

// Scans /proc/locks line by line until a FLOCK entry matches the inode and both device numbers,
// then returns its process id.
int flockHolder(dev_t dev, ino_t ino) {
  FILE* locks = fopen("/proc/locks", "r");
  if (locks == nullptr) return 0;
  char entry[256];
  int holder = 0;
  while (holder == 0 && fgets(entry, sizeof entry, locks) != nullptr) {
    char kind[16];
    int pid;
    unsigned devMajor, devMinor;
    unsigned long inode;
    // A waiting process is listed with "->" before the kind, so %d meets a word, fewer than 5
    // fields convert and the line is passed over.
    if (sscanf(entry, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &pid, &devMajor, &devMinor,
               &inode) == 5 &&
        strcmp(kind, "FLOCK") == 0 && inode == ino && devMajor == major(dev) &&
        devMinor == minor(dev) && pid > 0)
      holder = pid;
  }
  fclose(locks);
  return holder;
}

}  // namespace orvantis::system
