/*
 * Converts ASCII letters by arithmetic and characters 128 to 165 through two tables, and adds
 * small helpers for number text and block moves. Both tables have their built-in contents before
 * start-up code runs, so conversion works at once. Start-up may then overwrite the upper table in
 * place; it is shared by the whole program, so the result of raising an accented letter can differ
 * before and after that call.
 */
#include "common/case_map.h"

#include <cstring>

#include "dos/country.h"
#include "runtime/runtime.h"

namespace kit {

namespace {

using Table = std::array<std::uint8_t, kCaseTableSize>;

// The kit's own upper-case table: the accented vowels that code page 437
// has no capital for lose their accent, the others get their capital.
constexpr Table MakeInitialUpper() {
  Table t{};
  // Every entry first maps to itself, so a character not set below, such as 155, passes through
  // unchanged.
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(kCaseTableFirst + i);
  auto set = [&t](int ch, int upper) { t[ch - kCaseTableFirst] = static_cast<std::uint8_t>(upper); };
  set(129, 154);
  for (int ch : {130, 136, 137, 138}) set(ch, 'E');
  // Losing the accent is one-way: 131 becomes 'A', which LoCaseIntl turns into 'a', not back into
  // 131.
  for (int ch : {131, 133, 160}) set(ch, 'A');
  set(132, 142);
  set(134, 143);
  set(135, 128);
  for (int ch : {139, 140, 141, 161}) set(ch, 'I');
  set(145, 146);
  for (int ch : {147, 149, 162}) set(ch, 'O');
  set(148, 153);
  for (int ch : {150, 151, 163}) set(ch, 'U');
  set(152, 'Y');
  set(164, 165);
  return t;
}

// Only the capitals set here change; letters that are already small keep their identity entry.
constexpr Table MakeLower() {
  Table t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(kCaseTableFirst + i);
  auto set = [&t](int ch, int lower) { t[ch - kCaseTableFirst] = static_cast<std::uint8_t>(lower); };
  set(128, 135);
  set(142, 132);
  set(143, 134);
  set(144, 130);
  set(146, 145);
  set(153, 148);
  set(154, 129);
  set(165, 164);
  return t;
}

constexpr Table kInitialUpper = MakeInitialUpper();

// The routine found at the last start-up, nullptr when DOS offered none.
platform::dos::CaseMapRoutine g_caseMapRoutine = nullptr;

}  // namespace

Table UpperTable = kInitialUpper;
const Table LowerTable = MakeLower();

void CaseMapInit() { InitCountryCaseMap(); }

void InitCountryCaseMap() {
  // Resetting both first means a repeated call that finds no routine ends with the built-in table,
  // not with the previous country's.
  UpperTable = kInitialUpper;
  g_caseMapRoutine = nullptr;
  // The country information carries a case-map routine from DOS 3 on.
  if (platform::DosVersion().major >= 3) g_caseMapRoutine = platform::dos::CountryCaseMap();
  if (g_caseMapRoutine == nullptr) return;
  // The routine is given the character itself, not the table's current value, so all 38 built-in
  // entries are replaced.
  for (int ch = kCaseTableFirst; ch <= kCaseTableLast; ++ch)
    UpperTable[ch - kCaseTableFirst] = g_caseMapRoutine(static_cast<unsigned char>(ch));
}

char UpCaseIntl(char ch) {
  // Where char is signed, 130 arrives as -126; without the cast it would miss the range test for
  // the table.
  auto c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= kCaseTableFirst && c <= kCaseTableLast) return static_cast<char>(UpperTable[c - kCaseTableFirst]);
  return ch;
}

char UpCaseChar(char ch) { return UpCaseIntl(ch); }

char LoCaseIntl(char ch) {
  auto c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c >= kCaseTableFirst && c <= kCaseTableLast) return static_cast<char>(LowerTable[c - kCaseTableFirst]);
  return ch;
}

char LoCaseChar(char ch) { return LoCaseIntl(ch); }

std::string HexWordStr(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  // Digits come off the low end, so the text is filled from the right: 1A2F hex yields F, 2, A, 1.
  for (int i = 3; i >= 0; --i) {
    s[i] = kDigits[value & 0x0F];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return s;
}

std::string LongToText(std::int32_t value) { return std::to_string(value); }

void MoveBlock(const void* source, void* dest, std::uint16_t count) {
  // A null pointer on either side is treated like a count of 0.
  if (count == 0 || source == dest || source == nullptr || dest == nullptr) return;
  std::memmove(dest, source, count);
}

}  // namespace kit
