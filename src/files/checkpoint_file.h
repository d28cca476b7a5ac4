// The checkpoint of a run, TITLE_checkpoint: everything a stopped run needs to go on to the same
// bytes it would have written without the stop, in a binary file that says when it is damaged.
//
// Layout (format version 4). Integers are unsigned little-endian of the width given, signed
// ones in two's complement; a double is the little-endian 64-bit pattern of its bits, so that
// every value (-0.0, subnormals, NaN payloads) comes back bit for bit. A string is a u32 byte
// count and its bytes; an optional value a u8 (0 absent, 1 present) and, when present, the value.
//   header      magic "ORVMDCKP" (8 bytes), u32 format version, u64 length of the whole file
//               in bytes, string program version
//   parameters  string title, string gas symbol, double asked temperature (K), double asked
//               density (mol/m^3), i64 particles N, double box edge L, double box volume Vol
//               (both natural units), double time step dt (natural time), i64 NumTime, i64 frame
//               stride, optional u64 seed, optional i64 equilibration steps, optional double
//               thermostat coupling time (ps, as taken), optional double until-error, u8 writes
//               the JSON summary, u8 equilibration until stationary (1; its steps are then the
//               cap), u8 box (0 reflecting walls, 1 periodic)
//   state       u8 phase (0 equilibration, 1 measured), i64 next step (the index in the time
//               loop of that phase of the step still to take), u64 count and doubles of the
//               positions, of the velocities and of the accelerations (3 N each, particle by
//               particle, x y z), double sum of the temperatures, double sum of the pressures,
//               u32 count of blobs and for each a string name and a string of bytes, optional
//               i64 byte length of the trajectory file, of the step log, of the equilibration file
//               and of the frames file, each when present followed by the u32 CRC-32 of the
//               file's first that many bytes, i64 frames written, optional i64 first wall hit step,
//               double last potential energy, double sum of the potential energies of the
//               second half, i64 count of them, u64 count and doubles of the measured
//               temperatures, the same of the measured pressures, i64 longest stay beyond a
//               wall, u64 count and i64 steps in a row beyond a wall of each particle, i64
//               sum over the measured steps of the atoms in the interior, double total energy
//               of the first measured row, double energy in play then, double largest drift
//               of the total energy from it
//   checksum    u32 CRC-32 (IEEE 802.3, as zlib computes it) of every byte before it
//
// The checksums find damage (a torn copy, a flipped bit, a file edited after the stop), not
// forgery: anyone who can write the files can write a checkpoint that fits them. A run that
// continues trusts a checkpoint as it trusts the run files beside it, and checks every field a
// forgery could set against the file's header and against bounds the run can take, so that
// no checkpoint can make it read past its end, allocate without bound, or cut a file to a
// length it never had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run_settings.h"

namespace orvantis::files {

constexpr char kCheckpointMagic[8] = {'O', 'R', 'V', 'M', 'D', 'C', 'K', 'P'};
constexpr std::uint32_t kCheckpointFormat = 4;  // raised whenever the layout changes

// The words on standard error of orvantis-md --continue when it refuses to continue a run, and
// then ends with status 1 having touched none of its files.
constexpr const char* kContinuationRefused = "cannot continue the run";

// What decides the numbers of a run: a continuation goes on only when its own are the same.
// Of the run's settings the file keeps what the layout names, each as the run takes it (the
// frame stride, the seed and the coupling time it takes, whether it writes the summary, ...);
// the run keeps those of its structure among the blobs of the state. Read back, settings are
// those a run takes again to go on with the same numbers: the step count NumTime, the
// --time-step when the run had one, and the coupling time and the seed it took, given.
struct CheckpointParameters {
  std::string title;
  std::string gas;           // gas symbol of the gas table
  double temperature = 0;    // asked temperature (K)
  double density = 0;        // asked density (mol/m^3)
  std::int64_t N = 0;        // particles
  double L = 0;              // box edge (natural length)
  double Vol = 0;            // box volume (natural volume)
  double dt = 0;             // time step (natural time)
  std::int64_t NumTime = 0;  // time steps of the measured run (it takes NumTime + 1)
  orvantis::settings::RunSettings settings;  // the run's settings (run_settings.h)
};

enum class CheckpointPhase : std::uint8_t { Equilibration = 0, Measured = 1 };

// Where the run stands at the start of step nextStep of its phase: its particles, its sums over
// the rows of the steps before, what it keeps of its own (blobs), and its files, each as long as
// it was at that moment.
struct CheckpointState {
  CheckpointPhase phase = CheckpointPhase::Measured;
  std::int64_t nextStep = 0;
  std::vector<double> r, v, a;  // 3 N each: x, y, z of particle 0, then of particle 1, ...
  double Tavg = 0;              // sum of the per-step temperatures of the phase (K)
  double Pavg = 0;              // sum of the per-step wall pressures of the phase (Pa)
  // State the time loop keeps in its own form, by name (a random source, block accumulators).
  std::map<std::string, std::string> blobs;
  // Bytes of each file; absent for a file the run does not write.
  std::optional<std::int64_t> trajectoryBytes, stepLogBytes, equilibrationBytes, framesBytes;
  // CRC-32 of those first bytes of each file (crc32); meaningful where the length is present.
  std::uint32_t trajectoryCrc = 0, stepLogCrc = 0, equilibrationCrc = 0, framesCrc = 0;
  std::int64_t frames = 0;                  // frames written
  std::optional<std::int64_t> firstWallHit;  // first step with a wall hit; absent: none yet
  double PE = 0;              // potential energy of the phase's last row (natural energy)
  double PEsum = 0;           // sum of PE over the rows of the phase's second half so far
  std::int64_t PEcount = 0;   // rows in that sum
  std::vector<double> T, P;   // per-step temperatures (K) and wall pressures (Pa) measured
  std::int64_t longestStayBeyondWall = 0;  // most measured steps in a row beyond a wall
  std::vector<std::int64_t> stays;  // N: steps in a row each particle has ended beyond a wall
  std::int64_t interiorAtoms = 0;   // atoms in the interior, summed over the measured steps
  double firstEnergy = 0;   // total energy of the first measured row (natural energy)
  double energyScale = 0;   // the energy in play in that row (natural energy)
  double largestDrift = 0;  // largest |total energy - firstEnergy| so far (natural energy)
};

struct Checkpoint {
  std::string programVersion;
  CheckpointParameters parameters;
  CheckpointState state;
};

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial and final value all ones)
// of the bytes, continued from crc, the CRC-32 of the bytes before them (0 for none):
// crc32(b, m, crc32(a, n)) is the CRC-32 of the n bytes a followed by the m bytes b.
std::uint32_t crc32(const void* bytes, std::size_t count, std::uint32_t crc = 0);

// Continues crc, the CRC-32 of the first from bytes of the regular file at path, to that of its
// first to bytes. Returns ""; otherwise a message naming the file and the reason, as when the
// file holds fewer than to bytes.
std::string continueFileCrc(const std::string& path, std::uint64_t from, std::uint64_t to,
                            std::uint32_t& crc);

// The bytes of the checkpoint file, in the layout above.
std::string encodeCheckpoint(const Checkpoint& checkpoint);

// Reads the bytes of a checkpoint file into out. Returns "" when they are a whole, undamaged
// checkpoint of this format written by orvantis-md programVersion, whose parameters are those of
// a run; otherwise the reason they are refused, as a phrase that follows the file's name ("is
// not a checkpoint of orvantis-md", "is cut short: ...", "is damaged: its step count or frame
// stride is not one a run can take", or, for settings that no run keeps together, the first
// one that differs from what the run of the others keeps, as parameterMismatch names it), and
// out is unspecified.
std::string decodeCheckpoint(const std::string& bytes, const std::string& programVersion,
                             Checkpoint& out);

// The first parameter that the file keeps in which a run's own parameters differ from those of
// a checkpoint, as a phrase naming it and both values; "" when they are all the same (doubles
// bit for bit).
std::string parameterMismatch(const CheckpointParameters& checkpoint,
                              const CheckpointParameters& own);

// Writes the checkpoint to path atomically: to path + ".partial", flushed to disk, renamed into
// place, and the directory flushed. Returns ""; on failure returns a message naming the file and
// the reason, and leaves whatever stood at path as it was and no partial file behind.
std::string writeCheckpoint(const std::string& path, const Checkpoint& checkpoint);

// Reads and decodes the checkpoint file at path (see decodeCheckpoint). Returns ""; otherwise a
// message naming the file and what is wrong with it.
std::string readCheckpoint(const std::string& path, const std::string& programVersion,
                           Checkpoint& out);

}  // namespace orvantis::files
