// libFuzzer target: arbitrary bytes as the answers to the setup dialogue. Every input must end
// either in a refusal whose message closes the transcript, or in answers from which a complete,
// usable set of run parameters is set up. Anything else aborts, which the fuzzer records as a
// crash.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogue.h"
#include "options.h"
#include "particles.h"
#include "run_setup.h"

using orvantis::files::kMaxTitle;
using orvantis::files::kTitleRoom;
using orvantis::run::Answers;
using orvantis::run::conductDialogue;
using orvantis::run::DialogueEnd;
using orvantis::run::RunSetup;
using orvantis::run::setupRun;

namespace {

// These are compared byte for byte with the end of the transcript, so a message reworded in the
// dialogue must be reworded here too. The last entry is a closing line alone; what comes before it
// in the transcript is not compared.
const char* const kRefusalEndings[] = {
    "THE INPUT ENDED BEFORE THE TITLE WAS ENTERED!  PLEASE TRY AGAIN AND ANSWER ALL FOUR "
    "QUESTIONS!!!\n",
    "THE INPUT ENDED BEFORE THE GAS SYMBOL WAS ENTERED!  PLEASE TRY AGAIN AND ANSWER ALL FOUR "
    "QUESTIONS!!!\n",
    "THE INPUT ENDED BEFORE THE TEMPERATURE WAS ENTERED!  PLEASE TRY AGAIN AND ANSWER ALL FOUR "
    "QUESTIONS!!!\n",
    "THE INPUT ENDED BEFORE THE NUMBER DENSITY WAS ENTERED!  PLEASE TRY AGAIN AND ANSWER ALL "
    "FOUR QUESTIONS!!!\n",
    "THE TITLE IS LONGER THAN 987 CHARACTERS!  PLEASE TRY AGAIN WITH A SHORTER TITLE!!!\n",
    "THE TITLE HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH A TITLE OF PRINTABLE "
    "CHARACTERS!!!\n",
    "THE GAS SYMBOL HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH He, Ne, Ar, Kr OR Xe!!!\n",
    "ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
    "TEMPERATURE!!!\n",
    "NUMBER DENSITY MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE DENSITY!!!\n",
    "THE NUMBER DENSITY IS TOO LOW: THE BOX WOULD BE INFINITELY LARGE!  PLEASE TRY AGAIN WITH A "
    "HIGHER DENSITY!!!\n",
    "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n\n",
};
// An accepted dialogue must print nothing after this text, which is why it serves as the ending of
// an accepted transcript.
const char kDensityPrompt[] =
    "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3\n";

// Calls abort() directly instead of using assert, so the checks also hold in a build with NDEBUG.
void require(bool holds, const char* what) {
  if (holds) return;
  fprintf(stderr, "fuzz_dialogue: %s\n", what);
  abort();
}

bool endsWith(const std::string& text, const char* ending) {
  size_t n = strlen(ending);
  // The size is tested first because text.size() - n is unsigned and would wrap round for a
  // transcript shorter than the ending.
  return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

bool endsWithRefusal(const std::string& transcript) {
  for (const char* ending : kRefusalEndings)
    if (endsWith(transcript, ending)) return true;
  return false;
}

bool isOneOfTheFiveGases(const char* symbol) {
  for (const char* gas : {"He", "Ne", "Ar", "Kr", "Xe"})
    if (strcmp(symbol, gas) == 0) return true;
  return false;
}

// The casts matter: a title byte such as 0xE9 is negative where char is signed, and passing it to
// isspace or iscntrl would be undefined behaviour.
bool hasWhiteSpaceOrControl(const char* text) {
  for (; *text != '\0'; text++)
    if (isspace(static_cast<unsigned char>(*text)) || iscntrl(static_cast<unsigned char>(*text)))
      return true;
  return false;
}

// Needs setupRun to have run, because atype, Tinit and N are globals which it fills in. The
// answers are compared with the copy in the set-up, and the globals with both.
void checkAccepted(const Answers& answers, const RunSetup& setup, const std::string& transcript) {
  require(endsWith(transcript, kDensityPrompt), "accepted, but the transcript ends elsewhere");
  require(strcmp(setup.answers.prefix, answers.prefix) == 0, "the title is not the one answered");
  require(isOneOfTheFiveGases(atype), "atype is none of the five gases");
  require(strcmp(setup.answers.gas.symbol, atype) == 0, "gas factors of another gas than atype");
  // The answer in kelvin is tested for > 0; a positive answer below about TempFac times the
  // smallest subnormal double (some 1e-322 K) becomes 0 in natural units by the division.
  require(std::isfinite(Tinit) && Tinit >= 0, "Tinit is not a finite temperature");
  require(std::isfinite(answers.temperature) && answers.temperature > 0,
          "the temperature answered is not a finite positive temperature");
  require(std::isfinite(answers.rho) && answers.rho > 0, "rho is not a finite positive density");
  require(N == 2160, "N is not 2160");
  // The lower bound asks for at least one unit of volume per particle, 2160 for the whole box;
  // isfinite catches a density so low that the division overflows.
  require(std::isfinite(setup.Vol) && setup.Vol >= N, "Vol is infinite or below N");
  // strnlen stops at kTitleRoom even if no terminator is found, so the length is settled before
  // the title is scanned and copied as a string.
  size_t length = strnlen(setup.answers.prefix, kTitleRoom);
  require(length <= kMaxTitle, "the title is longer than 987 characters");
  require(!hasWhiteSpaceOrControl(setup.answers.prefix), "the title holds white space or control");
  std::string title = setup.answers.prefix;
  require(setup.tfn == title + "_traj.xyz", "trajectory file name is not title + _traj.xyz");
  require(setup.ofn == title + "_output.txt", "step log name is not title + _output.txt");
  require(setup.afn == title + "_average.txt", "averages file name is not title + _average.txt");
  bool helium = strcmp(atype, "He") == 0;
  // Helium gets 50000 and the four other gases 200, so "Ar" must give 200.
  require(setup.NumTime == (helium ? 50000 : 200), "NumTime does not fit the gas");
  require(std::isfinite(setup.dt) && setup.dt > 0, "dt is not a finite positive step");
}

// The state the dialogue and the set-up set, as it is when the program starts.
void resetParticleState(Answers& answers) {
  memset(&answers, 0, sizeof answers);
  memset(atype, 0, sizeof atype);
  N = 0;
  L = 0;
  Tinit = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Answers answers;
  resetParticleState(answers);
  // The cast only satisfies fmemopen's parameter type; a stream opened with "r" does not write to
  // the fuzzer's data.
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  char* buffer = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&buffer, &length);
  require(in != nullptr && out != nullptr, "cannot open the memory streams");

  bool accepted = conductDialogue(in, out, answers) == DialogueEnd::Accepted;
  fclose(in);
  // buffer and length are valid only once the stream is flushed or closed, so this comes before
  // the transcript is built. The explicit length keeps any NUL bytes, and the buffer is the
  // caller's to free.
  fclose(out);
  std::string transcript(buffer, length);
  free(buffer);
  // Only the set-up sets the particle state.
  require(N == 0 && L == 0 && Tinit == 0 && atype[0] == '\0',
          "the dialogue changed the particle state");

  // setupRun is evaluated as an argument, after the state check above and before the body of
  // checkAccepted, which is the order both need.
  if (accepted)
    checkAccepted(answers, setupRun(answers, orvantis::settings::RunSettings()), transcript);
  else
    require(endsWithRefusal(transcript), "refused without one of the refusal messages");
  return 0;
}
