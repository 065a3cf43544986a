#include "floor_sequence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace bench_floor {

namespace {

constexpr std::size_t kConferenceRecord = 718;
constexpr std::size_t kBlock = 128;  // the text file's buffer
constexpr off_t kShareMarker = 0x7FFFFFFF00000000LL;
constexpr off_t kConflictingModes = 10;  // the marker bytes of modes that conflict

// The open with its share mode, as SHARE checks one: a shared lock on the
// marker byte of its own mode, then one look for another open's marker of a
// mode it conflicts with.
int OpenShared(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareMarker;
  fl.l_len = 1;
  struct flock look {};
  look.l_type = F_WRLCK;
  look.l_whence = SEEK_SET;
  look.l_start = kShareMarker + 1;
  look.l_len = kConflictingModes;
  if (fcntl(fd, F_OFD_SETLK, &fl) != 0 || fcntl(fd, F_OFD_GETLK, &look) != 0 || look.l_type != F_UNLCK) {
    close(fd);
    return -1;
  }
  return fd;
}

bool IsHeaderStart(char c) { return c != ' ' && c != '>' && c != '^' && c != '.' && c != '\r' && c != '\n'; }

}  // namespace

int ReadEntries(const FloorPaths& paths, int count, int& found) {
  found = 0;
  off_t position = 0;
  char record[kConferenceRecord];
  char block[kBlock];
  int entries = 0;
  while (entries < count) {
    int fd = OpenShared(paths.conferenceFile);
    if (fd < 0) return entries;
    const bool recordRead = pread(fd, record, sizeof record, 0) == static_cast<ssize_t>(sizeof record);
    close(fd);
    if (!recordRead) return entries;

    struct stat st;
    if (stat(paths.listFile.c_str(), &st) != 0 || position >= st.st_size) return entries;

    fd = OpenShared(paths.listFile);
    if (fd < 0) return entries;
    // The header line, then its description lines up to the next header.
    std::string name;
    bool inHeader = true, atLineStart = false;
    off_t next = -1;
    for (off_t at = position; next < 0;) {
      const ssize_t n = pread(fd, block, sizeof block, at);
      if (n <= 0) {
        next = st.st_size;
        break;
      }
      for (ssize_t i = 0; i < n && next < 0; ++i) {
        const char c = block[i];
        if (inHeader) {
          if (c == ' ' || c == '\r' || c == '\n') inHeader = false;
          else name.push_back(c);
        }
        if (atLineStart && IsHeaderStart(c)) next = at + i;
        atLineStart = c == '\n';
      }
      at += n;
    }
    close(fd);

    if (stat((paths.filesDir + "/" + name).c_str(), &st) == 0) ++found;
    position = next;
    ++entries;
  }
  return entries;
}

}  // namespace bench_floor
