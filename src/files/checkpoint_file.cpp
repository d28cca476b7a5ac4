// The checkpoint file: its bytes, their checks, and its atomic replacement.
#include "checkpoint_file.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <utility>

#include "atomic_file.h"
#include "gas.h"
#include "run_files.h"

using orvantis::settings::RunSettings;

namespace orvantis::files {

namespace {

constexpr std::size_t kHeaderBytes = sizeof kCheckpointMagic + 4 + 8;  // before the version
constexpr std::size_t kChecksumBytes = 4;

constexpr std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; n++) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double doubleOf(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Appends values to the bytes of a checkpoint in its layout.
class Writer {
 public:
  std::string bytes;

  void u8(std::uint8_t x) { bytes.push_back(static_cast<char>(x)); }
  void u32(std::uint32_t x) { little(x, 4); }
  void u64(std::uint64_t x) { little(x, 8); }
  void i64(std::int64_t x) { u64(static_cast<std::uint64_t>(x)); }
  void f64(double x) { u64(bitsOf(x)); }
  void text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes += s;
  }
  void doubles(const std::vector<double>& xs) {
    u64(xs.size());
    for (double x : xs) f64(x);
  }
  void integers(const std::vector<std::int64_t>& xs) {
    u64(xs.size());
    for (std::int64_t x : xs) i64(x);
  }
  template <class T, class Put>
  void optional(const std::optional<T>& x, Put put) {
    u8(x.has_value());
    if (x) (this->*put)(*x);
  }

 private:
  void little(std::uint64_t x, int width) {
    for (int k = 0; k < width; k++) u8(static_cast<std::uint8_t>(x >> (8 * k)));
  }
};

// Takes values from the bytes of a checkpoint in its layout. The first value that does not fit
// in what is left, or is not one its field may hold, makes the reader fail, naming the field;
// every later read gives zeros.
class Reader {
 public:
  Reader(const std::string& bytes, std::size_t at, std::size_t end)
      : bytes_(bytes), at_(at), end_(end) {}

  const std::string& failure() const { return failure_; }
  std::size_t at() const { return at_; }

  std::uint8_t u8(const char* field) {
    return static_cast<std::uint8_t>(little(1, field));
  }
  std::uint32_t u32(const char* field) { return static_cast<std::uint32_t>(little(4, field)); }
  std::uint64_t u64(const char* field) { return little(8, field); }
  std::int64_t i64(const char* field) { return static_cast<std::int64_t>(little(8, field)); }
  double f64(const char* field) { return doubleOf(little(8, field)); }
  bool flag(const char* field) {
    std::uint8_t x = u8(field);
    if (x > 1) fail(field, "is neither 0 nor 1");
    return x == 1;
  }
  std::string text(const char* field) {
    std::uint32_t size = u32(field);
    if (!take(size, field)) return "";
    return bytes_.substr(at_ - size, size);
  }
  std::vector<double> doubles(const char* field) { return values(&Reader::f64, field); }
  std::vector<std::int64_t> integers(const char* field) { return values(&Reader::i64, field); }
  template <class T>
  std::optional<T> optional(T (Reader::*get)(const char*), const char* field) {
    if (!flag(field)) return std::nullopt;
    return (this->*get)(field);
  }
  void fail(const char* field, const char* what) {
    if (failure_.empty()) failure_ = std::string(field) + " " + what;
  }

 private:
  // A u64 count and that many values of 8 bytes each.
  template <class T>
  std::vector<T> values(T (Reader::*get)(const char*), const char* field) {
    std::uint64_t count = u64(field);
    if (count > (end_ - at_) / 8) {
      fail(field, "count more values than the file holds");
      return {};
    }
    std::vector<T> xs(count);
    for (T& x : xs) x = (this->*get)(field);
    return xs;
  }
  bool take(std::size_t count, const char* field) {
    if (!failure_.empty()) return false;
    if (count > end_ - at_) {
      fail(field, "runs past the end of the checkpoint");
      return false;
    }
    at_ += count;
    return true;
  }
  std::uint64_t little(int width, const char* field) {
    if (!take(width, field)) return 0;
    std::uint64_t x = 0;
    for (int k = 0; k < width; k++)
      x |= std::uint64_t(static_cast<unsigned char>(bytes_[at_ - width + k])) << (8 * k);
    return x;
  }

  const std::string& bytes_;
  std::size_t at_, end_;
  std::string failure_;
};

// The length and the CRC-32 of each file of the state, in the order of the layout.
template <class State>
auto fileLengths(State& s) {
  using Length = decltype(&s.trajectoryBytes);
  using Crc = decltype(&s.trajectoryCrc);
  return std::array<std::pair<Length, Crc>, 4>{{{&s.trajectoryBytes, &s.trajectoryCrc},
                                                {&s.stepLogBytes, &s.stepLogCrc},
                                                {&s.equilibrationBytes, &s.equilibrationCrc},
                                                {&s.framesBytes, &s.framesCrc}}};
}

// The settings as the layout keeps them: each as the run takes it.
struct KeptSettings {
  std::int64_t frameStride = 0;
  std::optional<std::uint64_t> seed;               // absent: the run of no seed
  std::optional<std::int64_t> equilibrationSteps;  // absent: no equilibration
  std::optional<double> couplingTime;              // the thermostat's (ps)
  std::optional<double> untilError;
  bool writesSummary = false;
  bool equilibrateAuto = false;
  Boundary box = Boundary::Walls;
};

// Those of the measurement options only when the run has them: a plain run has none of them,
// and no seed.
KeptSettings keptOf(const RunSettings& settings) {
  KeptSettings kept;
  kept.frameStride = settings.frames;
  kept.writesSummary = orvantis::settings::wantsSummary(settings);
  if (kept.writesSummary) kept.seed = orvantis::settings::seedOf(settings);
  if (settings.equilibrate > 0) {
    kept.equilibrationSteps = settings.equilibrate;
    kept.couplingTime = orvantis::settings::couplingTimeOf(settings);
  }
  kept.untilError = settings.untilError;
  kept.equilibrateAuto = settings.equilibrateAuto;
  kept.box = settings.boundary;
  return kept;
}

// The --time-step of a run of dt with its gas and its summary (fs), none when it steps with its
// gas's: the step as it was typed, a decimal of at most 15 digits, from which the run's set-up
// makes its dt again bit for bit. A run without the summary had none, and a step of another dt
// in it is a damage that the check of the parameters names.
std::optional<double> askedTimeStep(const std::string& gasSymbol, double dt, bool writesSummary) {
  const Gas& gas = gasFor(gasSymbol.c_str());
  if (!writesSummary || dt == timeStepSeconds(gas.symbol) / gas.timefac) return std::nullopt;
  char typed[32];
  snprintf(typed, sizeof typed, "%.15g",
           dt * gas.timefac * orvantis::settings::kFemtosecondsPerSecond);
  return strtod(typed, nullptr);
}

// The settings a run takes again from what the layout keeps of them, with the step count and
// the time step of p. A count that no run can take makes the reader fail.
RunSettings settingsOf(const KeptSettings& kept, const CheckpointParameters& p, Reader& in) {
  RunSettings settings;
  if (p.NumTime < 1 || p.NumTime > INT_MAX - 1 || kept.frameStride < 0 ||
      kept.frameStride > INT_MAX - 1)
    in.fail("its step count or frame stride", "is not one a run can take");
  if (kept.equilibrationSteps &&
      (*kept.equilibrationSteps < 1 || *kept.equilibrationSteps > INT_MAX - 1))
    in.fail("its equilibration steps", "are not a count a run can take");
  if (!in.failure().empty()) return settings;
  settings.steps = static_cast<int>(p.NumTime);
  settings.frames = static_cast<int>(kept.frameStride);
  settings.boundary = kept.box;
  if (kept.equilibrationSteps) settings.equilibrate = static_cast<int>(*kept.equilibrationSteps);
  settings.equilibrateAuto = kept.equilibrateAuto;
  settings.couplingTime = kept.couplingTime;
  if (kept.seed && kept.writesSummary) settings.seed = static_cast<unsigned>(*kept.seed);
  settings.untilError = kept.untilError;
  settings.timeStep = askedTimeStep(p.gas, p.dt, kept.writesSummary);
  settings.json = kept.writesSummary;
  return settings;
}

void putParameters(Writer& out, const CheckpointParameters& p) {
  const KeptSettings kept = keptOf(p.settings);
  out.text(p.title);
  out.text(p.gas);
  out.f64(p.temperature);
  out.f64(p.density);
  out.i64(p.N);
  out.f64(p.L);
  out.f64(p.Vol);
  out.f64(p.dt);
  out.i64(p.NumTime);
  out.i64(kept.frameStride);
  out.optional(kept.seed, &Writer::u64);
  out.optional(kept.equilibrationSteps, &Writer::i64);
  out.optional(kept.couplingTime, &Writer::f64);
  out.optional(kept.untilError, &Writer::f64);
  out.u8(kept.writesSummary);
  out.u8(kept.equilibrateAuto);
  out.u8(kept.box == Boundary::Periodic);
}

void putState(Writer& out, const CheckpointState& s) {
  out.u8(static_cast<std::uint8_t>(s.phase));
  out.i64(s.nextStep);
  out.doubles(s.r);
  out.doubles(s.v);
  out.doubles(s.a);
  out.f64(s.Tavg);
  out.f64(s.Pavg);
  out.u32(static_cast<std::uint32_t>(s.blobs.size()));
  for (const auto& [name, blob] : s.blobs) {
    out.text(name);
    out.text(blob);
  }
  for (const auto& [bytes, crc] : fileLengths(s)) {
    out.optional(*bytes, &Writer::i64);
    if (*bytes) out.u32(*crc);
  }
  out.i64(s.frames);
  out.optional(s.firstWallHit, &Writer::i64);
  out.f64(s.PE);
  out.f64(s.PEsum);
  out.i64(s.PEcount);
  out.doubles(s.T);
  out.doubles(s.P);
  out.i64(s.longestStayBeyondWall);
  out.integers(s.stays);
  out.i64(s.interiorAtoms);
  out.f64(s.firstEnergy);
  out.f64(s.energyScale);
  out.f64(s.largestDrift);
}

// The parameters and, in kept, what the layout keeps of their settings.
CheckpointParameters takeParameters(Reader& in, KeptSettings& kept) {
  CheckpointParameters p;
  p.title = in.text("the title");
  p.gas = in.text("the gas");
  p.temperature = in.f64("the temperature");
  p.density = in.f64("the density");
  p.N = in.i64("the particle count");
  p.L = in.f64("the box edge");
  p.Vol = in.f64("the box volume");
  p.dt = in.f64("the time step");
  p.NumTime = in.i64("the step count");
  kept.frameStride = in.i64("the frame stride");
  kept.seed = in.optional(&Reader::u64, "the seed");
  kept.equilibrationSteps = in.optional(&Reader::i64, "the equilibration steps");
  kept.couplingTime = in.optional(&Reader::f64, "the coupling time");
  kept.untilError = in.optional(&Reader::f64, "the until-error");
  kept.writesSummary = in.flag("the summary flag");
  kept.equilibrateAuto = in.flag("the automatic equilibration");
  kept.box = in.flag("the box") ? Boundary::Periodic : Boundary::Walls;
  return p;
}

CheckpointState takeState(Reader& in, std::int64_t N) {
  CheckpointState s;
  std::uint8_t phase = in.u8("the phase");
  if (phase > 1) in.fail("the phase", "is neither equilibration nor measured");
  s.phase = static_cast<CheckpointPhase>(phase);
  s.nextStep = in.i64("the next step");
  s.r = in.doubles("the positions");
  s.v = in.doubles("the velocities");
  s.a = in.doubles("the accelerations");
  for (const auto* xs : {&s.r, &s.v, &s.a})
    if (N < 0 || xs->size() != 3 * static_cast<std::uint64_t>(N))
      in.fail("the particle arrays", "do not hold 3 N values");
  s.Tavg = in.f64("the sum of the temperatures");
  s.Pavg = in.f64("the sum of the pressures");
  for (std::uint32_t count = in.u32("the blob count"); count > 0 && in.failure().empty();
       count--) {
    std::string name = in.text("a blob name");
    s.blobs[name] = in.text("a blob");
  }
  for (const auto& [bytes, crc] : fileLengths(s)) {
    *bytes = in.optional(&Reader::i64, "a file length");
    if (*bytes) *crc = in.u32("a file's CRC-32");
  }
  s.frames = in.i64("the frames written");
  s.firstWallHit = in.optional(&Reader::i64, "the first wall hit");
  s.PE = in.f64("the last potential energy");
  s.PEsum = in.f64("the sum of the potential energies");
  s.PEcount = in.i64("the count of the potential energies");
  s.T = in.doubles("the measured temperatures");
  s.P = in.doubles("the measured pressures");
  s.longestStayBeyondWall = in.i64("the longest stay beyond a wall");
  s.stays = in.integers("the stays beyond a wall");
  s.interiorAtoms = in.i64("the atoms in the interior");
  s.firstEnergy = in.f64("the first total energy");
  s.energyScale = in.f64("the energy in play");
  s.largestDrift = in.f64("the largest drift of the energy");
  return s;
}

std::uint32_t storedChecksum(const std::string& bytes) {
  Reader in(bytes, bytes.size() - kChecksumBytes, bytes.size());
  return in.u32("the checksum");
}

// The reason to refuse a file of size bytes whose first bytes are head (all of them, or at least
// the header), or "": the magic, the format and the length the header gives.
std::string sizeRefusal(const std::string& head, std::uint64_t size) {
  std::size_t compared = std::min(head.size(), sizeof kCheckpointMagic);
  if (std::memcmp(head.data(), kCheckpointMagic, compared) != 0)
    return "is not a checkpoint of orvantis-md";
  char why[160];
  if (size < kHeaderBytes) {
    snprintf(why, sizeof why, "is cut short: it holds %" PRIu64 " bytes, fewer than its header",
             size);
    return why;
  }
  Reader in(head, sizeof kCheckpointMagic, kHeaderBytes);
  std::uint32_t format = in.u32("the format");
  std::uint64_t length = in.u64("the length");
  if (format != kCheckpointFormat) {
    snprintf(why, sizeof why,
             "is in checkpoint format %" PRIu32 "; this orvantis-md reads format %" PRIu32,
             format, kCheckpointFormat);
    return why;
  }
  if (size < length) {
    snprintf(why, sizeof why, "is cut short: it holds %" PRIu64 " of its %" PRIu64 " bytes",
             size, length);
    return why;
  }
  if (size > length || length < kHeaderBytes + kChecksumBytes) {
    snprintf(why, sizeof why,
             "is damaged: it holds %" PRIu64 " bytes where its header gives %" PRIu64, size,
             length);
    return why;
  }
  return "";
}

// The header's reason to refuse bytes, or "": the magic, the format, the length and the checksum.
std::string headerRefusal(const std::string& bytes) {
  std::string refusal = sizeRefusal(bytes, bytes.size());
  if (!refusal.empty()) return refusal;
  if (crc32(bytes.data(), bytes.size() - kChecksumBytes) != storedChecksum(bytes))
    return "is damaged: its checksum does not match its contents";
  return "";
}

// Reads the checkpoint file at path into bytes, no further than its header says, and only from
// a regular file of that size: a FIFO, a device or a file that is longer or shorter than its
// header gives is refused before its contents are read, so that no read can block or run on
// without end. Returns ""; otherwise a message naming the file and the reason.
std::string readCheckpointBytes(const std::string& path, std::string& bytes) {
  OpenFile file(path);
  if (file.fd < 0) return "cannot read '" + path + "': " + strerror(file.err);
  if (!file.regular) return "the checkpoint '" + path + "' is not a regular file";
  std::string error = readUpTo(file.fd, path, kHeaderBytes, bytes);
  if (!error.empty()) return error;
  std::string refusal = sizeRefusal(bytes, file.size);
  if (!refusal.empty()) return "the checkpoint '" + path + "' " + refusal;
  try {
    bytes.reserve(file.size);
  } catch (const std::exception&) {
    return "cannot read '" + path + "': " + strerror(ENOMEM);
  }
  return readUpTo(file.fd, path, file.size, bytes);
}

std::string shown(double x) {
  char text[40];
  snprintf(text, sizeof text, "%.17g", x);
  return text;
}
std::string shown(std::int64_t x) { return std::to_string(x); }
std::string shown(std::uint64_t x) { return std::to_string(x); }
std::string shown(bool x) { return x ? "yes" : "no"; }
std::string shown(const std::string& x) { return "'" + x + "'"; }
std::string shown(Boundary x) { return orvantis::settings::boundaryName(x); }
template <class T>
std::string shown(const std::optional<T>& x) {
  return x ? shown(*x) : "none";
}

bool same(double x, double y) { return bitsOf(x) == bitsOf(y); }
template <class T>
bool same(const T& x, const T& y) {
  return x == y;
}
template <class T>
bool same(const std::optional<T>& x, const std::optional<T>& y) {
  return x.has_value() == y.has_value() && (!x || same(*x, *y));
}

// Compares one parameter; the first difference found is the one reported.
class Comparison {
 public:
  template <class T>
  void check(const char* name, const T& checkpoint, const T& own) {
    if (!difference.empty() || same(checkpoint, own)) return;
    difference = std::string("was written for a run whose ") + name + " is " + shown(checkpoint) +
                 "; this run's is " + shown(own);
  }
  std::string difference;
};

// The first difference between the parameters of a checkpoint and a run's own, the settings as
// the layout keeps them; "" when there is none.
std::string firstDifference(const CheckpointParameters& checkpoint, const KeptSettings& kept,
                            const CheckpointParameters& own, const KeptSettings& ownKept) {
  Comparison c;
  c.check("title", checkpoint.title, own.title);
  c.check("gas", checkpoint.gas, own.gas);
  c.check("asked temperature (K)", checkpoint.temperature, own.temperature);
  c.check("asked density (mol/m^3)", checkpoint.density, own.density);
  c.check("particle count", checkpoint.N, own.N);
  c.check("box edge L", checkpoint.L, own.L);
  c.check("box volume Vol", checkpoint.Vol, own.Vol);
  c.check("time step dt", checkpoint.dt, own.dt);
  c.check("step count", checkpoint.NumTime, own.NumTime);
  c.check("frame stride", kept.frameStride, ownKept.frameStride);
  c.check("seed", kept.seed, ownKept.seed);
  c.check("equilibration steps", kept.equilibrationSteps, ownKept.equilibrationSteps);
  c.check("coupling time (ps)", kept.couplingTime, ownKept.couplingTime);
  c.check("until-error", kept.untilError, ownKept.untilError);
  c.check("JSON summary", kept.writesSummary, ownKept.writesSummary);
  c.check("box", kept.box, ownKept.box);
  c.check("automatic equilibration", kept.equilibrateAuto, ownKept.equilibrateAuto);
  return c.difference;
}

}  // namespace

std::uint32_t crc32(const void* bytes, std::size_t count, std::uint32_t crc) {
  static constexpr std::array<std::uint32_t, 256> table = crcTable();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  for (std::size_t k = 0; k < count; k++) c = table[(c ^ p[k]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string continueFileCrc(const std::string& path, std::uint64_t from, std::uint64_t to,
                            std::uint32_t& crc) {
  OpenFile file(path);
  if (file.fd < 0) return "cannot read '" + path + "': " + strerror(file.err);
  if (!file.regular) return "'" + path + "' is not a regular file";
  char chunk[1 << 16];
  for (std::uint64_t at = from; at < to;) {
    ssize_t n = pread(file.fd, chunk, std::min<std::uint64_t>(sizeof chunk, to - at),
                      static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot read '" + path + "': " + strerror(errno);
    if (n == 0) return "'" + path + "' holds fewer than " + std::to_string(to) + " bytes";
    crc = crc32(chunk, static_cast<std::size_t>(n), crc);
    at += static_cast<std::uint64_t>(n);
  }
  return "";
}

std::string encodeCheckpoint(const Checkpoint& checkpoint) {
  Writer out;
  out.bytes.append(kCheckpointMagic, sizeof kCheckpointMagic);
  out.u32(kCheckpointFormat);
  out.u64(0);  // the length, set below
  out.text(checkpoint.programVersion);
  putParameters(out, checkpoint.parameters);
  putState(out, checkpoint.state);
  const std::uint64_t length = out.bytes.size() + kChecksumBytes;
  for (int k = 0; k < 8; k++)
    out.bytes[sizeof kCheckpointMagic + 4 + k] = static_cast<char>(length >> (8 * k));
  out.u32(crc32(out.bytes.data(), out.bytes.size()));
  return out.bytes;
}

std::string decodeCheckpoint(const std::string& bytes, const std::string& programVersion,
                             Checkpoint& out) {
  std::string refusal = headerRefusal(bytes);
  if (!refusal.empty()) return refusal;
  Reader in(bytes, kHeaderBytes, bytes.size() - kChecksumBytes);
  out.programVersion = in.text("the program version");
  if (in.failure().empty() && out.programVersion != programVersion)
    return "was written by orvantis-md " + out.programVersion + "; this is orvantis-md " +
           programVersion + ", whose numbers may differ";
  KeptSettings kept;
  out.parameters = takeParameters(in, kept);
  out.state = takeState(in, out.parameters.N);
  if (in.failure().empty() && in.at() != bytes.size() - kChecksumBytes)
    in.fail("its last field", "is followed by bytes that belong to no field");
  if (in.failure().empty()) out.parameters.settings = settingsOf(kept, out.parameters, in);
  if (!in.failure().empty()) return "is damaged: " + in.failure();
  // Settings that no run keeps together: a seed without the summary, a coupling time without
  // an equilibration, ...
  return firstDifference(out.parameters, kept, out.parameters, keptOf(out.parameters.settings));
}

std::string parameterMismatch(const CheckpointParameters& checkpoint,
                              const CheckpointParameters& own) {
  return firstDifference(checkpoint, keptOf(checkpoint.settings), own, keptOf(own.settings));
}

std::string writeCheckpoint(const std::string& path, const Checkpoint& checkpoint) {
  return replaceFile(path, encodeCheckpoint(checkpoint));
}

std::string readCheckpoint(const std::string& path, const std::string& programVersion,
                           Checkpoint& out) {
  std::string bytes;
  std::string error = readCheckpointBytes(path, bytes);
  if (!error.empty()) return error;
  std::string refusal = decodeCheckpoint(bytes, programVersion, out);
  return refusal.empty() ? "" : "the checkpoint '" + path + "' " + refusal;
}

}  // namespace orvantis::files
