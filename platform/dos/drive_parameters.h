// What DOS tells of a drive's kind: its drive parameter block (function
// 32h), the network redirector's drive flags (function EF01h) and the
// CD-ROM extension's answers (multiplex 1500h and 150Bh).
//
// A drive exists when DOS_DRIVE_<letter> names its folder (dos_files.h).
// What kind of disk it is, is set by DOS_DRIVE_<letter>_TYPE:
//   360k, 720k, 1.2m, 1.44m   a floppy disk of that format
//   hard                      a hard disk
//   ramdisk                   a drive with a single FAT
//   cdrom                     a CD-ROM drive (no parameter block)
//   network                   a network drive (no parameter block)
//   alias:X                   another name of drive X (SUBST, ASSIGN)
// Without the setting, A: and B: are 1.44 MB floppy disks, a drive whose
// folder lies on a network file system is a network drive, and every
// other drive is a hard disk.
#pragma once

#include <cstdint>

namespace platform::dos {

struct DriveParameterBlock {
  std::uint8_t drive = 0;            // 0 = A:
  std::uint8_t fatCount = 0;
  std::uint8_t media = 0;            // the media descriptor byte
  std::uint16_t highestCluster = 0;
  std::uint16_t fatSectors = 0;      // sectors per FAT
};

// DOS function 32h: false when DOS has no parameter block for the drive
// (no such drive, a network or CD-ROM drive).
bool GetDriveParameters(char letter, DriveParameterBlock& block);
// Function EF01h's drive flag table: bits 0-1 of the drive's flag byte are
// set for a network drive.
bool NetworkRedirectorFlags(char letter);
// The CD-ROM extension: present when it answers a drive count; a drive it
// answers ADADh for is a CD-ROM.
bool CdRomExtensionPresent();
bool CdRomDrive(char letter);

}  // namespace platform::dos
