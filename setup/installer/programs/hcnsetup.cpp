// hcnsetup: installs Halcyon on a new system or upgrades an installed one
// from its distribution disk (the archives HCN00000.001 to HCN00000.006
// and the release notes in the current directory). One dialog asks for
// the BBS directory, new install or upgrade, the documentation's language
// and the additional packages; PKUNZIP.EXE unpacks, an upgrade converts
// the data files, the release notes are shown, and the installers of the
// chosen packages run.
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "console/video.h"
#include "data_file_upgrade.h"
#include "dos/dos_files.h"
#include "form_layer.h"
#include "runner/program_runner.h"
#include "runtime/pascal_files.h"
#include "runtime/runtime.h"
#include "unzip_launcher.h"

using namespace setup;
namespace scr = platform::screen;

namespace {

constexpr std::uint8_t kWhiteOnBlue = 0x1F, kWhiteOnBlack = 0x0F, kLightGrey = 0x07;
// Both differ from kFormEscaped, which is 0, so that Run's answer can be told apart.
constexpr int kResultInstall = 3, kResultCancel = 4;
constexpr std::size_t kPathMax = 79;

// The values index the file-name tables in LanguageDocMask and ShowReleaseDocs, so their order has
// to match those tables and the dialog's radio items.
enum Language : int { kEnglish = 0, kGerman = 1, kDutch = 2 };

// What the dialog decided and how far the work got. bbsPath is the path as typed, bbsDirectory the
// same with a '\' at its end for appending names, and unpackPath the one without it, except for a
// root.
struct InstallerState {
  std::string bbsPath, bbsDirectory, unpackPath;
  int language = kEnglish;
  bool installKit = false, installDoor = false;
  bool newInstallDone = false, upgradeDone = false, mkDirFailed = false;
} g;

// A directory below Dir, without a doubled '\' after a root such as C:\.
std::string Below(const std::string& dir, const std::string& name) {
  return (!dir.empty() && dir.back() == '\\') ? dir + name : dir + "\\" + name;
}

void Unzip(const std::string& archive, const std::string& target, const std::string& mask) {
  // For PKUNZIP, -o overwrites existing files without asking and -d recreates the directories
  // stored in the archive. An upgrade relies on the first, since it unpacks over an installed
  // system.
  UnzipArchive("-o -d", archive, target, mask, true);
}

bool ArchiveHere(const std::string& name) {
  platform::dos::SearchRec found;
  return platform::dos::FindFirst(name, platform::dos::kArchive, found) == platform::dos::kOk;
}

// The box that asks for the second disk: true when the sysop pressed OK
// (look again), false when they typed Esc (go on without the package).
bool ShowInsertDiskBox() {
  forms::Window box(18, 9, 55, 15, " ERROR BOX ");
  box.Open();
  box.Centre(2, "! ERROR FINDING FILE !");
  box.Centre(3, "PLEASE INSERT DISK 2");
  forms::Form form;
  form.AddButton(32, 13, "   ~O~K   ", 1, "");
  const bool retry = form.Run() == 1;
  box.Close();
  return retry;
}

// A package archive, asked for until it is there or the sysop gives up.
bool PackageArchive(const std::string& name) {
  // The disk is searched again after each OK, so the box returns until the archive turns up or Esc
  // is typed.
  while (!ArchiveHere(name))
    if (!ShowInsertDiskBox()) return false;
  return true;
}

std::string LanguageDocMask() {
  static const char* const masks[] = {"HCN-E13.*", "HCN-G13.*", "HCN-N13.*"};
  return masks[g.language];
}

// A package whose archive the sysop gave up on is neither unpacked nor
// installed.
void UnpackPackages() {
  if (g.installKit) {
    // The answer overwrites the sysop's choice, and RunPackageInstallers later goes by the same
    // flag. It therefore never starts an installer whose archive was given up.
    g.installKit = PackageArchive("HCN00000.006");
    if (g.installKit) Unzip("HCN00000.006", Below(g.unpackPath, "ZEPHYR"), "*.*");
  }
  if (g.installDoor) {
    g.installDoor = PackageArchive("HCN00000.005");
    if (g.installDoor) Unzip("HCN00000.005", Below(g.unpackPath, "QUIVER"), "*.*");
  }
}

void UnpackNewInstall() {
  g.unpackPath = g.bbsPath;
  // DOS makes no directory from a name ending in '\', so "C:\BBS\" becomes "C:\BBS". A root such
  // as "C:\" has just 3 characters and keeps its '\', without which it would mean the drive's
  // current directory.
  if (g.unpackPath.size() > 3 && g.unpackPath.back() == '\\') g.unpackPath.pop_back();
  platform::IoResult();
  // Making the directory comes before any unpacking and also guards an existing system: if the
  // directory is already there, the call fails and no file in it is touched.
  platform::MkDir(g.unpackPath);
  if (platform::IoResult() != 0) {
    g.mkDirFailed = true;
    return;
  }
  const std::string docu = Below(g.unpackPath, "DOCU");
  Unzip("HCN00000.001", g.unpackPath, "*.*");
  Unzip("HCN00000.002", g.unpackPath, "*.*");
  Unzip("HCN00000.003", Below(g.unpackPath, "node0"), "*.*");
  Unzip("HCN00000.004", docu, "WHATSNEW.*");
  Unzip("HCN00000.004", docu, "STRUCTS.*");
  UnpackPackages();
  Unzip("HCN00000.004", docu, LanguageDocMask());
}

// Unlike a new install, this makes no directory and leaves out the archives 001 and 003, which are
// unpacked for new systems only.
void UnpackUpgrade() {
  g.unpackPath = g.bbsPath;
  if (g.unpackPath.size() > 3 && g.unpackPath.back() == '\\') g.unpackPath.pop_back();
  const std::string docu = Below(g.unpackPath, "DOCU");
  Unzip("HCN00000.002", g.unpackPath, "*.*");
  Unzip("HCN00000.004", docu, "WHATSNEW.*");
  Unzip("HCN00000.004", docu, "STRUCTS.*");
  Unzip("HCN00000.004", docu, LanguageDocMask());
  UnpackPackages();
}

void ShowReleaseDocs() {
  forms::FillLines(1, 25, '\xFE', kWhiteOnBlack);
  forms::Show();
  static const char* const names[] = {"RELEASE.ENG", "RELEASE.GER", "RELEASE.NL"};
  // The name has no path, so the notes are looked for in the current directory. This has to run
  // before RunPackageInstallers and the closing ChDir, which move elsewhere.
  const std::string name = names[g.language];
  std::uint8_t attr = 0;
  if (platform::dos::GetAttributes(name, attr) == platform::dos::kOk && !(attr & platform::dos::kDirectory))
    forms::BrowseFile(name, 1, 1, 80, 23);
}

// Writes from the cursor on and ends every line, the last included, so the cursor is left at the
// start of a fresh line. The screen is presented once, after the whole text.
void Lines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    scr::WriteText(line);
    scr::WriteText("\r\n");
  }
  scr::Present();
}

void ClearScreen() {
  scr::Window(1, 1, scr::kColumns, scr::Rows());
  // The colour has to be set before ClrScr, which fills the screen with it.
  platform::TextAttr = kLightGrey;
  scr::ClrScr();
}

// Does not return: it clears the screen, explains in the chosen language that the directory could
// not be made, and halts.
[[noreturn]] void DirectoryNotMade() {
  ClearScreen();
  switch (g.language) {
    case kGerman:
      Lines({"FEHLER: Der Installer ist nicht in der Lage das Directory welches",
             "        Sie ausgew\x84" "hlt haben anzulegen. Dieser Fehler kann auftretten",
             "        wenn Halcyon bereits installiert ist. Daher starten Sie",
             "        den Installer neu und w\x84" "hlen UPGRADE anstelle von INSTALL."});
      break;
    case kDutch:
      Lines({"Er is een fout opgetreden:  Het installatie programma was niet",
             "in staat om de directory, die U heeft opgegeven, aan te maken.",
             "De meeste keren gebeurt dit omdat deze directory  reeds aanwe-",
             "zig is  op Uw HardDisk;  dit kan betekenen  dat zich reeds een",
             "ge\x8B" "nstalleerde Halcyon(c) versie  in deze directory bevindt",
             "en daarom verzoeken wij U om nogmaals het installatie program-",
             "ma te starten en om te kiezen voor \"upgrade\" i.p.v. \"install\"."});
      break;
    default:
      Lines({"An error occured: The installer was not able to create the di-",
             "rectory that you choose. This happens most of the time because",
             "the directory already exists; this could mean that you have an",
             "installed Halcyon(c) version in this directory. Please exe-",
             "cute  the installation program again  and choose \"upgrade\" in-", "stead of \"install\"."});
      break;
  }
  platform::Halt(0);
}

void NewInstallClosingText() {
  switch (g.language) {
    case kGerman:
      // The literals are split after bytes such as \x81 because a hex escape takes in every hex
      // digit that follows: "\x81" joined to "ber" would swallow the b and the e.
      Lines({"Halcyon(c) V1.30 IST NUN INSTALLIERT.", "",
             "BITTE DENKEN SIE DARAN DIE FOLGENDEN BEIDEN ZEILEN IN DIE", "AUTOEXEC.BAT EINZUF\x9A" "GEN:",
             std::string(57, '-'), "SET HALCYON=" + g.unpackPath, "SHARE.EXE", "",
             "Als n\x84" "chstes m\x81" "ssen Sie Halcyon \x81" "ber das Programm CONFIG.EXE",
             "an Ihre Bed\x81" "rnisse anpassen."});
      break;
    case kDutch:
      Lines({"Halcyon(c) v1.30 is nu ge\x8B" "nstalleerd.", "",
             "Denk eraan om de volgende twee regels in de AutoExec.bat", "te plaatsen:", std::string(56, '-'),
             "Set Halcyon=" + g.unpackPath, "Share.exe", "", "U kunt nu Halcyon(c) gaan configureren middels het",
             "programma \"Config.exe\""});
      break;
    default:
      Lines({"Halcyon(c) v1.30 is now installed.", "", "Please remember to place the beneath mentioned two lines",
             "in the AutoExec.bat:", std::string(56, '-'), "Set Halcyon=" + g.unpackPath, "Share.exe", "",
             "Now you have to configure Halcyon(c) by means of exe-", "cuting the program \"Config.exe\""});
      break;
  }
}

void UpgradeClosingText() {
  switch (g.language) {
    case kGerman: Lines({"HALCYON ist nun installiert.", "Alle Daten wurden upgedated."}); break;
    case kDutch: Lines({"Halcyon(c) is nu ge\x8B" "nstalleerd; alle data bestanden", "zijn vernieuwd."}); break;
    default: Lines({"Halcyon(c) is now installed; all data files are updated."}); break;
  }
}

// The children find the BBS they are to work on through HALCYON: it is
// set for them to the directory just installed or upgraded.
std::uint16_t RunThroughShell(const std::string& commandLine) {
  // The variable must be set before the program starts, since a child gets its environment at that
  // moment. The path carries no '\' at its end unless it is a root.
  kit::PutEnvironment("HALCYON=" + g.unpackPath);
  // The command lines begin with /C, the command interpreter's switch for running one command and
  // then returning.
  return kit::RunProgram("", commandLine, kit::kKitSwapMethods, 0xFFFF, true);
}

// A package's installer in its directory below the BBS; not started when
// the directory cannot be entered.
void RunPackageInstaller(const std::string& dir, const std::string& commandLine) {
  platform::IoResult();
  // bbsDirectory ends in '\', so the name can be appended directly: "C:\BBS\" and "zephyr" give
  // "C:\BBS\zephyr". The current directory stays there afterwards; InstallerMain changes it at the
  // end.
  platform::ChDir(g.bbsDirectory + dir);
  if (platform::IoResult() != 0) return;
  RunThroughShell(commandLine);
}

void RunPackageInstallers() {
  if (g.installKit) RunPackageInstaller("zephyr", " /C zp_INST.EXE ");
  if (g.installDoor) RunPackageInstaller("quiver", " /C qv_INST.EXE ");
}

void BuildScreen() {
  scr::Reset(kLightGrey);
  scr::Window(1, 1, scr::kColumns, scr::Rows());
  forms::FillLines(2, scr::Rows() - 1, '\xFE', kWhiteOnBlack);
  forms::WriteAt(1, 1, "                 HALCYON INSTALLATION PROGRAM VERSION 1.3                    ", kWhiteOnBlue);
  forms::WriteHelpLine("");
  forms::Show();
}

// The main block: the dialog, the unpacking, the upgrade, the release
// notes, the packages' installers and the closing text.
[[noreturn]] void InstallerMain() {
  BuildScreen();
  const std::string halcyon = platform::GetEnv("HALCYON");
  std::string preset = halcyon.empty() ? "C:\\BBS\\" : halcyon;
  // back() needs a text that is not empty, which both branches above ensure.
  if (preset.back() != '\\') preset += '\\';
  preset.resize(std::min(preset.size(), kPathMax));

  forms::Window dialog(11, 6, 73, 19, " Halcyon Installation ");
  dialog.Open();
  forms::Form form;
  // The Add functions return the control's number; these are kept to read the answers once Run is
  // over.
  const int path = form.AddString(14, 8, "BBSPath:", 30, kPathMax, preset, "The Desired Path To Your BBS System.");
  const int kind = form.AddRadio(14, 10, "Installation", {"New Install", "Upgrade"}, halcyon.empty() ? 1 : 2,
                                 "New Installation Or Upgrade From V1.20");
  const int language = form.AddRadio(33, 10, "Language", {"English", "German", "Dutch"}, 1,
                                     "Language Of The Documentaion.");
  const int packages = form.AddChecks(52, 10, "Packages", {"ZEPHYR V2.67", "Quiver V1.2"},
                                      "Install Additional Packets For HCN Too?");
  form.AddButton(20, 17, "   ~I~nstall   ", kResultInstall, "Start Installation.");
  form.AddButton(46, 17, "   ~C~ancel   ", kResultCancel, "Aborts Program.");
  int result = form.Run();
  if (result == forms::kFormEscaped) result = kResultCancel;

  if (result == kResultInstall) {
    g.bbsPath = form.Text(path);
    // The check for an empty path has to come first, because back() may not be called on an empty
    // string. "D:\HAL" becomes "D:\HAL\", and a path that already ends in '\' stays as it is.
    g.bbsDirectory = g.bbsPath.empty() || g.bbsPath.back() != '\\' ? g.bbsPath + '\\' : g.bbsPath;
    g.installKit = form.Checked(packages, 1);
    g.installDoor = form.Checked(packages, 2);
    // Radio items count from 1 and the languages from 0: Dutch is item 3 and value 2.
    g.language = form.Selected(language) - 1;
    forms::Window about(16, 7, 65, 16, " ABOUT HALCYON ");
    about.Open();
    about.Centre(2, "HALCYON V 1.3 Is Being Installed");
    if (form.Selected(kind) == 1) {
      UnpackNewInstall();
      // UnpackNewInstall reports a failed MkDir only through the flag, so success has to be
      // derived from it here.
      g.newInstallDone = !g.mkDirFailed;
    } else {
      UnpackUpgrade();
      g.upgradeDone = true;
    }
    // This window lies over the dialog and must close first, or the screen slots would be given
    // back out of order.
    about.Close();
    forms::WriteHelpLine("");
  }
  if (g.upgradeDone) {
    // UpgradeDataFiles takes no argument, so the directory has to be handed over in this variable
    // before the call.
    UpgradeBbsDirectory = g.bbsDirectory;
    UpgradeDataFiles();
  }
  dialog.Close();
  if (!g.mkDirFailed) ShowReleaseDocs();
  forms::WriteHelpLine("", kLightGrey);
  platform::TextAttr = kLightGrey;
  forms::Show();

  // Does not come back, so the code below runs only when no directory failed to be made.
  if (g.mkDirFailed) DirectoryNotMade();
  if (g.newInstallDone && !g.upgradeDone) {
    RunPackageInstallers();
    ClearScreen();
    platform::IoResult();
    // Under DOS the current directory outlives the program, so the sysop ends up in the BBS
    // directory. The IoResult calls around it drop an earlier error and then any error of this
    // change, which is not reported.
    platform::ChDir(g.bbsPath);
    platform::IoResult();
    NewInstallClosingText();
  }
  if (g.upgradeDone) {
    if (NewLangInstalled) RunThroughShell(" /C HCN2JAM.EXE");
    RunPackageInstallers();
    platform::IoResult();
    platform::ChDir(g.bbsPath);
    platform::IoResult();
    // Clears what the package installers left on the screen, so it has to come after them and
    // before the closing text.
    ClearScreen();
    UpgradeClosingText();
  }
  platform::Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  platform::InitProgram(argc, argv);
  kit::KitSwapExecInit();
  // The name has to be set before the first child program runs, and the first can already be an
  // unpacking started from InstallerMain.
  kit::SwapFileBaseName = "HCNSWAP.$$$";
  // Has to come before InstallerMain, whose unpacking depends on the tools looked up here.
  LocateZipTools();
  InstallerMain();
}
