// Files written in full before they replace their target, and the signal
// handler that removes those still in flight when the process is interrupted.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/write_file.h"

namespace platform {

namespace {

// The table the signal handler reads. A slot's generation is odd while a name
// is published in it; the handler copies the name and uses it only when the
// generation did not move meanwhile, so a slot being reused by another thread
// is never read half-written. No lock and no allocation: the handler may run
// on any thread at any moment.
constexpr int kSlots = 128;  // the files in flight and a group waiting for its sync
struct Slot {
  std::atomic<uint32_t> generation{0};
  std::atomic<bool> claimed{false};
  char path[PATH_MAX];
};
Slot gSlots[kSlots];
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

int PublishPath(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!gSlots[i].claimed.compare_exchange_strong(expected, true)) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].generation.fetch_add(1);  // now odd: published
    return i;
  }
  return -1;  // every slot busy: the file is still removed on every other path
}

void WithdrawPath(int slot) {
  if (slot < 0) return;
  gSlots[slot].generation.fetch_add(1);  // now even: withdrawn
  gSlots[slot].claimed.store(false);
}

extern "C" void RemovePendingFiles(int signal) {
  const int savedErrno = errno;
  gInterrupted.store(true);
  char path[PATH_MAX];
  for (Slot& slot : gSlots) {
    const uint32_t before = slot.generation.load();
    if ((before & 1u) == 0) continue;
    std::memcpy(path, slot.path, sizeof path);
    path[PATH_MAX - 1] = '\0';
    if (slot.generation.load() == before) unlink(path);
  }
  // Scratch folders, now emptied of their files.
  for (Slot& slot : gSlots) {
    const uint32_t before = slot.generation.load();
    if ((before & 1u) == 0) continue;
    std::memcpy(path, slot.path, sizeof path);
    path[PATH_MAX - 1] = '\0';
    if (slot.generation.load() == before) rmdir(path);
  }
  errno = savedErrno;
  // The handler was reset to the default action on entry: the signal raised
  // again ends the process as it would have without us.
  raise(signal);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A replaced file keeps who may read it: the target's group where the user may
// set it (before the mode, which a change of group may clear bits of), then its
// permission bits.
void AdoptPermissions(int fd, const std::string& target) {
  struct stat old{};
  if (stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  struct stat mine{};
  if (fstat(fd, &mine) == 0 && mine.st_gid != old.st_gid) (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  fchmod(fd, old.st_mode & 07777);
}

}  // namespace

void InstallInterruptCleanup() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous{};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action{};
    action.sa_handler = RemovePendingFiles;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

bool PendingFile::Create(const std::string& target, std::string& error) {
  Discard();
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::string folder = FolderPart(target);
  int lastError = EEXIST;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    // A dot-name with a .tmp ending is never taken for a converted image.
    std::string name = ".velmora-";
    for (int i = 0; i < 6; ++i) name += kLetters[RandomInt(0, static_cast<int>(sizeof kLetters) - 2)];
    path_ = folder + name + ".tmp";
    // Published before it exists, so that no moment passes in which the file
    // is there and the handler does not know it.
    slot_ = PublishPath(path_);
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      lastError = errno;
      WithdrawPath(slot_);
      slot_ = -1;
      if (lastError != EEXIST) break;
    }
  }
  if (fd_ < 0) {
    path_.clear();
    error = std::strerror(lastError);
    return false;
  }
  target_ = target;
  // An interruption that came while the file was being made cannot have seen it.
  if (gInterrupted.load()) {
    Discard();
    error = std::strerror(EINTR);
    return false;
  }
  AdoptPermissions(fd_, target_);
  return true;
}

int PendingFile::ReleaseDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool PendingFile::Commit(std::string& error) {
  if (path_.empty()) return error = std::strerror(ENOENT), false;
  if (fd_ >= 0 && close(ReleaseDescriptor()) != 0) {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  if (std::rename(path_.c_str(), target_.c_str()) != 0) {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  WithdrawPath(slot_);
  slot_ = -1;
  path_.clear();
  return true;
}

bool PendingFile::CommitAs(const std::string& target, std::string& error) {
  if (target != target_ && !path_.empty()) {
    target_ = target;
    const int fd = fd_ >= 0 ? fd_ : open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      AdoptPermissions(fd, target_);
      if (fd != fd_) close(fd);
    }
  }
  return Commit(error);
}

void PendingFile::Discard() {
  if (fd_ >= 0) close(ReleaseDescriptor());
  if (!path_.empty()) unlink(path_.c_str());
  WithdrawPath(slot_);
  slot_ = -1;
  path_.clear();
}

namespace {

bool SyncPath(const std::string& path, int flags, bool wholeFileSystem, std::string& error) {
  const int fd = open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return error = path + ": " + std::strerror(errno), false;
  const bool ok = (wholeFileSystem ? syncfs(fd) : fsync(fd)) == 0;
  if (!ok) error = path + ": " + std::strerror(errno);
  close(fd);
  return ok;
}

}  // namespace

bool SyncFileSystem(const std::string& folder, std::string& error) {
  return SyncPath(folder, O_RDONLY | O_DIRECTORY, true, error);
}

bool SyncFile(const std::string& path, std::string& error) { return SyncPath(path, O_RDONLY, false, error); }

bool SyncFolder(const std::string& folder, std::string& error) {
  return SyncPath(folder, O_RDONLY | O_DIRECTORY, false, error);
}

void DurabilityStep() {
  static const long target = [] {
    const char* text = std::getenv("VELMORA_KILL_AT_STEP");
    return text ? std::strtol(text, nullptr, 10) : 0L;
  }();
  static std::atomic<long> steps{0};
  if (target > 0 && steps.fetch_add(1) + 1 == target) kill(getpid(), SIGKILL);
}

namespace {

constexpr const char* kScratchPrefix = "velmora-run-";
constexpr const char* kScratchLock = "run.lock";

std::string TemporaryFolder() {
  const char* temp = std::getenv("TMPDIR");
  return temp && *temp == '/' ? temp : "/tmp";
}

void RemoveFlatFolder(const std::string& folder) {
  if (DIR* list = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(list))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        unlinkat(dirfd(list), entry->d_name, 0);
    closedir(list);
  }
  rmdir(folder.c_str());
}

}  // namespace

void RemoveDeadScratchFolders() {
  const std::string temp = TemporaryFolder() + "/";
  DIR* list = opendir(temp.c_str());
  if (!list) return;
  while (const dirent* entry = readdir(list)) {
    if (std::strncmp(entry->d_name, kScratchPrefix, std::strlen(kScratchPrefix)) != 0) continue;
    const std::string folder = temp + entry->d_name;
    // Only this user's own folders, never one planted by someone else.
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    // A live run holds its lock for as long as it lives; the kernel lets go of
    // it when the run dies, however it dies.
    const int fd = open((folder + "/" + kScratchLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveFlatFolder(folder);
    close(fd);
  }
  closedir(list);
}

bool ScratchFolder::Create(std::string& error) {
  std::string pattern = TemporaryFolder() + "/" + kScratchPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
    return false;
  }
  tracked_.emplace_back(PublishPath(pattern), pattern);
  path_ = pattern + "/";
  // Held until the folder goes: a later run that can take it knows this run
  // died. It gets its name only once locked, so no sweep can take it first.
  const std::string lock = Track(kScratchLock), unlocked = lock + ".new";
  lockFd_ = open(unlocked.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (lockFd_ < 0 || flock(lockFd_, LOCK_EX) != 0 || std::rename(unlocked.c_str(), lock.c_str()) != 0) {
    error = lock + ": " + std::strerror(errno);
    unlink(unlocked.c_str());
    return false;
  }
  // An interruption that came while the folder was being made cannot have seen it.
  if (gInterrupted.load()) {
    error = std::strerror(EINTR);
    return false;
  }
  return true;
}

std::string ScratchFolder::Track(const std::string& name) {
  const std::string path = path_ + name;
  tracked_.emplace_back(PublishPath(path), path);
  return path;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  // The folder is ours alone: whatever a run left in it goes, then the folder.
  RemoveFlatFolder(path_);
  if (lockFd_ >= 0) close(lockFd_);
  for (const auto& [slot, path] : tracked_) WithdrawPath(slot);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::string error;
  return WriteFileAtomically(path, bytes, error);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  if (path.empty()) return error = std::strerror(ENOENT), false;
  if (IsFolder(path)) return error = std::strerror(EISDIR), false;
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return error = std::strerror(errno), false;
  PendingFile pending;
  if (!pending.Create(path, error)) return false;
  errno = 0;
  if (!WriteAll(pending.descriptor(), bytes) || fsync(pending.descriptor()) != 0) {
    // A write cut short by a full disk sets no errno of its own.
    error = std::strerror(errno != 0 ? errno : ENOSPC);
    return false;
  }
  if (!pending.Commit(error)) return false;
  // Make the rename itself durable; a failure here no longer endangers the old file.
  const std::string folder = FolderPart(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}

}  // namespace platform
