// The MPI form of orvantis-sweep: rank 0 keeps queue and table; every rank runs points.
#include "sweep_mpi.h"

#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "point_process.h"
#include "run_files.h"
#include "scheduler.h"
#include "session.h"
#include "wire_format.h"

namespace {

const int kTagPoint = 1;   // rank 0 to a rank: a point to run, or an empty message to stop
const int kTagResult = 2;  // a rank to rank 0: the encoded result of its point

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

// Hands the point to rank and waits for its result, polling so that the other threads of
// rank 0 get their turns at MPI meanwhile.
PointResult runOnRank(int rank, const StatePoint& point, int steps) {
  {
    std::lock_guard<std::mutex> hold(mpiLock);
    sendText(encodePoint(point, steps), rank, kTagPoint);
  }
  while (true) {
    {
      std::lock_guard<std::mutex> hold(mpiLock);
      int arrived = 0;
      MPI_Status status;
      MPI_Iprobe(rank, kTagResult, MPI_COMM_WORLD, &arrived, &status);
      if (arrived) return decodeResult(receiveText(status));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int coordinate(const SweepOptions& options, const std::string& md, int ranks) {
  SweepSession session{options};
  std::vector<std::size_t> todo;
  try {
    todo = startSession(session);
  } catch (const std::runtime_error& error) {
    fprintf(stderr, "orvantis-sweep: %s\n", error.what());
    MPI_Abort(MPI_COMM_WORLD, kExitFailure);
  }
  if (!todo.empty())
    printf("orvantis-sweep: points to run: %zu, on %d ranks, one at a time each\n", todo.size(),
           ranks);
  fflush(stdout);
  std::vector<PointRunner> runners;
  runners.push_back([&](std::size_t k) {
    const StatePoint& point = session.points[k];
    return runPoint(md, pointTitle(options.name, point), point, options.grid, 0);
  });
  for (int rank = 1; rank < ranks; rank++)
    runners.push_back([&, rank](std::size_t k) {
      return runOnRank(rank, session.points[k], options.grid.steps);
    });
  schedulePoints(
      todo, runners, [&](std::size_t k) { recordStart(session, k); },
      [&](std::size_t k, const PointResult& done) { recordResult(session, k, done); });
  for (int rank = 1; rank < ranks; rank++) sendText("", rank, kTagPoint);
  return finishSession(session);
}

// Runs the points rank 0 hands out until it says stop. A rank that has been told to stop by a
// signal runs no further point: each comes back as interrupted at once.
int serve(const SweepOptions& options, const std::string& md) {
  while (true) {
    MPI_Status status;
    MPI_Probe(0, kTagPoint, MPI_COMM_WORLD, &status);
    StatePoint point;
    SweepGrid grid;
    if (!decodePoint(receiveText(status), point, grid.steps)) return kExitOk;
    PointResult result;
    schedulePoints(
        {0}, {[&](std::size_t) {
          return runPoint(md, pointTitle(options.name, point), point, grid, 0);
        }},
        [](std::size_t) {}, [&](std::size_t, const PointResult& done) { result = done; });
    if (result.status == PointStatus::Pending) result.status = PointStatus::Interrupted;
    sendText(encodeResult(result), 0, kTagResult);
  }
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
