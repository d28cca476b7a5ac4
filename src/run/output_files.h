// Run driver: the output files of a run, claimed and locked before any is emptied, and closed
// or discarded so that no incomplete file is left looking finished.
#pragma once

#include <sys/types.h>

#include <cstdio>

// One of the output files: its name, its stream, the reason of its first failed write, and
// what the run may do with it when it fails. Only a regular file that this run created or
// emptied, reached by its own name, is ever removed; a FIFO, a device or other special file is
// left alone, and a regular file reached through a symbolic link is emptied, not removed, so
// that neither the link nor its target disappears.
struct OutputFile {
  const char* name;  // the title and the file's suffix; nullptr for a file not asked for
  FILE* fp;       // stream over fd; nullptr before it is opened and once it is closed
  int err;        // errno of the first failed write; 0 while every write succeeded
  int fd;         // descriptor of the open file; -1 before it is opened
  bool created;   // did not exist before this run
  bool regular;   // a regular file (directly or through a link)
  bool linked;    // the name is a symbolic link
  dev_t dev;      // identity of the file opened, to check that the name still names it
  ino_t ino;
};

// The output file of that name, not yet opened; nullptr names a file that is not asked for, and
// that the routines below pass over.
OutputFile outputFile(const char* name);

// The output files in the order they are opened; the frames file and the equilibration file
// only when they are asked for.
enum { kTrajectory, kStepLog, kAverages, kFrames, kEquilibration, kMaxOutputs };

// Notes the result of a write to the file: a negative one is its first failure, unless one came
// before.
void noteWrite(OutputFile& file, int result);

// Opens the first count files in order (the trajectory file, the step log, the averages file,
// the frames file and the equilibration file), and empties them only once all are open and
// locked: a run that cannot start leaves the files of an earlier run as they were. Says on
// standard error why it cannot start, naming the title prefix when another run holds the files.
bool openOutputs(OutputFile* files, int count, const char* prefix);

// Takes away what this run wrote into a file that must not stay: a regular file is removed,
// one reached through a link emptied, a special file left alone. Returns what was done, for
// the message that reports it, or nullptr when nothing could be done.
const char* discardOutput(OutputFile& file);

// Closes the first count files in order, passing over any already closed. A file whose writing
// or closing failed is named on standard error with the reason, and discarded. Returns false
// when any of them failed.
bool closeOutputs(OutputFile* files, int count);
