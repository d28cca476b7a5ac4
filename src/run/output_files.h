// Run driver: the output files of a run, claimed and locked before any is emptied, and closed
// or discarded so that no incomplete file is left looking finished.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvantis::run {

// One of the output files: its name, its stream, the reason of its first failed write, and
// what the run may do with it when it fails. Only a regular file that this run locked and
// created or emptied, reached by its own name, is ever removed; a FIFO, a device or other
// special file is left alone, and a regular file reached through a symbolic link is emptied,
// not removed, so that neither the link nor its target disappears. A file that a standing
// checkpoint counts on is neither: it is cut back to its length at that checkpoint, so that
// nothing the checkpoint holds is lost.
struct OutputFile {
  const char* name;  // the title and the file's suffix; nullptr for a file not asked for
  FILE* fp;       // stream over fd; nullptr before it is opened and once it is closed
  int err;        // errno of the first failed write; 0 while every write succeeded
  int fd;         // descriptor of the open file; -1 before it is opened
  bool created;   // did not exist before this run
  bool locked;    // this run holds the lock on it (a regular file)
  bool regular;   // a regular file (directly or through a link)
  bool linked;    // the name is a symbolic link
  dev_t dev;      // identity of the file opened, to check that the name still names it
  ino_t ino;
  long long kept;  // bytes a standing checkpoint counts on; -1: none
  bool cutBack;    // its failed writing was taken back to those bytes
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

// The first of the first count files whose writing has failed, or nullptr. A file not opened
// has no failed write.
const OutputFile* firstFailedWrite(const OutputFile* files, int count);

// Opens the first count files in order (the trajectory file, the step log, the averages file,
// the frames file and the equilibration file) without changing them, and locks each regular
// one: only the run that holds the lock on a title's files writes them. A FIFO that no process
// reads yet is waited for until a reader comes or a stop signal (stopSignal). When a file cannot
// be claimed, gives up the ones before it (releaseOutputs), says on standard error why, naming
// the title prefix when another run holds the files, and returns false; when a stop signal
// ended the wait, it gives them up without a word and returns false.
bool claimOutputs(OutputFile* files, int count, const char* prefix);

// Gives up the first count claimed files before any of them was written or emptied: the ones
// this run created and holds the lock on are removed, every other stays exactly as it was.
void releaseOutputs(OutputFile* files, int count);

// Empties the first count claimed files, the regular ones, for the run to write.
void emptyOutputs(OutputFile* files, int count);

// Before any of the first count files is opened, for a run that continues: why one of them that
// is to be cut back to lengths[f] >= 0 bytes is there but is no regular file, or "". Such a
// file (a FIFO, a device) is refused before it is opened, so that the run never waits for it.
std::string specialFileToResume(const OutputFile* files, int count, const long long* lengths);

// Before: the first count files are claimed. For a run that continues: file f is cut back to
// lengths[f] bytes and written on from there, the bytes its checkpoint counts on (kept); with
// lengths[f] < 0 it is emptied. A file to cut
// back must have been there before the claim, be a regular file and hold at least lengths[f]
// bytes, the first lengths[f] of which have the CRC-32 crcs[f] (checkpoint_file.h), so that a
// file changed since the checkpoint is never continued as if whole; when one does not, standard
// error names it and what is wrong, the files are given up as releaseOutputs does, and false is
// returned.
bool resumeOutputs(OutputFile* files, int count, const char* prefix, const long long* lengths,
                   const std::uint32_t* crcs);

// Takes away what this run wrote into a file that must not stay: a regular file that a
// standing checkpoint counts on is cut back to the bytes it counts on, any other regular file
// removed, one reached through a link emptied, a special file left alone. Returns what was
// done, for the message that reports it, or "" when nothing could be done.
std::string discardOutput(OutputFile& file);

// Closes the first count files in order, passing over any already closed. A file whose writing
// or closing failed is named on standard error with the reason, and discarded. Returns false
// when any of them failed.
bool closeOutputs(OutputFile* files, int count);

}  // namespace orvantis::run
