// Upper- and lower-casing of single characters that also covers the
// accented letters of the PC character set (code page 437), the text of a
// 16-bit value in hexadecimal and of a 32-bit value in decimal, and a block
// move that is safe for overlapping areas.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kit {

// The upper- and lower-case forms of characters 128 to 165 (entry 0 is
// character 128). UpperTable starts as the kit's own table and is replaced
// from the country information of DOS at start-up; LowerTable is fixed.
constexpr int kCaseTableFirst = 128;
constexpr int kCaseTableLast = 165;
constexpr std::size_t kCaseTableSize = kCaseTableLast - kCaseTableFirst + 1;  // 38
extern std::array<std::uint8_t, kCaseTableSize> UpperTable;
extern const std::array<std::uint8_t, kCaseTableSize> LowerTable;

// The unit's start-up.
void CaseMapInit();
// UpperTable back to the kit's table, then, on DOS 3 or later, every
// character 128 to 165 through the country's case-map routine when DOS
// offers one.
void InitCountryCaseMap();

// 'a'..'z' to 'A'..'Z', 128..165 through UpperTable, all else unchanged.
char UpCaseIntl(char ch);
char UpCaseChar(char ch);
// 'A'..'Z' to 'a'..'z', 128..165 through LowerTable, all else unchanged.
char LoCaseIntl(char ch);
char LoCaseChar(char ch);

// Four upper-case hexadecimal digits, most significant first.
std::string HexWordStr(std::uint16_t value);
// Decimal, without leading blanks or zeros.
std::string LongToText(std::int32_t value);

// Copies Count bytes from Source to Dest; overlapping areas are copied so
// that Dest receives what Source held before. Count 0 does nothing.
void MoveBlock(const void* source, void* dest, std::uint16_t count);

}  // namespace kit
