// The MPI form of orvantis-sweep: rank 0 keeps queue and table; every rank runs points.
#include "sweep_mpi.h"

#include <mpi.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "point_process.h"
#include "run_files.h"
#include "scheduler.h"
#include "session.h"
#include "stop_signals.h"
#include "wire_format.h"

using orvantis::files::kExitFailure;
using orvantis::files::kExitOk;
using orvantis::files::kExitSignalBase;
using orvantis::system::stopSignal;

namespace orvantis::sweep {

namespace {

const int kTagPoint = 1;     // rank 0 to a rank: a point to run, or an empty message: no more
const int kTagResult = 2;    // a rank to rank 0: the encoded result of its point
const int kTagStop = 3;      // rank 0 to a rank: stop the running point; the signal's number
const int kTagStopping = 4;  // a rank to rank 0: a stop signal came, the signal's number

const auto kPollInterval = std::chrono::milliseconds(20);

// Rank 0's threads take turns at MPI (MPI_THREAD_SERIALIZED).
std::mutex mpiLock;

void sendText(const std::string& text, int rank, int tag) {
  MPI_Send(text.data(), static_cast<int>(text.size()), MPI_CHAR, rank, tag, MPI_COMM_WORLD);
}

std::string receiveText(const MPI_Status& status) {
  int length = 0;
  MPI_Get_count(&status, MPI_CHAR, &length);
  std::string text(length, '\0');
  MPI_Recv(text.data(), length, MPI_CHAR, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  return text;
}

// Receives the next message from source, with the tag it came with, if one has come.
bool receiveAny(int source, std::string& text, int& tag) {
  int arrived = 0;
  MPI_Status status;
  MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
  if (!arrived) return false;
  text = receiveText(status);
  tag = status.MPI_TAG;
  return true;
}

void noteStoppedRank(int rank, const std::string& signal) {
  const char* name = sigabbrev_np(atoi(signal.c_str()));
  fprintf(stderr, "orvantis-sweep: rank %d was stopped by SIG%s; it is handed no more points\n",
          rank, name != nullptr ? name : signal.c_str());
}

// Hands the point to rank and waits for its result, polling so that the other threads of
// rank 0 get their turns at MPI meanwhile. A stop signal of rank 0 is passed on to the rank;
// stopped is set when the rank says that a stop signal came to it.
PointResult runOnRank(int rank, const StatePoint& point, int steps, int& stopped) {
  {
    std::lock_guard<std::mutex> hold(mpiLock);
    sendText(encodePoint(point, steps), rank, kTagPoint);
  }
  bool passedOn = false;
  while (true) {
    {
      std::lock_guard<std::mutex> hold(mpiLock);
      if (stopSignal() != 0 && !passedOn) {
        sendText(std::to_string(stopSignal()), rank, kTagStop);
        passedOn = true;
      }
      std::string text;
      int tag = 0;
      if (receiveAny(rank, text, tag)) {
        if (tag == kTagResult) return decodeResult(text);
        noteStoppedRank(rank, text);
        stopped = 1;
        continue;
      }
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

// Ends every rank's wait for points, once the word of a rank stopped while it had no point
// has been taken.
void releaseRanks(int ranks) {
  std::string text;
  int tag = 0;
  for (int rank = 1; rank < ranks; rank++) {
    while (receiveAny(rank, text, tag))
      if (tag == kTagStopping) noteStoppedRank(rank, text);
    sendText("", rank, kTagPoint);
  }
}

int coordinate(const SweepOptions& options, const std::string& md, int ranks) {
  SweepSession session{options};
  std::vector<std::size_t> todo;
  try {
    todo = startSession(session);
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    releaseRanks(ranks);
    return kExitFailure;
  }
  if (!todo.empty())
    printf("orvantis-sweep: points to run: %zu, on %d ranks, one at a time each\n", todo.size(),
           ranks);
  flushConsole(session);
  std::vector<int> stopped(ranks, 0);  // element r is touched only by the thread of rank r
  std::vector<PointRunner> runners;
  runners.push_back([&](std::size_t k) {
    const StatePoint& point = session.points[k];
    return runPoint(md, pointTitle(options.name, point), point, options.grid, 0,
                    !options.restart);
  });
  for (int rank = 1; rank < ranks; rank++)
    runners.push_back([&, rank](std::size_t k) {
      return runOnRank(rank, session.points[k], options.grid.settings.steps, stopped[rank]);
    });
  schedulePoints(
      todo, runners, [&](std::size_t k) { recordStart(session, k); },
      [&](std::size_t k, const PointResult& done) { recordResult(session, k, done); },
      [&] { keepTableCurrent(session); }, [&](std::size_t rank) { return stopped[rank] != 0; });
  releaseRanks(ranks);
  return finishSession(session);
}

// Runs the points rank 0 hands out, one at a time, until it says there are no more. A stop
// signal to this rank, or one that rank 0 passes on, reaches the running point, which stops at
// a step boundary; rank 0 is told of this rank's own signal, so that it hands out no more
// points here. Returns kExitSignalBase + the stop signal when one came, kExitOk otherwise.
int serve(const SweepOptions& options, const std::string& md) {
  int stop = 0;  // the stop signal of this rank, or the one rank 0 passed on; 0 while none
  std::future<PointResult> running;
  while (true) {
    if (stop == 0 && stopSignal() != 0) {
      stop = stopSignal();
      forwardStopSignal(stop);
      sendText(std::to_string(stop), 0, kTagStopping);
    }
    if (running.valid() &&
        running.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      sendText(encodeResult(running.get()), 0, kTagResult);
    std::string text;
    int tag = 0;
    if (!receiveAny(0, text, tag)) {
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    if (tag == kTagStop) {
      if (stop == 0) stop = atoi(text.c_str());
      forwardStopSignal(stop);
      continue;
    }
    StatePoint point;
    SweepGrid grid = options.grid;
    if (!decodePoint(text, point, grid.settings.steps)) break;
    if (stop != 0 || stopSignal() != 0) {
      // A point handed out before rank 0 learnt of the stop is not run.
      PointResult notRun;
      notRun.status = PointStatus::Interrupted;
      sendText(encodeResult(notRun), 0, kTagResult);
      continue;
    }
    running = std::async(std::launch::async, [&options, &md, point, grid] {
      return runPoint(md, pointTitle(options.name, point), point, grid, 0, !options.restart);
    });
  }
  return stop != 0 ? kExitSignalBase + stop : kExitOk;
}

}  // namespace

int runWithMpi(const SweepOptions& options, const std::string& md) {
  int provided = 0;
  MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided);
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  if (provided < MPI_THREAD_SERIALIZED && ranks > 1) {
    if (rank == 0)
      fprintf(stderr, "orvantis-sweep: this MPI library cannot be used from several threads\n");
    MPI_Abort(MPI_COMM_WORLD, kExitFailure);
  }
  int status = rank == 0 ? coordinate(options, md, ranks) : serve(options, md);
  MPI_Finalize();
  return status;
}

}  // namespace orvantis::sweep
