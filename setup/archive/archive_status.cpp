/*
 * Selects archive entries by DOS-style file masks and decides where each entry is written. AddMask
 * splits and expands a mask into a heap node, and MatchesMaskList puts a name through the same
 * normalising and splitting before comparing. ArchiveOutputName joins the stored name to
 * OutputDir, and CreateOutputFile opens the result, making directories when option 1 is set.
 * Options, status and output directory are globals, so they have to be set before the names are
 * built.
 */
#include "archive_status.h"

#include <new>

#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive {

std::uint16_t ArchiveStatus = 0;
std::uint16_t ArchiveOptions = 0;
platform::PString<79> OutputDir;

void SetArchiveOption(std::uint16_t bits) { ArchiveOptions = static_cast<std::uint16_t>(ArchiveOptions | bits); }

void ClearArchiveOption(std::uint16_t bits) { ArchiveOptions = static_cast<std::uint16_t>(ArchiveOptions & ~bits); }

// Asks for all the bits at once: with options 0x0005 a test for 0x0003 is false, and a test for 0
// is true.
bool TestArchiveOption(std::uint16_t bits) { return (ArchiveOptions & bits) == bits; }

void SetOutputDir(std::string_view path) { OutputDir = WithBackslash(path.substr(0, 79)); }

// ---- file masks ---------------------------------------------------------------

char RunTimeUpCase(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  switch (c) {
    case 132: return static_cast<char>(142);  // a umlaut
    case 129: return static_cast<char>(154);  // u umlaut
    case 148: return static_cast<char>(153);  // o umlaut
    case 134: return static_cast<char>(143);  // a ring
    case 145: return static_cast<char>(146);  // ae
    case 130: return static_cast<char>(144);  // e acute
    case 164: return static_cast<char>(165);  // n tilde
    case 135: return static_cast<char>(128);  // c cedilla
    default: return ch;
  }
}

// Masks are upper-cased when they are added and names when they are matched, so a change between
// the two would compare text folded in two ways.
CharUpperFunction MaskUpCase = RunTimeUpCase;

std::string_view MaskDir(const MaskNode& node) { return HeapStringView(node.Dir); }

std::string NormaliseMaskText(std::string_view text) {
  std::string result(text.substr(0, 79));
  for (char& c : result) {
    if (c == '/') c = '\\';
    c = MaskUpCase(c);
  }
  return result;
}

namespace {

// A name split as DOS splits a path: the directory up to and including the
// last '\' or ':', the name up to the first point, the extension from it.
struct SplitName {
  std::string dir, name, ext;
};

// For C:\DOC\READ.ME.TXT the parts are C:\DOC\, READ and .ME. with the second point kept, since
// the extension is cut to four characters including its own point.
SplitName Split(std::string_view text) {
  SplitName s;
  const std::size_t sep = text.find_last_of("\\:");
  std::string_view rest = text;
  if (sep != std::string_view::npos) {
    s.dir = std::string(text.substr(0, sep + 1).substr(0, 67));
    rest = text.substr(sep + 1);
  }
  const std::size_t dot = rest.find('.');
  s.name = std::string(rest.substr(0, dot).substr(0, 8));
  if (dot != std::string_view::npos) s.ext = std::string(rest.substr(dot).substr(0, 4));
  return s;
}

// An extension that is only "." becomes empty; otherwise the point goes.
std::string BareExtension(const std::string& ext) { return ext.empty() ? ext : ext.substr(1); }

void ExpandStar(std::string& part, std::size_t width) {
  const std::size_t star = part.find('*');
  if (star == std::string::npos) return;
  part.resize(star);
  part.append(width - star, '?');
}

}  // namespace

void ClearMaskList(MaskList& list) {
  list.Head = nullptr;
  list.Tail = nullptr;
}

bool AddMask(std::string_view mask, MaskList& list) {
  SplitName s = Split(NormaliseMaskText(mask));
  std::uint8_t* dir = StringToHeap(s.dir);
  if (dir == nullptr) {
    ArchiveStatus = kStatusNoMemory;
    return false;
  }
  std::string name = s.name.empty() ? std::string(8, '?') : s.name;
  std::string ext = s.ext.empty() ? std::string(3, '?') : BareExtension(s.ext);
  ExpandStar(name, 8);
  ExpandStar(ext, 3);

  void* block = nullptr;
  if (!TryGetMem(block, sizeof(MaskNode))) {
    FreeHeapString(dir);
    return false;
  }
  auto* node = new (block) MaskNode;
  node->Dir = dir;
  node->Name = name;
  node->Ext = ext;
  node->Next = nullptr;
  if (list.Head == nullptr)
    list.Head = node;
  else
    list.Tail->Next = node;
  list.Tail = node;
  return true;
}

bool MatchMask(std::string_view name, const MaskNode& node) {
  SplitName s = Split(name);
  std::string ext = BareExtension(s.ext);
  // Mask READ must not match README, which the loops below would let through since they run over
  // the mask's characters only.
  if (s.name.size() > node.Name.size() || ext.size() > node.Ext.size()) return false;
  const std::string_view dir = MaskDir(node);
  // A mask without a directory matches in any directory; otherwise the text must be equal, closing
  // separator included, with no wildcards.
  if (!dir.empty() && dir != s.dir) return false;
  s.name.resize(8, '\0');
  ext.resize(3, '\0');
  const std::string_view maskName = node.Name.view();
  for (std::size_t i = 0; i < maskName.size(); ++i)
    if (maskName[i] != '?' && maskName[i] != s.name[i]) return false;
  const std::string_view maskExt = node.Ext.view();
  for (std::size_t i = 0; i < maskExt.size() && i < 3; ++i)
    if (maskExt[i] != '?' && maskExt[i] != ext[i]) return false;
  return true;
}

bool MatchesMaskList(std::string_view name, const MaskList& list) {
  if (list.Head == nullptr) return true;
  const std::string normal = NormaliseMaskText(name);
  for (const MaskNode* node = list.Head; node != nullptr; node = node->Next)
    if (MatchMask(normal, *node)) return true;
  return false;
}

void FreeMaskList(MaskList& list) {
  MaskNode* node = list.Head;
  while (node != nullptr) {
    MaskNode* next = node->Next;
    FreeHeapString(node->Dir);
    node->~MaskNode();
    void* block = node;
    FreeMemNil(block, sizeof(MaskNode));
    node = next;
  }
  ClearMaskList(list);
}

// ---- output names and files ----------------------------------------------------

namespace {

bool OnlyPoints(std::string_view part) { return part.find_first_not_of('.') == std::string_view::npos; }

}  // namespace

// With option 1, C:\..\A\\B.TXT becomes A\B.TXT below OutputDir, because the drive is cut off and
// empty or points-only directories are dropped; without it only B.TXT is kept.
EntryOutputName ArchiveOutputName(std::string_view storedName) {
  std::string stored(storedName.substr(0, 79));
  for (char& c : stored)
    if (c == '/') c = '\\';

  // Whatever names a drive or a place above the output directory goes: the
  // entry always lands below OutputDir.
  const std::size_t colon = stored.find_last_of(':');
  std::string_view path = colon == std::string::npos ? std::string_view(stored) : std::string_view(stored).substr(colon + 1);
  std::string tail;
  if (!TestArchiveOption(kOptionUseDirectories)) {
    const std::size_t sep = path.find_last_of('\\');
    tail = std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
  } else {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('\\', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view part = path.substr(start, end - start);
      const bool last = end == path.size();
      if (last) {
        tail += part;
      } else if (!OnlyPoints(part)) {
        tail += part;
        tail += '\\';
      }
      start = end + 1;
    }
  }

  EntryOutputName result;
  std::string full = OutputDir.str() + tail;
  // The cut can turn a last part such as ..X into .. or end the name on a separator, so the check
  // has to follow it.
  result.name = full.substr(0, 79);
  // Check what is below OutputDir once the name has been cut: every part a
  // real name, the last one a file's.
  const std::size_t dirLength = OutputDir.size();
  std::string_view below = std::string_view(result.name).substr(std::min(dirLength, result.name.size()));
  if (result.name.size() <= dirLength) result.refused = true;
  std::size_t start = 0;
  while (!result.refused && start <= below.size()) {
    std::size_t end = below.find('\\', start);
    if (end == std::string_view::npos) end = below.size();
    if (OnlyPoints(below.substr(start, end - start))) result.refused = true;
    start = end + 1;
  }
  return result;
}

void CreateOutputFile(platform::FileVar& f, std::string_view name) {
  platform::IoResult();
  platform::Assign(f, name);
  platform::Rewrite(f, 1);
  ArchiveStatus = static_cast<std::uint16_t>(platform::IoResult());
  if (ArchiveStatus != kStatusPathNotFound || !TestArchiveOption(kOptionUseDirectories)) return;

  // Make the missing directories one per pass, from the outermost inward,
  // until the file can be created.
  std::string rest(name);
  std::string built;
  for (;;) {
    const std::size_t sep = rest.find('\\');
    if (sep == std::string::npos) return;  // still 3
    const std::string part = rest.substr(0, sep);
    rest.erase(0, sep + 1);
    // For C:\OUT\A\F.TXT the passes build C:\, C:\OUT and C:\OUT\A; the first is a root and needs
    // no MkDir.
    built = (WithBackslash(built) + part).substr(0, 79);
    if (built.empty() || built.back() == ':') {
      built += '\\';
      continue;
    }
    platform::MkDir(built);
    const int made = platform::IoResult();
    // DOS answers access denied for a directory that already exists, so that code lets the walk go
    // on to the next level.
    if (made != 0 && made != kStatusAccessDenied) {
      ArchiveStatus = static_cast<std::uint16_t>(made);
      return;
    }
    platform::Rewrite(f, 1);
    ArchiveStatus = static_cast<std::uint16_t>(platform::IoResult());
    if (ArchiveStatus != kStatusPathNotFound) return;
  }
}

}  // namespace archive
