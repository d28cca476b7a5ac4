// The checkpoint file: its values back bit for bit, every kind of damage refused with a message
// that names it, the parameters a continuation must share, and its atomic replacement.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "checkpoint_file.h"
#include "e2e_support.h"
#include "gas.h"

using orvantis::files::Checkpoint;
using orvantis::files::CheckpointParameters;
using orvantis::files::CheckpointPhase;
using orvantis::files::CheckpointState;
using orvantis::files::continueFileCrc;
using orvantis::files::crc32;
using orvantis::files::decodeCheckpoint;
using orvantis::files::encodeCheckpoint;
using orvantis::files::parameterMismatch;
using orvantis::files::readCheckpoint;
using orvantis::files::writeCheckpoint;

namespace {

// Serves both as the version sample() stores and as the running program's version handed to the
// decoder, so an unaltered sample is accepted. The refusal expected by OtherProgramVersion spells
// this value out and has to change with it.
const std::string kVersion = "1.1.0";

// Copies the bytes of the double instead of comparing with ==, which would call 0.0 and -0.0 equal
// and a NaN different from itself.
std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The offset of the first occurrence of the bit pattern of x in bytes.
std::size_t offsetOf(const std::string& bytes, double x) {
  // Builds the eight bytes lowest first whatever the host's byte order, so the search relies on
  // the encoding storing doubles that way. Each value searched for must occur in the sample, and
  // its first occurrence must be the field meant.
  std::string pattern(8, '\0');
  std::uint64_t bits = bitsOf(x);
  for (int k = 0; k < 8; k++) pattern[k] = static_cast<char>(bits >> (8 * k));
  std::size_t at = bytes.find(pattern);
  EXPECT_NE(at, std::string::npos);
  return at;
}

// Three particles whose values include a signed zero, subnormals, the extremes and a value
// that no short decimal gives back; and every optional field present.
Checkpoint sample() {
  Checkpoint c;
  c.programVersion = kVersion;
  CheckpointParameters& p = c.parameters;
  p.title = "dense-argon";
  p.gas = "Ar";
  p.temperature = 300;
  p.density = 35000;
  // With N = 3 the arrays r, v and a below must hold 9 values each; the decoder refuses any other
  // length.
  p.N = 3;
  // Written with 17 significant digits, enough to fix one double: the BoxEdgeInItsLastBit case
  // moves it to the neighbouring double and expects both to print differently.
  p.L = 12.345678901234567;
  p.Vol = p.L * p.L * p.L;
  p.dt = 0.0023853;
  p.NumTime = 400;
  // These settings depend on one another: the equilibration and the error target ask for the
  // summary, and a run with the summary has a seed. Dropping one alone can change what the decoder
  // fills in for another.
  p.settings.frames = 10;
  p.settings.seed = 7;
  p.settings.equilibrate = 2000;
  p.settings.couplingTime = 0.1;
  p.settings.untilError = 0.01;
  p.settings.equilibrateAuto = true;
  p.settings.boundary = Boundary::Periodic;
  CheckpointState& s = c.state;
  s.phase = CheckpointPhase::Measured;
  // 123 is 0x7b. Several damage cases find their byte by searching for 0x7b followed by seven zero
  // bytes, so this value must stay in step with them, and nothing encoded earlier may give the
  // same eight bytes.
  s.nextStep = 123;
  // 4.9e-324 is the smallest subnormal, DBL_MIN the smallest normal number and
  // 2.2250738585072009e-308 the largest subnormal just below it. 1234.5678 also marks the
  // positions for offsetOf, as 8765.4321 marks the velocities.
  s.r = {1234.5678, -0.0, 4.9e-324, DBL_MIN, 2.2250738585072009e-308, DBL_MAX, 0.1, 1.0 / 3, -7};
  s.v = {-1e-310, 0.0, -DBL_MAX, DBL_EPSILON, 3, -3, 5e-324, -5e-324, 8765.4321};
  // The infinity has to come back like any other value: the round trip expects the decoder to
  // accept it here.
  s.a = {std::numeric_limits<double>::infinity(), -1, 2, 1e-300, 1e300, -0.0, 0.5, 0.25, 42};
  s.Tavg = 36912.483749274;
  s.Pavg = -0.0;
  // The explicit length of 14 keeps the zero byte inside the blob; built from the literal alone,
  // the string would end after "mt". The second blob is present but empty, which must not be read
  // back as missing.
  s.blobs = {{"thermostat", std::string("mt\0state 1 2 3", 14)}, {"blocking T", ""}};
  s.trajectoryBytes = 5;
  s.stepLogBytes = 16097;
  s.framesBytes = 1048576;
  // All three checksums have their top bit set, so none of them fits a signed 32-bit integer.
  s.trajectoryCrc = 0xCBF43926u;
  s.stepLogCrc = 0x80000001u;
  s.framesCrc = 0xFFFFFFFFu;
  s.frames = 13;
  s.firstWallHit = 459;
  s.PE = -2.5e4;
  s.PEsum = -1.0 / 7;
  s.PEcount = 61;
  // 87.000000000000014 is the next double above 87, so losing the last bit would show.
  s.T = {-0.0, 87.000000000000014, 1e-310};
  s.P = {0, 3.1e8, -DBL_MAX};
  s.longestStayBeyondWall = 11;
  // The case MoreStaysThanTheFileHoldsAndResealed counts back from the end of the file over
  // exactly three stays; another number here moves the byte it changes.
  s.stays = {0, 11, 3};
  s.interiorAtoms = 5400;
  return c;
}

// The size check guards the loop from indexing past the shorter vector. ASSERT_EQ leaves only this
// helper, so the calling test goes on to compare the remaining fields.
void expectSameDoubles(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); k++)
    EXPECT_EQ(bitsOf(got[k]), bitsOf(want[k])) << "value " << k;
}

// The parameters are compared through parameterMismatch, so this check sees only the differences
// that function reports; the ChangedParameter cases test it field by field. The doubles of the
// state go through bitsOf, since == would miss a lost sign of zero.
void expectSameCheckpoint(const Checkpoint& got, const Checkpoint& want) {
  EXPECT_EQ(got.programVersion, want.programVersion);
  EXPECT_EQ(parameterMismatch(got.parameters, want.parameters), "");
  const CheckpointState &g = got.state, &w = want.state;
  EXPECT_EQ(g.phase, w.phase);
  EXPECT_EQ(g.nextStep, w.nextStep);
  expectSameDoubles(g.r, w.r);
  expectSameDoubles(g.v, w.v);
  expectSameDoubles(g.a, w.a);
  EXPECT_EQ(bitsOf(g.Tavg), bitsOf(w.Tavg));
  EXPECT_EQ(bitsOf(g.Pavg), bitsOf(w.Pavg));
  EXPECT_EQ(g.blobs, w.blobs);
  EXPECT_EQ(g.trajectoryBytes, w.trajectoryBytes);
  EXPECT_EQ(g.stepLogBytes, w.stepLogBytes);
  EXPECT_EQ(g.equilibrationBytes, w.equilibrationBytes);
  EXPECT_EQ(g.framesBytes, w.framesBytes);
  EXPECT_EQ(g.trajectoryCrc, w.trajectoryCrc);
  EXPECT_EQ(g.stepLogCrc, w.stepLogCrc);
  // A checksum counts only when its byte count is there; otherwise both sides stand as 0, whatever
  // the field holds.
  EXPECT_EQ(g.equilibrationBytes ? g.equilibrationCrc : 0,
            w.equilibrationBytes ? w.equilibrationCrc : 0);
  // AbsentValuesStayAbsent needs this: it resets framesBytes but leaves framesCrc at 0xFFFFFFFF in
  // the checkpoint it writes. The condition asks whether the optional is present, not whether it
  // is zero, so a count of 0 still has its checksum compared.
  EXPECT_EQ(g.framesBytes ? g.framesCrc : 0, w.framesBytes ? w.framesCrc : 0);
  EXPECT_EQ(g.frames, w.frames);
  EXPECT_EQ(g.firstWallHit, w.firstWallHit);
  EXPECT_EQ(bitsOf(g.PE), bitsOf(w.PE));
  EXPECT_EQ(bitsOf(g.PEsum), bitsOf(w.PEsum));
  EXPECT_EQ(g.PEcount, w.PEcount);
  expectSameDoubles(g.T, w.T);
  expectSameDoubles(g.P, w.P);
  EXPECT_EQ(g.longestStayBeyondWall, w.longestStayBeyondWall);
  EXPECT_EQ(g.stays, w.stays);
  EXPECT_EQ(g.interiorAtoms, w.interiorAtoms);
}

TEST(Crc32, GivesTheCheckValuesOfIeee8023) {
  EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
  // No bytes give 0, which is also the value a fresh CRC continues from; the split at 0 in the
  // next test relies on it.
  EXPECT_EQ(crc32("", 0), 0u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
}

// A CRC-32 continued over the next bytes is that of all of them, as a file's grows with it.
TEST(Crc32, ContinuedOverMoreBytesIsTheCrcOfThemAll) {
  // The ends matter as much as the middle: a split at 0 continues from the CRC of nothing, and one
  // at 9 continues over no bytes and must return the CRC unchanged.
  for (std::size_t split : {0, 1, 4, 9}) {
    SCOPED_TRACE(split);
    // "123456789" + split moves a pointer into the literal, it does not join strings. For a split
    // of 4 the CRC of "1234" is continued over the 5 bytes "56789".
    EXPECT_EQ(crc32("123456789" + split, 9 - split, crc32("123456789", split)), 0xCBF43926u);
  }
}

TEST(Crc32, OfAFilesFirstBytesContinuesFromThoseBefore) {
  e2e::TempDir dir;
  e2e::writeFile(dir.file("f"), "123456789abc");
  std::uint32_t crc = crc32("1234", 4);
  // The CRC is passed in and updated in place. Bytes 4 up to but not including 9 are "56789", so
  // after "1234" it must reach the check value of "123456789"; the "abc" behind them must not
  // enter.
  EXPECT_EQ(continueFileCrc(dir.file("f"), 4, 9, crc), "");
  EXPECT_EQ(crc, 0xCBF43926u);
  // The file holds 12 bytes, so an end of 13 is one too many. The message gives the end asked for,
  // not the number of bytes missing.
  EXPECT_EQ(continueFileCrc(dir.file("f"), 9, 13, crc),
            "'" + dir.file("f") + "' holds fewer than 13 bytes");
}

TEST(CheckpointFile, EveryValueComesBackBitForBit) {
  const Checkpoint written = sample();
  Checkpoint read;
  // Stops here on a refusal, since comparing a checkpoint that was not read would only add noise.
  ASSERT_EQ(decodeCheckpoint(encodeCheckpoint(written), kVersion, read), "");
  expectSameCheckpoint(read, written);
}

// The other state of each optional field and of the phase: absent, and equilibration.
TEST(CheckpointFile, AbsentValuesStayAbsent) {
  Checkpoint written = sample();
  CheckpointParameters& p = written.parameters;
  // Resets all settings at once, so that neither an equilibration nor an error target is left to
  // ask for the summary. That is why the seed below stays absent instead of becoming 1.
  p.settings = orvantis::settings::RunSettings();
  written.state.phase = CheckpointPhase::Equilibration;
  written.state.blobs.clear();
  written.state.framesBytes.reset();
  written.state.firstWallHit.reset();
  // Starts from a filled checkpoint on purpose: a decoder that merely skipped an absent field
  // would leave the sample's old value standing, and the comparison would catch it.
  Checkpoint read = sample();
  ASSERT_EQ(decodeCheckpoint(encodeCheckpoint(written), kVersion, read), "");
  expectSameCheckpoint(read, written);
  EXPECT_FALSE(read.parameters.settings.seed.has_value());
  EXPECT_FALSE(read.parameters.settings.couplingTime.has_value());
  EXPECT_FALSE(read.parameters.settings.json);
  EXPECT_FALSE(read.state.framesBytes.has_value());
}

// Read back, the settings are those a run takes again: the step count, the coupling time and
// the seed it took, the summary it wrote, and the time step as typed when it is not the gas's.
TEST(CheckpointFile, SettingsComeBackAsTheRunTakesThem) {
  Checkpoint written = sample();
  // Only these two are taken away. The equilibration and the error target remain, so the decoder
  // has to put in the default coupling time and seed 1 as such a run would.
  written.parameters.settings.couplingTime.reset();
  written.parameters.settings.seed.reset();
  Checkpoint read;
  ASSERT_EQ(decodeCheckpoint(encodeCheckpoint(written), kVersion, read), "");
  const orvantis::settings::RunSettings& s = read.parameters.settings;
  // sample() sets no steps in the settings; the 400 comes from NumTime.
  EXPECT_EQ(s.steps, 400);
  EXPECT_EQ(s.frames, 10);
  EXPECT_EQ(s.equilibrate, 2000);
  EXPECT_TRUE(s.equilibrateAuto);
  EXPECT_EQ(s.couplingTime, orvantis::settings::kDefaultCouplingTime);
  EXPECT_EQ(s.seed, 1u);
  EXPECT_EQ(s.untilError, 0.01);
  // sample() never sets json either; it comes back true because the run wrote its summary.
  EXPECT_TRUE(s.json);
  EXPECT_EQ(s.boundary, Boundary::Periodic);
  const Gas& argon = gasFor("Ar");
  const double typed = 3.7;
  // Takes a typed 3.7 fs to seconds and then to the program's own unit of time. Decoding has to
  // undo both divisions and give exactly 3.7, not a neighbouring double, or the continued run
  // would be given another time step.
  written.parameters.dt = typed / orvantis::settings::kFemtosecondsPerSecond / argon.timefac;
  ASSERT_EQ(decodeCheckpoint(encodeCheckpoint(written), kVersion, read), "");
  EXPECT_EQ(read.parameters.settings.timeStep, typed);
  // Now dt is the gas's own time step, so nothing counts as typed. As read still holds 3.7 from
  // the decoding before, this also shows that an old timeStep is cleared.
  written.parameters.dt = timeStepSeconds("Ar") / argon.timefac;
  ASSERT_EQ(decodeCheckpoint(encodeCheckpoint(written), kVersion, read), "");
  EXPECT_FALSE(read.parameters.settings.timeStep.has_value());
}

// A title as long as a run allows takes no room of fixed size.
TEST(CheckpointFile, LongestTitleComesBackWhole) {
  Checkpoint written = sample();
  written.parameters.title = std::string(987, 't');
  Checkpoint read;
  ASSERT_EQ(decodeCheckpoint(encodeCheckpoint(written), kVersion, read), "");
  EXPECT_EQ(read.parameters.title, written.parameters.title);
}

// --- Damaged checkpoints ----------------------------------------------------------------------

struct Damage {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  // A plain function pointer, which only a lambda without captures converts to; a case therefore
  // works from the bytes it is given or from a new sample().
  std::string (*damage)(const std::string& bytes);
  const char* refusal;  // the start of the message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Damage.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

std::string cutTo(const std::string& bytes, std::size_t length) { return bytes.substr(0, length); }

// Takes its own copy, so the caller's bytes stay whole. Flipping 0x10 always changes the byte: the
// format 4 becomes 0x14, which is the 20 in the refusal of FlippedInTheFormat.
std::string flipAt(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

// Flips a bit of the byte at `byte` of the first double x.
std::string flipInDouble(const std::string& bytes, double x, std::size_t byte) {
  // Byte 0 holds the lowest bits of the fraction and byte 7 the sign with the upper bits of the
  // exponent, so the cases cover both a tiny change and a huge one.
  return flipAt(bytes, offsetOf(bytes, x) + byte);
}

// Expected wherever a bit flips behind the header or in the checksum itself: the length still
// fits, and only the checksum can tell.
const char* const kBadChecksum = "is damaged: its checksum does not match its contents";

// Sets the checksum again, as a writer would that made the change on purpose.
std::string resealed(std::string bytes) {
  // The last four bytes hold the CRC of everything before them, lowest byte first. Resealing gets
  // a changed file past the checksum, so that the checks behind it are the ones tested. The input
  // must hold at least four bytes, or the subtraction wraps round.
  std::uint32_t crc = crc32(bytes.data(), bytes.size() - 4);
  for (int k = 0; k < 4; k++) bytes[bytes.size() - 4 + k] = static_cast<char>(crc >> (8 * k));
  return bytes;
}

// The cases run from cuts through single flipped bits to contents whose checksum is right but
// whose values are not. FlippedInTheFormat is not resealed and still expects the format to be
// named, so the format has to be checked before the checksum.
const Damage kDamages[] = {
    {"Empty", [](const std::string& b) { return cutTo(b, 0); },
     "is cut short: it holds 0 bytes, fewer than its header"},
    {"CutInTheMagic", [](const std::string& b) { return cutTo(b, 5); },
     "is cut short: it holds 5 bytes, fewer than its header"},
    {"CutInTheLength", [](const std::string& b) { return cutTo(b, 15); },
     "is cut short: it holds 15 bytes, fewer than its header"},
    {"CutInTheParameters", [](const std::string& b) { return cutTo(b, 60); },
     "is cut short: it holds 60 of its "},
    {"CutInThePositions", [](const std::string& b) { return cutTo(b, offsetOf(b, 1234.5678) + 3); },
     "is cut short: it holds "},
    {"CutBeforeTheChecksum", [](const std::string& b) { return cutTo(b, b.size() - 4); },
     "is cut short: it holds "},
    {"CutInTheChecksum", [](const std::string& b) { return cutTo(b, b.size() - 1); },
     "is cut short: it holds "},
    {"LongerThanItsHeaderSays", [](const std::string& b) { return b + "x"; },
     "is damaged: it holds "},
    {"FlippedInTheMagic", [](const std::string& b) { return flipAt(b, 3); },
     "is not a checkpoint of orvantis-md"},
    {"FlippedInTheFormat", [](const std::string& b) { return flipAt(b, 8); },
     "is in checkpoint format 20; this orvantis-md reads format 4"},
    {"FlippedInTheProgramVersion", [](const std::string& b) { return flipAt(b, 25); },
     kBadChecksum},
    {"FlippedInTheTitle", [](const std::string& b) { return flipAt(b, b.find("dense-argon")); },
     kBadChecksum},
    {"FlippedInTheTimeStep", [](const std::string& b) { return flipInDouble(b, 0.0023853, 0); },
     kBadChecksum},
    {"FlippedInAPosition", [](const std::string& b) { return flipInDouble(b, 1234.5678, 0); },
     kBadChecksum},
    {"FlippedInAVelocity", [](const std::string& b) { return flipInDouble(b, 8765.4321, 7); },
     kBadChecksum},
    {"FlippedInTheSums", [](const std::string& b) { return flipInDouble(b, 36912.483749274, 3); },
     kBadChecksum},
    {"FlippedInABlob", [](const std::string& b) { return flipAt(b, b.find("mt")); },
     kBadChecksum},
    {"FlippedInTheSeries", [](const std::string& b) { return flipInDouble(b, 3.1e8, 2); },
     kBadChecksum},
    {"FlippedInTheChecksum", [](const std::string& b) { return flipAt(b, b.size() - 2); },
     kBadChecksum},
    {"FormatRaisedAndResealed",
     [](const std::string& b) {
       std::string changed = b;
       // Byte 8 is the lowest byte of the format number. A valid checksum must not help a file of
       // a later format.
       changed[8] = 5;
       return resealed(changed);
     },
     "is in checkpoint format 5; this orvantis-md reads format 4"},
    {"FormatOfTheLayoutBeforeAndResealed",
     [](const std::string& b) {
       std::string changed = b;
       // An earlier format is refused just like a later one; only format 4 is read.
       changed[8] = 3;
       return resealed(changed);
     },
     "is in checkpoint format 3; this orvantis-md reads format 4"},
    {"OtherProgramVersion",
     [](const std::string& b) {
       // Encodes a new sample instead of patching bytes: encodeCheckpoint writes a matching
       // checksum itself, so no resealing is needed. The cases below that change a whole field do
       // the same.
       Checkpoint other = sample();
       other.programVersion = "1.0.9";
       (void)b;
       return encodeCheckpoint(other);
     },
     "was written by orvantis-md 1.0.9; this is orvantis-md 1.1.0, whose numbers may differ"},
    {"PhaseOutOfRangeAndResealed",
     [](const std::string& b) {
       // The phase is the byte after the box, just before the next step 123.
       std::string changed = b;
       // The next step is 123, stored as 0x7b and seven zero bytes. The length of 8 is needed
       // because the literal would otherwise end at its first zero. The single bytes before it
       // are, going backwards, the phase, the box, the automatic equilibration and the summary
       // flag.
       std::size_t next = changed.find(std::string("\x7b\0\0\0\0\0\0\0", 8));
       changed[next - 1] = 5;
       return resealed(changed);
     },
     "is damaged: the phase is neither equilibration nor measured"},
    {"BoxOutOfRangeAndResealed",
     [](const std::string& b) {
       // The box is the byte before the phase.
       std::string changed = b;
       std::size_t next = changed.find(std::string("\x7b\0\0\0\0\0\0\0", 8));
       // 2 is the smallest value that is neither 0 nor 1, so a reader that took any nonzero byte
       // as 1 would fail here.
       changed[next - 2] = 2;
       return resealed(changed);
     },
     "is damaged: the box is neither 0 nor 1"},
    {"AutomaticEquilibrationOutOfRangeAndResealed",
     [](const std::string& b) {
       // The automatic equilibration is the byte before the box.
       std::string changed = b;
       std::size_t next = changed.find(std::string("\x7b\0\0\0\0\0\0\0", 8));
       changed[next - 3] = 2;
       return resealed(changed);
     },
     "is damaged: the automatic equilibration is neither 0 nor 1"},
    {"MoreStaysThanTheFileHoldsAndResealed",
     [](const std::string& b) {
       // The count of the stays beyond a wall stands before their three values, the atoms in
       // the interior, the three energies of the drift and the checksum.
       std::string changed = b;
       // Counted from the end: 4 bytes of checksum, 24 of energies, 8 of interior atoms, 24 of
       // stays and 8 of the count itself, so its lowest byte is 68 from the end. The count goes
       // from 3 to 8, the smallest that cannot fit: 8 values need 64 bytes, while 56 stand between
       // the count and the checksum. A new field behind the stays shifts this offset.
       changed[changed.size() - 4 - 3 * 8 - 8 - 3 * 8 - 8] = 8;
       return resealed(changed);
     },
     "is damaged: the stays beyond a wall count more values than the file holds"},
    {"SummaryFlagClearedAndResealed",
     [](const std::string& b) {
       // The summary flag is the byte before the automatic equilibration. A run without the
       // summary has no seed; but the equilibration and the error target ask for the summary,
       // whose run takes seed 1 when the checkpoint gives none.
       std::string changed = b;
       std::size_t next = changed.find(std::string("\x7b\0\0\0\0\0\0\0", 8));
       // Each value is still in its range; they only contradict one another. The refusal therefore
       // comes in the words of a parameter mismatch and not as damage.
       changed[next - 4] = 0;
       return resealed(changed);
     },
     "was written for a run whose seed is 7; this run's is 1"},
    {"StepCountOfNoRun",
     [](const std::string& b) {
       Checkpoint other = sample();
       other.parameters.NumTime = 0;
       (void)b;
       return encodeCheckpoint(other);
     },
     "is damaged: its step count or frame stride is not one a run can take"},
    {"FrameStrideOfNoRun",
     [](const std::string& b) {
       Checkpoint other = sample();
       // A negative stride is refused, while 0 is a value a run may have, as the FrameStride case
       // of kChanges shows.
       other.parameters.settings.frames = -1;
       (void)b;
       return encodeCheckpoint(other);
     },
     "is damaged: its step count or frame stride is not one a run can take"},
    {"EquilibrationOfNoRun",
     [](const std::string& b) {
       Checkpoint other = sample();
       // Positive and a valid int, but still refused: the count has an upper bound as well as a
       // lower one.
       other.parameters.settings.equilibrate = INT_MAX;
       (void)b;
       return encodeCheckpoint(other);
     },
     "is damaged: its equilibration steps are not a count a run can take"},
    {"ParticleCountOfAnotherRunAndResealed",
     [](const std::string& b) {
       Checkpoint other = sample();
       // Four particles need 12 values in each array, but the sample's arrays hold 9.
       other.parameters.N = 4;
       (void)b;
       return encodeCheckpoint(other);
     },
     "is damaged: the particle arrays do not hold 3 N values"},
};

// Empty because the tests need no shared state; it only ties TEST_P to the Damage table.
class DamagedCheckpoint : public testing::TestWithParam<Damage> {};

TEST_P(DamagedCheckpoint, IsRefusedWithAMessageNamingTheDamage) {
  const Damage& d = GetParam();
  const std::string bytes = d.damage(encodeCheckpoint(sample()));
  Checkpoint read;
  const std::string refusal = decodeCheckpoint(bytes, kVersion, read);
  // Compares only as many characters as the case gives, since some messages go on with sizes that
  // depend on the encoding. An accepted checkpoint returns "" and so fails here too; the full
  // message is printed on failure.
  EXPECT_EQ(refusal.substr(0, strlen(d.refusal)), d.refusal) << refusal;
}

// Names each test after its case instead of its index, so adding a case in the middle renames no
// other.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedCheckpoint, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.name);
                         });

// Cut at every length short of the whole: each one is refused.
TEST(CheckpointFile, EveryShorterLengthIsRefused) {
  const std::string bytes = encodeCheckpoint(sample());
  // Stops one byte short of the whole, which would be accepted. The table above checks the wording
  // at chosen cuts; here it only matters that no length slips through, even one that ends exactly
  // between two fields.
  for (std::size_t length = 0; length < bytes.size(); length++) {
    Checkpoint read;
    EXPECT_NE(decodeCheckpoint(bytes.substr(0, length), kVersion, read), "") << length;
  }
}

// --- Parameters of the run to continue --------------------------------------------------------

struct Change {
  const char* name;
  // Changes the parameters of the run that wants to continue; the checkpoint's side remains the
  // unaltered sample.
  void (*change)(CheckpointParameters& p);
  // Only the start of the message is compared, so Volume can stop before the digits of L cubed.
  const char* difference;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// Doubles are expected with up to 17 significant digits, so 0.1 appears as 0.10000000000000001
// while 300 stays short. Fewer digits would print the two box edges alike and leave a message that
// shows no difference.
const Change kChanges[] = {
    {"Title", [](CheckpointParameters& p) { p.title = "dense-argon2"; },
     "was written for a run whose title is 'dense-argon'; this run's is 'dense-argon2'"},
    {"Gas", [](CheckpointParameters& p) { p.gas = "Kr"; },
     "was written for a run whose gas is 'Ar'; this run's is 'Kr'"},
    {"Temperature", [](CheckpointParameters& p) { p.temperature = 300.00000000000006; },
     "was written for a run whose asked temperature (K) is 300; this run's is "
     "300.00000000000006"},
    {"Density", [](CheckpointParameters& p) { p.density = 35001; },
     "was written for a run whose asked density (mol/m^3) is 35000; this run's is 35001"},
    {"Particles", [](CheckpointParameters& p) { p.N = 2160; },
     "was written for a run whose particle count is 3; this run's is 2160"},
    {"BoxEdgeInItsLastBit",
     [](CheckpointParameters& p) { p.L = std::nextafter(p.L, 100.0); },
     "was written for a run whose box edge L is 12.345678901234567; this run's is "
     "12.345678901234569"},
    {"Volume", [](CheckpointParameters& p) { p.Vol = 1; },
     "was written for a run whose box volume Vol is "},
    {"TimeStep", [](CheckpointParameters& p) { p.dt = 0.002; },
     "was written for a run whose time step dt is 0.0023852999999999999; this run's is "
     "0.002"},
    {"Steps", [](CheckpointParameters& p) { p.NumTime = 401; },
     "was written for a run whose step count is 400; this run's is 401"},
    {"FrameStride", [](CheckpointParameters& p) { p.settings.frames = 0; },
     "was written for a run whose frame stride is 10; this run's is 0"},
    {"Seed", [](CheckpointParameters& p) { p.settings.seed = 8; },
     "was written for a run whose seed is 7; this run's is 8"},
    {"NoSummary",
     [](CheckpointParameters& p) {
       // All three go together, because an equilibration or an error target would ask for the
       // summary and with it a seed. The message names the seed, so the seed has to be compared
       // before the other two.
       p.settings.seed.reset();
       p.settings.equilibrate = 0;
       p.settings.untilError.reset();
     },
     "was written for a run whose seed is 7; this run's is none"},
    {"Equilibration", [](CheckpointParameters& p) { p.settings.equilibrate = 1999; },
     "was written for a run whose equilibration steps is 2000; this run's is 1999"},
    {"CouplingTime", [](CheckpointParameters& p) { p.settings.couplingTime = 1; },
     "was written for a run whose coupling time (ps) is 0.10000000000000001; this run's is 1"},
    {"UntilError", [](CheckpointParameters& p) { p.settings.untilError.reset(); },
     "was written for a run whose until-error is 0.01; this run's is none"},
    {"AutomaticEquilibration", [](CheckpointParameters& p) { p.settings.equilibrateAuto = false; },
     "was written for a run whose automatic equilibration is yes; this run's is no"},
    {"Box",
     [](CheckpointParameters& p) { p.settings.boundary = Boundary::Walls; },
     "was written for a run whose box is periodic; this run's is walls"},
};

class ChangedParameter : public testing::TestWithParam<Change> {};

TEST_P(ChangedParameter, IsNamedWithBothValues) {
  const Change& c = GetParam();
  CheckpointParameters own = sample().parameters;
  c.change(own);
  // The order of the arguments matters: the checkpoint's parameters come first and are reported as
  // "was written for", the run's own second as "this run's". Swapped, both values would appear on
  // the wrong side.
  const std::string difference = parameterMismatch(sample().parameters, own);
  EXPECT_EQ(difference.substr(0, strlen(c.difference)), c.difference) << difference;
}

INSTANTIATE_TEST_SUITE_P(Parameters, ChangedParameter, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) {
                           return std::string(info.param.name);
                         });

// Doubles are compared bit for bit: a signed zero differs from zero.
TEST(CheckpointParameters, SameOnlyWhenEveryBitIsTheSame) {
  CheckpointParameters p = sample().parameters;
  EXPECT_EQ(parameterMismatch(p, p), "");
  CheckpointParameters zero = p, minusZero = p;
  // The value sits in an optional, whose == would call 0.0 and -0.0 equal just as that of double
  // does.
  zero.settings.untilError = 0.0;
  minusZero.settings.untilError = -0.0;
  EXPECT_NE(parameterMismatch(zero, minusZero), "");
}

// --- Writing and reading the file -------------------------------------------------------------

TEST(CheckpointFile, ReplacesAnEarlierCheckpointWhole) {
  e2e::TempDir dir;
  const std::string path = dir.file("run_checkpoint");
  Checkpoint first = sample(), second = sample();
  // Makes the first file some 100000 bytes longer than the second. Were it overwritten in place
  // without being shortened, its tail would remain and the reading would refuse it.
  first.state.blobs["long"] = std::string(100000, 'b');
  second.state.nextStep = 200;
  ASSERT_EQ(writeCheckpoint(path, first), "");
  ASSERT_EQ(writeCheckpoint(path, second), "");
  Checkpoint read;
  ASSERT_EQ(readCheckpoint(path, kVersion, read), "");
  expectSameCheckpoint(read, second);
  // Only the checkpoint itself may be left, no partial file beside it.
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"run_checkpoint"}));
}

TEST(CheckpointFile, ReadingNamesTheFileAndWhatIsWrong) {
  e2e::TempDir dir;
  Checkpoint read;
  EXPECT_EQ(readCheckpoint(dir.file("none_checkpoint"), kVersion, read),
            "cannot read '" + dir.file("none_checkpoint") + "': No such file or directory");
  const std::string bytes = encodeCheckpoint(sample());
  // 100 bytes reach past the header, so the full length is known and the message can give both
  // numbers. readCheckpoint puts the file's name in front of the decoder's refusal.
  e2e::writeFile(dir.file("cut_checkpoint"), bytes.substr(0, 100));
  EXPECT_EQ(readCheckpoint(dir.file("cut_checkpoint"), kVersion, read),
            "the checkpoint '" + dir.file("cut_checkpoint") +
                "' is cut short: it holds 100 of its " + std::to_string(bytes.size()) + " bytes");
}

// The user nobody cannot write into a directory of root's, nor root into one without write
// permission unless root: the child gives up root's rights first. Returns what writeCheckpoint
// said, or "(skipped)" when the child could not become nobody.
std::string writeWithoutPermission(const std::string& path, const Checkpoint& checkpoint) {
  int fds[2];
  if (pipe(fds) != 0) return "(no pipe)";
  // The rights are given up in a child because a process that has left root this way cannot
  // return; the test process must keep its own to restore the directory afterwards.
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const passwd* nobody = getpwnam("nobody");
    // The group has to change first: once setuid has succeeded, the process no longer has the
    // right to change its group. Someone who is not root skips all this, as the missing write
    // permission already stops them.
    if (geteuid() == 0 && (nobody == nullptr || setgid(nobody->pw_gid) != 0 ||
                           setuid(nobody->pw_uid) != 0))
      _exit(3);
    std::string said = writeCheckpoint(path, checkpoint);
    ssize_t written = write(fds[1], said.data(), said.size());
    // _exit ends the child at once. Returning or calling exit would run the test program's
    // remaining tests or exit handlers a second time and flush copied output buffers.
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 4);
  }
  // The parent must close its copy of the writing end; while it is open, read never reports the
  // end and the loop below would wait for ever.
  close(fds[1]);
  std::string said;
  char chunk[512];
  // Reads everything before waiting for the child. The other way round, a message larger than the
  // pipe holds would leave the child blocked in write and the parent in waitpid.
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) said.append(chunk, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Exit status 3 is kept for a child that could not become nobody. An empty result means that
  // writeCheckpoint succeeded.
  return WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "(skipped)" : said;
}

TEST(CheckpointFile, FailedWriteLeavesTheEarlierCheckpoint) {
  e2e::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.file("run"));
  const std::string path = dir.file("run/t_checkpoint");
  ASSERT_EQ(writeCheckpoint(path, sample()), "");
  const std::string before = e2e::readFile(path);
  // Lets nobody pass through the temporary directory; otherwise the path could not be reached and
  // the failure would not be that of creating the file.
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  // Write permission is taken from the owner as well, which is what stops the write when the test
  // does not run as root.
  fs::permissions(dir.file("run"), fs::perms::owner_write | fs::perms::group_write |
                                       fs::perms::others_write,
                  fs::perm_options::remove);
  fs::permissions(dir.file("run"), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  Checkpoint later = sample();
  // A different step makes the new contents differ from the old, so a replacement could not go
  // unnoticed in the comparison of bytes.
  later.state.nextStep = 300;
  const std::string said = writeWithoutPermission(path, later);
  // Restored before the skip and the checks, so that the directory's contents can be removed on
  // every way out of the test.
  fs::permissions(dir.file("run"), fs::perms::owner_write, fs::perm_options::add);
  if (said == "(skipped)") GTEST_SKIP() << "cannot give up root's rights for those of nobody";
  // The name in the message shows that the new contents go to a partial file first, so the failure
  // comes before the earlier checkpoint is touched.
  EXPECT_EQ(said, "cannot create '" + path + ".partial': Permission denied");
  EXPECT_EQ(e2e::readFile(path), before);
  EXPECT_EQ(e2e::entries(dir.file("run")), (std::set<std::string>{"t_checkpoint"}));
}

// The rename fails when a directory stands at the path: it stays, and no partial file is left.
TEST(CheckpointFile, FailedRenameLeavesNoPartialFile) {
  e2e::TempDir dir;
  std::filesystem::create_directory(dir.file("t_checkpoint"));
  const std::string said = writeCheckpoint(dir.file("t_checkpoint"), sample());
  // The directory is writable, so the partial file can be created and only the rename onto a
  // directory fails. The message names the final path, not the partial one.
  EXPECT_EQ(said, "cannot write '" + dir.file("t_checkpoint") + "': Is a directory");
  EXPECT_EQ(e2e::entries(dir.path()), (std::set<std::string>{"t_checkpoint"}));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("t_checkpoint")));
}

}  // namespace
