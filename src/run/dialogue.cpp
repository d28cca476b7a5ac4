// Run driver: the questions of the setup dialogue, the reading of its answers and its refusals.
#include "dialogue.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "decimal_number.h"
#include "particles.h"
#include "refusals.h"

using orvantis::files::kDensityTooHighLine;
using orvantis::files::kExitFailure;
using orvantis::files::kMaxTitle;
using orvantis::files::kRefusalMark;

namespace orvantis::run {

namespace {

const char* const kRule = "  !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";

// A line as puts writes it: the text and one line feed.
void line(FILE* out, const char* text) {
  fputs(text, out);
  fputc('\n', out);
}

void rule(FILE* out) { line(out, kRule); }

void spacedRule(FILE* out) {
  fputc('\n', out);
  rule(out);
}

// A refusal message: a blank line, then kRefusalMark and the reason, a printf format, on one
// line.
__attribute__((format(printf, 2, 3))) void refuse(FILE* out, const char* reason, ...) {
  fputc('\n', out);
  fputs(kRefusalMark, out);
  va_list values;
  va_start(values, reason);
  vfprintf(out, reason, values);
  va_end(values);
  fputc('\n', out);
}

void refuseMissing(FILE* out, const char* what) {
  refuse(out,
         "THE INPUT ENDED BEFORE THE %s WAS ENTERED!  PLEASE TRY AGAIN AND ANSWER ALL FOUR "
         "QUESTIONS!!!",
         what);
}

// The refusal of a density of more than one atom per natural unit of volume, Vol being the
// volume of its box (natural volume).
void refuseDensityTooHigh(FILE* out, double Vol) {
  fprintf(out, "\n\n\n%s\n\n", kDensityTooHighLine);
  fprintf(out, "  THE NUMBER OF PARTICLES IS %i AND THE AVAILABLE VOLUME IS %f NATURAL UNITS\n",
          kParticles, Vol);
  line(out,
       "  SIMULATIONS WITH DENSITY GREATER THAN 1 PARTCICLE/(1 Natural Unit of Volume) MAY "
       "DIVERGE");
  line(out, "  PLEASE ADJUST YOUR INPUT FILE ACCORDINGLY AND RETRY\n");
}

void askTitle(FILE* out) {
  spacedRule(out);
  line(out, "                  WELCOME TO ORVANTIS MD!");
  rule(out);
  line(out, "\n  ENTER A TITLE FOR YOUR CALCULATION!");
}

void echoTitle(FILE* out, const char* prefix) {
  spacedRule(out);
  fprintf(out, "                  TITLE ENTERED AS '%s'\n", prefix);
  rule(out);
}

void askGas(FILE* out) {
  spacedRule(out);
  line(out, "  WHICH NOBLE GAS WOULD YOU LIKE TO SIMULATE? (DEFAULT IS ARGON)");
  line(out, "\n  FOR HELIUM,  TYPE 'He' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR NEON,    TYPE 'Ne' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR ARGON,   TYPE 'Ar' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR KRYPTON, TYPE 'Kr' THEN PRESS 'return' TO CONTINUE");
  line(out, "  FOR XENON,   TYPE 'Xe' THEN PRESS 'return' TO CONTINUE");
  rule(out);
}

void echoGas(FILE* out, const char* symbol) {
  spacedRule(out);
  fprintf(out, "\n                     YOU ARE SIMULATING %s GAS! \n", symbol);
  spacedRule(out);
}

void askTemperature(FILE* out) {
  spacedRule(out);
  line(out, "\n  YOU WILL NOW ENTER A FEW SIMULATION PARAMETERS");
  rule(out);
  line(out, "\n\n  ENTER THE INTIAL TEMPERATURE OF YOUR GAS IN KELVIN");
}

void askDensity(FILE* out) {
  line(out, "\n\n  ENTER THE NUMBER DENSITY IN moles/m^3");
  line(out, "  FOR REFERENCE, NUMBER DENSITY OF AN IDEAL GAS AT STP IS ABOUT 40 moles/m^3");
  line(out, "  NUMBER DENSITY OF LIQUID ARGON AT 1 ATM AND 87 K IS ABOUT 35000 moles/m^3");
}

// How reading one answer ended.
enum class Read { Done, Ended, TooLong, ControlCharacter };

// Reads the next whitespace-delimited word of in, as scanf's %s delimits it, keeping at most
// room - 1 bytes of it in word. A NUL byte or another control character is no white space and
// so stays part of the word; such a word would be cut or garbled as a file name or a symbol,
// so it is refused. The rest of a word longer than room - 1 bytes is read and dropped.
Read readWord(FILE* in, char* word, int room) {
  int c;
  while ((c = fgetc(in)) != EOF && isspace(c)) {
  }
  if (c == EOF) return Read::Ended;
  int length = 0;
  bool tooLong = false, control = false;
  for (; c != EOF && !isspace(c); c = fgetc(in)) {
    if (iscntrl(c)) control = true;
    if (length < room - 1)
      word[length++] = static_cast<char>(c);
    else
      tooLong = true;
  }
  if (c != EOF) ungetc(c, in);
  word[length] = '\0';
  if (control) return Read::ControlCharacter;
  return tooLong ? Read::TooLong : Read::Done;
}

// Reads a number as scanf's %lf does into x. x is 0 when the next word is no number: when it
// does not begin with one, when a typed word goes on after its number (300K: the K would
// otherwise be taken for the next answer, and the next question blamed), and when the answer
// is the given one, given, and that is not a decimal number and nothing else (a given
// temperature of 300K, 0x12C or 3e2e is no number). What follows the word stays for the next
// question.
Read readNumber(FILE* in, const char* given, double& x) {
  x = 0;
  if (given != nullptr && !isDecimalNumber(given)) return Read::Done;
  if (fscanf(in, "%lf", &x) == EOF) return Read::Ended;
  int next = fgetc(in);
  if (next != EOF && !isspace(next)) x = 0;
  if (next != EOF) ungetc(next, in);
  return Read::Done;
}

// One dialogue: typed answers come from in, the console goes to out.
struct Session {
  FILE* in;
  FILE* out;
  const GivenAnswers& given;
  bool lastGiven;  // whether the answer taken last was a given one
};

// Takes one answer with read(stream, given), given being nullptr for a typed answer. A given
// answer is read from a stream over its text, after that text is written to out, as it would
// stand after its question on a terminal had it been typed; any other from the typed input.
// Returns how the reading ended; when the input ended before the answer, that is said on out,
// unless reading it failed.
template <class ReadAnswer>
Read takeAnswer(Session& session, const char* given, const char* what, ReadAnswer read) {
  session.lastGiven = given != nullptr;
  FILE* source = session.in;
  if (given != nullptr) {
    line(session.out, given);
    source = fmemopen(const_cast<char*>(given), strlen(given), "r");
    if (source == nullptr) {
      fprintf(stderr, "orvantis-md: cannot read the answer '%s': %s\n", given, strerror(errno));
      exit(kExitFailure);
    }
  }
  Read done = read(source, given);
  bool unreadable = ferror(source) != 0;
  if (source != session.in) fclose(source);
  if (done == Read::Ended && !unreadable) refuseMissing(session.out, what);
  return done;
}

// Each question below is asked, its answer taken into answers and checked; each returns false
// when the dialogue ends at it.

// The title, echoed once taken; refused when too long for its file names or when it holds a
// control character.
bool takeTitle(Session& session, Answers& answers) {
  FILE* out = session.out;
  askTitle(out);
  Read title = takeAnswer(session, session.given.title, "TITLE", [&](FILE* source, const char*) {
    return readWord(source, answers.prefix, kMaxTitle + 1);
  });
  switch (title) {
    case Read::Ended:
      return false;
    case Read::TooLong:
      refuse(out,
             "THE TITLE IS LONGER THAN %d CHARACTERS!  PLEASE TRY AGAIN WITH A SHORTER TITLE!!!",
             kMaxTitle);
      return false;
    case Read::ControlCharacter:
      refuse(out,
             "THE TITLE HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH A TITLE OF PRINTABLE "
             "CHARACTERS!!!");
      return false;
    case Read::Done:
      break;
  }
  echoTitle(out, answers.prefix);
  return true;
}

// The gas, echoed by its symbol; any word that is not one of the five symbols selects argon.
bool takeGas(Session& session, Answers& answers) {
  FILE* out = session.out;
  askGas(out);
  char symbol[sizeof atype];  // the gas answer, in the room the particle state has for it
  Read gas = takeAnswer(session, session.given.gas, "GAS SYMBOL", [&](FILE* source, const char*) {
    return readWord(source, symbol, sizeof symbol);
  });
  switch (gas) {
    case Read::Ended:
      return false;
    case Read::ControlCharacter:
      refuse(out,
             "THE GAS SYMBOL HOLDS A CONTROL CHARACTER!  PLEASE TRY AGAIN WITH He, Ne, Ar, Kr OR "
             "Xe!!!");
      return false;
    case Read::TooLong:  // matches no symbol, so it selects argon
    case Read::Done:
      break;
  }
  answers.gas = gasFor(symbol);
  echoGas(out, answers.gas.symbol);
  return true;
}

// The temperature in kelvin, refused unless it is finite and above zero.
bool takeTemperature(Session& session, Answers& answers) {
  FILE* out = session.out;
  askTemperature(out);
  Read temperature = takeAnswer(session, session.given.temperature, "TEMPERATURE",
                                [&](FILE* source, const char* given) {
                                  return readNumber(source, given, answers.temperature);
                                });
  if (temperature == Read::Ended) return false;
  // An unreadable answer reads as 0; infinity and NaN are no temperature either.
  if (!(answers.temperature > 0) || std::isinf(answers.temperature)) {
    refuse(out,
           "ABSOLUTE TEMPERATURE MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
           "TEMPERATURE!!!");
    return false;
  }
  return true;
}

// The number density in mol/m^3, refused unless it is finite and above zero, its box finite and
// no denser than one atom per natural unit of volume.
bool takeDensity(Session& session, Answers& answers) {
  FILE* out = session.out;
  askDensity(out);
  Read density = takeAnswer(session, session.given.density, "NUMBER DENSITY",
                            [&](FILE* source, const char* given) {
                              return readNumber(source, given, answers.rho);
                            });
  if (density == Read::Ended) return false;
  // Tested before the volume: zero would give an infinite box, and a negative density a
  // negative volume that the high-density test would misreport.
  if (!(answers.rho > 0) || std::isinf(answers.rho)) {
    refuse(out,
           "NUMBER DENSITY MUST BE A POSITIVE NUMBER!  PLEASE TRY AGAIN WITH A POSITIVE "
           "DENSITY!!!");
    return false;
  }
  const double Vol = boxVolume(answers.gas, answers.rho);  // natural volume
  // Below about 1e-300 mol/m^3 the box volume overflows: every position and every result of the
  // run would be infinite or not a number.
  if (std::isinf(Vol)) {
    refuse(out,
           "THE NUMBER DENSITY IS TOO LOW: THE BOX WOULD BE INFINITELY LARGE!  PLEASE TRY AGAIN "
           "WITH A HIGHER DENSITY!!!");
    return false;
  }
  if (Vol < kParticles) {
    refuseDensityTooHigh(out, Vol);
    return false;
  }
  return true;
}

}  // namespace

DialogueEnd conductDialogue(FILE* in, FILE* out, Answers& answers, const GivenAnswers& given) {
  Session session = {in, out, given, false};
  if (takeTitle(session, answers) && takeGas(session, answers) &&
      takeTemperature(session, answers) && takeDensity(session, answers))
    return DialogueEnd::Accepted;
  return session.lastGiven ? DialogueEnd::RefusedGiven : DialogueEnd::Refused;
}

}  // namespace orvantis::run
