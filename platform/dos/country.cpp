#include "dos/country.h"

#include "runtime/runtime.h"

namespace platform::dos {

namespace {

bool g_chosen = false;
CaseMapRoutine g_chosenRoutine = nullptr;

}  // namespace

unsigned char UsCaseMap(unsigned char ch) {
  // Country 001 upper-cases only the letters that have a capital of their
  // own in code page 437; é has É, the other accented vowels have none.
  switch (ch) {
    case 129: return 154;  // ü Ü
    case 130: return 144;  // é É
    case 132: return 142;  // ä Ä
    case 134: return 143;  // å Å
    case 135: return 128;  // ç Ç
    case 145: return 146;  // æ Æ
    case 148: return 153;  // ö Ö
    case 164: return 165;  // ñ Ñ
    default: return ch;
  }
}

CaseMapRoutine CountryCaseMap() {
  if (g_chosen) return g_chosenRoutine;
  std::string setting = GetEnv("DOS_COUNTRY_CASEMAP");
  for (char& c : setting) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (setting == "none") return nullptr;
  return &UsCaseMap;
}

void SetCountryCaseMap(CaseMapRoutine routine) {
  g_chosen = true;
  g_chosenRoutine = routine;
}

void UseDefaultCountryCaseMap() {
  g_chosen = false;
  g_chosenRoutine = nullptr;
}

}  // namespace platform::dos
