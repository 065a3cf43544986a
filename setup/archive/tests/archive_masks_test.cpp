/*
 * Checks how masks are parsed, stored and matched, how option bits and the output directory are
 * kept, and how a stored entry name turns into an output name and then into a file. The code under
 * test works on globals (MaskUpCase, ArchiveOptions, ArchiveStatus, OutputDir), so the fixture
 * sets them before a test starts. Masks go through AddMask into the fixture's list, which is
 * matched against names or read node by node. The tests that create files add a drive to the same
 * fixture.
 */
#include <gtest/gtest.h>

#include "archive_status.h"
#include "common/case_map.h"
#include "dos_drive.h"
#include "runtime/heap.h"
#include "path_strings.h"
#include "runtime/runtime.h"

namespace archive {
namespace {

class MaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PathStringsInit();
    MaskUpCase = RunTimeUpCase;
    ArchiveOptions = 0;
    ArchiveStatus = 0;
    OutputDir = "";
  }
  void TearDown() override {
    // The list is freed here because tests fill it and leave it filled. ArchiveStatus is not reset
    // here; SetUp clears it for the next test.
    FreeMaskList(list);
    MaskUpCase = RunTimeUpCase;
    ArchiveOptions = 0;
    OutputDir = "";
  }
  bool Selects(std::initializer_list<const char*> masks, const char* name) {
    // Emptied first, so that a test can call this again and again without the masks of an earlier
    // call still selecting names. With no masks the list stays empty, and an empty list selects
    // every name.
    FreeMaskList(list);
    for (const char* m : masks) EXPECT_TRUE(AddMask(m, list));
    return MatchesMaskList(name, list);
  }
  MaskList list;
};

TEST_F(MaskTest, Selection) {
  // A mask without a point takes any extension, one that ends in a point only a name with none:
  // README selects README.TXT, "README." does not. A mask without a directory matches in any
  // directory; one with a directory matches in exactly that one, so SUB\*.* misses SUB\X\A.TXT.
  struct Case {
    std::initializer_list<const char*> masks;
    const char* name;
    bool selected;
  } cases[] = {
      {{}, "ANY\\THING.EXT", true},
      {{"*.TXT"}, "A.TXT", true},
      {{"*.TXT"}, "SUB\\A.TXT", true},
      {{"*.TXT"}, "A.TX1", false},
      {{"SUB\\*.*"}, "SUB\\A.TXT", true},
      {{"SUB\\*.*"}, "A.TXT", false},
      {{"SUB\\*.*"}, "SUB\\X\\A.TXT", false},
      {{"A?C"}, "ABC", true},
      {{"A?C"}, "AXC.DOC", true},
      {{"A?C"}, "AC", false},
      {{"A?C"}, "ABCD", false},
      {{"*.*"}, "NOEXT", true},
      {{"*"}, "X.Y", true},
      {{"????????.???"}, "ABCDEFGH.XYZ", true},
      {{"README"}, "README.TXT", true},
      {{"README"}, "README", true},
      {{"README."}, "README", true},
      {{"README."}, "README.TXT", false},
      {{"DOC\\*.TXT"}, "DOC\\A.TXT", true},
      {{"DOC\\*.TXT"}, "DOC\\A.DOC", false},
      {{"A*B"}, "AXYZ", true},  // what follows the star is lost
      {{"x.doc", "*.txt"}, "Y.TXT", true},
      {{"x.doc", "*.txt"}, "x.DOC", true},
      {{"x.doc", "*.txt"}, "Y.DOC", false},
      {{"sub/*.txt"}, "sub/a.txt", true},
  };
  for (const auto& c : cases) {
    std::string masks;
    for (const char* m : c.masks) masks += std::string(m) + " ";
    EXPECT_EQ(Selects(c.masks, c.name), c.selected) << "masks " << masks << "name " << c.name;
  }
}

TEST_F(MaskTest, NodeLayout) {
  ASSERT_TRUE(AddMask("a/b.txt", list));
  ASSERT_TRUE(AddMask("*.*", list));
  ASSERT_TRUE(AddMask("ab*", list));
  ASSERT_TRUE(AddMask("name.", list));
  // New masks go to the tail, so the nodes come in the order of the AddMask calls.
  const MaskNode* n = list.Head;
  EXPECT_EQ(MaskDir(*n), "A\\");
  EXPECT_EQ(n->Name.str(), "B");
  EXPECT_EQ(n->Ext.str(), "TXT");
  EXPECT_EQ(n->Dir[0], 2) << "the directory copy is a length-prefixed string";
  n = n->Next;
  EXPECT_EQ(MaskDir(*n), "");
  // A star fills the rest of its field with question marks: eight for the name, three for the
  // extension. So AB* below becomes AB and six marks, and its missing extension becomes three
  // marks.
  EXPECT_EQ(n->Name.str(), "????????");
  EXPECT_EQ(n->Ext.str(), "???");
  n = n->Next;
  EXPECT_EQ(n->Name.str(), "AB??????");
  EXPECT_EQ(n->Ext.str(), "???");
  n = n->Next;
  EXPECT_EQ(n->Name.str(), "NAME");
  EXPECT_EQ(n->Ext.str(), "");
  EXPECT_EQ(n, list.Tail);
  EXPECT_EQ(n->Next, nullptr);
}

TEST_F(MaskTest, CaseMappingOfTheTwoExtractors) {
  // The run time's upper-casing knows a few CP437 letters; the country map
  // more of them.
  EXPECT_TRUE(Selects({"\x84x.txt"}, "\x8EX.TXT"));  // a umlaut
  EXPECT_FALSE(Selects({"\xA0.txt"}, "A.TXT"));      // a acute: not in the run time's set
  // Selects builds the list anew, so the mask itself is stored through the map set here.
  MaskUpCase = kit::UpCaseIntl;
  EXPECT_TRUE(Selects({"\xA0.txt"}, "A.TXT"));
}

TEST_F(MaskTest, OutOfMemory) {
  // No room for the directory copy: status 8.
  platform::SetHeapSize(64);
  void* all = nullptr;
  // Takes the whole heap, so that the first allocation inside AddMask fails.
  ASSERT_TRUE(TryGetMem(all, 64));
  EXPECT_FALSE(AddMask("SUB\\A.B", list));
  EXPECT_EQ(ArchiveStatus, 8);
  FreeMemNil(all, 64);
  // Room for the copy but not for the node: false, the status unchanged.
  ArchiveStatus = 0;
  // The heap holds exactly one node. The copy of the directory is made first and uses part of it,
  // so the node no longer fits.
  platform::SetHeapSize(sizeof(MaskNode));
  EXPECT_FALSE(AddMask("SUB\\A.B", list));
  EXPECT_EQ(ArchiveStatus, 0);
  EXPECT_EQ(list.Head, nullptr);
  platform::SetHeapSize(platform::kDefaultHeapBytes);
}

TEST_F(MaskTest, OptionsAndOutputDir) {
  SetArchiveOption(1 | 0x200);
  EXPECT_TRUE(TestArchiveOption(1));
  EXPECT_TRUE(TestArchiveOption(0x201));
  // Every bit asked for must be set: 0x203 also asks for bit 2, which is not.
  EXPECT_FALSE(TestArchiveOption(0x203));
  ClearArchiveOption(0x200);
  EXPECT_EQ(ArchiveOptions, 1);
  // A closing backslash is added unless the text is empty or ends in a colon; "C:\" would mean the
  // root and not the drive's current directory.
  SetOutputDir("C:");
  EXPECT_EQ(OutputDir.str(), "C:");
  SetOutputDir("C:\\X");
  EXPECT_EQ(OutputDir.str(), "C:\\X\\");
  SetOutputDir("");
  EXPECT_EQ(OutputDir.str(), "");
  SetOutputDir(std::string(100, 'D'));
  EXPECT_EQ(OutputDir.size(), 79u);
}

TEST_F(MaskTest, OutputNames) {
  // Drive, leading backslash and parts made of points are dropped, not resolved:
  // A\..\..\B\EVIL.TXT keeps both A and B. A name whose last part is empty or only points is
  // refused.
  struct Case {
    const char* stored;
    bool dirs;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"SUB\\A.TXT", false, "OUT\\A.TXT"},
      {"SUB\\A.TXT", true, "OUT\\SUB\\A.TXT"},
      {"\\SUB\\A.TXT", true, "OUT\\SUB\\A.TXT"},
      {"sub/a.txt", true, "OUT\\sub\\a.txt"},
      {"C:\\SUB\\A.TXT", true, "OUT\\SUB\\A.TXT"},
      {"C:A.TXT", false, "OUT\\A.TXT"},
      {"..\\..\\EVIL.TXT", true, "OUT\\EVIL.TXT"},
      {"A\\..\\..\\B\\EVIL.TXT", true, "OUT\\A\\B\\EVIL.TXT"},
      {"../x/./y.txt", true, "OUT\\x\\y.txt"},
      {"..", false, nullptr},
      {"..", true, nullptr},
      {"SUB\\..", true, nullptr},
      {"SUB\\", true, nullptr},
      {"SUB\\", false, nullptr},
      {"", false, nullptr},
      {"C:", true, nullptr},
      {"...", false, nullptr},
  };
  SetOutputDir("OUT");
  for (const auto& c : cases) {
    ArchiveOptions = c.dirs ? 1 : 0;
    EntryOutputName out = ArchiveOutputName(c.stored);
    if (c.name == nullptr) {
      EXPECT_TRUE(out.refused) << c.stored;
    } else {
      EXPECT_FALSE(out.refused) << c.stored;
      EXPECT_EQ(out.name, c.name) << c.stored;
    }
  }
  // A name cut at 79 characters never ends in a name of points.
  SetOutputDir(std::string(76, 'D'));
  // The directory and its backslash take 77 of the 79 characters, so only the ".." of "..X\F"
  // would be left.
  ArchiveOptions = 1;
  EXPECT_TRUE(ArchiveOutputName("..X\\F").refused);
  SetOutputDir("");
  EXPECT_EQ(ArchiveOutputName("X.TXT").name, "X.TXT");
}

// The drive is a member, so it exists before SetUp runs and until after TearDown.
class CreateOutputTest : public MaskTest {
 protected:
  testing_support::DosDriveC drive;
};

TEST_F(CreateOutputTest, MakesMissingDirectoriesWithOptionOne) {
  platform::FileVar f;
  CreateOutputFile(f, "OUT\\SUB\\F.TXT");
  EXPECT_EQ(ArchiveStatus, 3);
  EXPECT_FALSE(drive.Has("OUT"));

  SetArchiveOption(1);
  // Nothing here clears the 3 of the first call, so the 0 below also shows that an old status does
  // not stick.
  CreateOutputFile(f, "OUT\\SUB\\F.TXT");
  EXPECT_EQ(ArchiveStatus, 0);
  platform::Close(f);
  EXPECT_TRUE(drive.Has("OUT/SUB/F.TXT"));

  CreateOutputFile(f, "C:\\NEW\\F.TXT");
  EXPECT_EQ(ArchiveStatus, 0);
  platform::Close(f);
  EXPECT_TRUE(drive.Has("NEW/F.TXT"));
  CreateOutputFile(f, "\\NEW2\\X\\F.TXT");
  EXPECT_EQ(ArchiveStatus, 0);
  platform::Close(f);
  EXPECT_TRUE(drive.Has("NEW2/X/F.TXT"));
  // Reading the I/O result also clears it, so none is carried into a later test.
  platform::IoResult();
}

TEST_F(CreateOutputTest, ReportsWhatCannotBeMade) {
  SetArchiveOption(1);
  drive.Put("FILE", "x");
  platform::FileVar f;
  CreateOutputFile(f, "FILE\\SUB\\F.TXT");  // a file stands where a directory should
  EXPECT_EQ(ArchiveStatus, 3);
  CreateOutputFile(f, "Q:\\F.TXT");  // a drive that is not set
  EXPECT_EQ(ArchiveStatus, 3);
  platform::IoResult();
}

}  // namespace
}  // namespace archive
