// Small string and path routines of the archive tools: upper-casing and
// padding, the directory, name and extension of a path, a search of a
// string in a memory buffer, heap blocks that report failure instead of
// ending the program, and the read access to the archive status word.
// Paths separate with ':' and '\'; an empty string counts as ending in a
// separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace archive {

// Every character through the run time's upper-case of one character
// (a to z only).
std::string UpperCaseStr(std::string_view s);
// S when it is at least Width long, else S filled with Fill up to Width.
std::string PadRight(std::string_view s, char fill, std::uint8_t width);
// Path with a '\' appended, unless Path is empty or ends in ':' or '\'.
std::string WithBackslash(std::string_view path);
// The directory of a path: empty when it has no ':' or '\'; C:\ for
// C:\FILE, C: for C:FILE, \ for \FILE; otherwise without its last '\'.
std::string DirectoryPart(std::string_view path);
// The characters after the last ':' or '\' (at most 64).
std::string FileNamePart(std::string_view path);
// DotPos := position (from 1) of the last '.', 0 when none; true when there
// is one and no '\' follows it.
bool HasExtension(std::string_view name, std::uint16_t& dotPos);
// Name when it has an extension; empty when Name is empty; else
// Name + "." + Ext (Ext at most 4 characters).
std::string WithDefaultExtension(std::string_view name, std::string_view ext);
// The position (from 0) of the first occurrence of S in the first Len
// bytes of Buf; -1 when S is empty, longer than Len, or absent.
std::int16_t SearchBuffer(const void* buf, std::uint16_t len, std::string_view s);

// Allocates Size bytes from the program's heap; false and P = nullptr when
// the heap cannot give them.
bool TryGetMem(void*& p, std::uint16_t size);
// Releases P (of Size bytes) unless it is nullptr, and sets it to nullptr.
void FreeMemNil(void*& p, std::uint16_t size);
// A heap copy of S (its length byte and characters, Length(S) + 1 bytes)
// when the largest free block is that large; nullptr otherwise. S is cut
// to 255 characters.
std::uint8_t* StringToHeap(std::string_view s);
// Releases a copy made by StringToHeap and sets the pointer to nullptr.
void FreeHeapString(std::uint8_t*& p);
// The text of a heap string made by StringToHeap.
std::string_view HeapStringView(const std::uint8_t* p);

// The current ArchiveStatus.
std::uint16_t GetArchiveStatus();

// The unit's start-up: a failed allocation returns nullptr instead of
// ending the program.
void PathStringsInit();

}  // namespace archive
