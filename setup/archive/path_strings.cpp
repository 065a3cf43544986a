/*
 * Thin wrappers over the shared kit routines for case, path and heap work, together with the
 * default-extension rule, a byte search and length-prefixed strings on the heap. No size is kept
 * beside a heap string: the length byte that StringToHeap writes is what FreeHeapString and
 * HeapStringView later rely on. PathStringsInit changes a setting of the whole program's heap, so
 * it belongs in the start-up.
 */
#include "path_strings.h"

#include <cstring>

#include "archive_status.h"
#include "common/core_utilities.h"
#include "runtime/heap.h"

namespace archive {

std::string UpperCaseStr(std::string_view s) { return kit::UpperCaseFar(s); }

std::string PadRight(std::string_view s, char fill, std::uint8_t width) {
  std::string result(s);
  if (result.size() < width) result.append(width - result.size(), fill);
  return result;
}

std::string WithBackslash(std::string_view path) { return kit::AddBackslash(path); }

std::string DirectoryPart(std::string_view path) { return kit::PathDirectory(path); }

std::string FileNamePart(std::string_view path) { return kit::PathName(path); }

bool HasExtension(std::string_view name, std::uint16_t& dotPos) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) {
    dotPos = 0;
    return false;
  }
  // dotPos counts from 1, which leaves 0 free for "no dot". It is set even when the answer is
  // false: DIR.1\FILE gives 4 and false.
  dotPos = static_cast<std::uint16_t>(dot + 1);
  return name.find('\\', dot + 1) == std::string_view::npos;
}

std::string WithDefaultExtension(std::string_view name, std::string_view ext) {
  std::uint16_t dotPos = 0;
  // A dot at the very end counts as an extension, so "NAME." stays as it is while "NAME" with
  // "LZH" becomes "NAME.LZH".
  if (HasExtension(name, dotPos)) return std::string(name);
  if (name.empty()) return {};
  std::string result(name);
  result += '.';
  result += ext.substr(0, 4);
  return result.substr(0, 255);
}

std::int16_t SearchBuffer(const void* buf, std::uint16_t len, std::string_view s) {
  if (s.empty() || s.size() > len) return -1;
  const auto* bytes = static_cast<const char*>(buf);
  for (std::size_t i = 0; i + s.size() <= len; ++i)
    if (std::memcmp(bytes + i, s.data(), s.size()) == 0) return static_cast<std::int16_t>(i);
  return -1;
}

bool TryGetMem(void*& p, std::uint16_t size) { return kit::AllocChecked(p, size); }

void FreeMemNil(void*& p, std::uint16_t size) { kit::FreeChecked(p, size); }

std::uint8_t* StringToHeap(std::string_view s) {
  if (s.size() > 255) s = s.substr(0, 255);
  // The length byte makes 255 characters need 256 bytes, too many for an 8-bit size.
  const std::uint16_t size = static_cast<std::uint16_t>(s.size() + 1);
  if (platform::MaxAvail() < size) return nullptr;
  void* p = nullptr;
  if (!TryGetMem(p, size)) return nullptr;
  auto* bytes = static_cast<std::uint8_t*>(p);
  bytes[0] = static_cast<std::uint8_t>(s.size());
  if (!s.empty()) std::memcpy(bytes + 1, s.data(), s.size());
  return bytes;
}

void FreeHeapString(std::uint8_t*& p) {
  if (p == nullptr) return;
  void* block = p;
  // The size is worked out from the length byte, so a heap string must not be shortened or
  // lengthened in place.
  FreeMemNil(block, static_cast<std::uint16_t>(p[0] + 1));
  p = nullptr;
}

std::string_view HeapStringView(const std::uint8_t* p) {
  if (p == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(p + 1), p[0]);
}

std::uint16_t GetArchiveStatus() { return ArchiveStatus; }

void PathStringsInit() {
  // Every failed allocation answers nullptr. The heap here would call the
  // function again and again for a block of no bytes that cannot be had,
  // so that case is not asked to retry.
  platform::HeapError = kit::KitHeapError;
}

}  // namespace archive
