/*
 * Implements FolderEvents on inotify. The constructor opens one non-blocking descriptor, Add and
 * Remove register or drop folders on it with one fixed mask, and Wait polls it, then drains every
 * pending record into FolderEvents, using KindOf to name each one and to drop the records it does
 * not want. error_ holds the cause of the most recent failure of any of these. The two free
 * functions answer their questions with a single statfs or stat.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/folder_events.h"

namespace platform {

namespace {

// What a watch asks for: the ends of writes and moves, what comes and goes.
constexpr uint32_t kWatchMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;

// The order of checks matters: overflow and ignored records carry no name, so they are tested
// before the folder/file split. IN_IGNORED also comes after Remove, so a watch ended here still
// yields kFolderRemoved. A plain IN_CREATE on a file falls through with wanted false.
FolderEvent::Kind KindOf(uint32_t mask, bool& wanted) {
  wanted = true;
  if (mask & IN_Q_OVERFLOW) return FolderEvent::Kind::kOverflow;
  if (mask & IN_IGNORED) return FolderEvent::Kind::kFolderRemoved;
  if (mask & IN_ISDIR) {
    if (mask & (IN_CREATE | IN_MOVED_TO)) return FolderEvent::Kind::kFolderAdded;
    if (mask & (IN_MOVED_FROM | IN_DELETE)) return FolderEvent::Kind::kFolderGone;
  } else {
    if (mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) return FolderEvent::Kind::kFileFinished;
    if (mask & (IN_MOVED_FROM | IN_DELETE)) return FolderEvent::Kind::kFileGone;
  }
  // A file made is not finished yet: its close or its move in says so.
  wanted = false;
  return FolderEvent::Kind::kFileFinished;
}

}  // namespace

FolderEvents::FolderEvents() {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) error_ = std::strerror(errno);
}

FolderEvents::~FolderEvents() {
  if (fd_ >= 0) close(fd_);
}

int FolderEvents::Add(const std::string& folder) {
  const int watch = inotify_add_watch(fd_, folder.c_str(), kWatchMask);
  // Reset on every call, so it speaks only of the last Add; ENOMEM counts as the limit too.
  limitReached_ = watch < 0 && (errno == ENOSPC || errno == ENOMEM);
  if (watch < 0)
    error_ = errno == ENOSPC ? "the system's limit of watched folders is reached (fs.inotify.max_user_watches)"
                             : std::strerror(errno);
  return watch;
}

void FolderEvents::Remove(int watch) { inotify_rm_watch(fd_, watch); }

// An interrupted poll or an empty timeout returns true with nothing appended.
bool FolderEvents::Wait(int timeoutMs, std::vector<FolderEvent>& events) {
  pollfd ready{fd_, POLLIN, 0};
  const int polled = poll(&ready, 1, timeoutMs);
  if (polled < 0) {
    if (errno == EINTR) return true;
    error_ = std::strerror(errno);
    return false;
  }
  if (polled == 0) return true;
  // Aligned so that the cast at each record is valid. Each record's len includes its padding, so
  // the next record stays aligned.
  alignas(inotify_event) char buffer[64 * 1024];
  // Reading repeats until the non-blocking descriptor reports EAGAIN, so one Wait empties the
  // queue.
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      error_ = std::strerror(errno);
      return false;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      bool wanted = false;
      const FolderEvent::Kind kind = KindOf(e->mask, wanted);
      // len is zero for overflow and ignored records, giving them an empty name. Otherwise the
      // name is zero-padded, so the string stops at its end.
      if (wanted) events.push_back({kind, e->wd, e->len ? std::string(e->name) : std::string()});
    }
  }
}

bool ChangeEventsMayNotArrive(const std::string& folder) {
  struct statfs info{};
  // A folder that cannot be examined counts as one whose events arrive.
  if (statfs(folder.c_str(), &info) != 0) return false;
  // Kinds of file system whose files another machine, or a user-space server,
  // changes without the kernel here seeing the write.
  constexpr unsigned long kRemote[] = {
      NFS_SUPER_MAGIC, SMB_SUPER_MAGIC, 0xFF534D42 /* cifs */, 0xFE534D42 /* smb2 */, V9FS_MAGIC,
      CEPH_SUPER_MAGIC, AFS_SUPER_MAGIC, CODA_SUPER_MAGIC, 0x65735546 /* fuse */, 0x47504653 /* gpfs */,
      0x0BD00BD0 /* lustre */};
  for (const unsigned long type : kRemote)
    if (static_cast<unsigned long>(info.f_type) == type) return true;
  return false;
}

bool RegularFileStamp(const std::string& path, uint64_t& size, int64_t& modifiedNs) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  // For example, 2 s and 5 ns give 2000000005.
  modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace platform
