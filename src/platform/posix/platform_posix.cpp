/*
 * POSIX services for the rest of the program: console lines, standard input and output streaming,
 * file and folder queries, file times in local-calendar seconds, a per-user runtime folder with a
 * single-instance lock, random numbers and a stored desktop size. gLinesToError is the shared
 * switch: once SendLinesToStandardError sets it, WriteLine goes to standard error and
 * SetConsoleTitle prints nothing, leaving standard output for image bytes. InstanceLock depends on
 * UserRuntimeFolder for where its lock file lives. The desktop size is stored by
 * SetPrimaryDesktopSize and read back by PrimaryDesktopSize.
 */
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace platform {

// Both go above a status line that may be shown (terminal_posix.cpp).
void WriteConsoleLine(std::FILE* stream, const std::string& line);

namespace {
std::atomic<bool> gLinesToError{false};

// Loops over partial writes and retries interrupted ones. A write that returns zero counts as
// failure, so the loop cannot spin forever.
bool WriteBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

void WriteLine(const std::string& line) { WriteConsoleLine(gLinesToError.load() ? stderr : stdout, line); }

void SendLinesToStandardError() { gLinesToError.store(true); }

bool FileIsUpToDate(const std::string& path, const std::string& source) {
  struct stat out{}, in{};
  if (stat(path.c_str(), &out) != 0 || !S_ISREG(out.st_mode) || stat(source.c_str(), &in) != 0) return false;
  if (out.st_mtim.tv_sec != in.st_mtim.tv_sec) return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
  return out.st_mtim.tv_nsec >= in.st_mtim.tv_nsec;
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// The folder keeps its trailing slash. Example: "a/b/c.png" splits into "a/b/" and "c.png", "/x"
// into "/" and "x", and a name with no slash into "" and itself.
PathParts SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string FolderPart(const std::string& path) { return SplitPath(path).folder; }

std::string NamePart(const std::string& path) { return SplitPath(path).name; }

void WidenStandardInputPipe() {
  // Fewer, larger handovers between the writer and us; refused quietly where
  // standard input is no pipe or the system caps the size lower.
  fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
}

// Appends to what bytes already holds, so upTo counts that too. Reaching end of input before upTo
// still returns true.
bool ReadStandardInput(std::string& bytes, size_t upTo) {
  char buffer[65536];
  while (bytes.size() < upTo) {
    const ssize_t n = read(STDIN_FILENO, buffer, std::min(sizeof buffer, upTo - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Writes head, the bytes already taken from standard input, and then the rest of the input into a
// new file that must not exist yet. total counts head as well, so a caller can refuse when total
// exceeds limit.
bool SpoolStandardInput(const std::string& path, const std::string& head, uint64_t limit, uint64_t& total,
                        std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return error = path + ": " + std::strerror(errno), false;
  std::vector<char> chunk(1 << 20);
  bool ok = WriteBytes(fd, head.data(), head.size());
  if (!ok) error = path + ": " + std::strerror(errno);
  total = head.size();
  // Never more than one byte past the limit: that byte is enough to refuse.
  while (ok && total <= limit) {
    // Example: limit 10 and a 4-byte head allow at most 7 more bytes. If all 7 arrive, total is
    // 11, the loop ends, and 11 > 10 tells the caller to refuse.
    const ssize_t n = read(STDIN_FILENO, chunk.data(), std::min<uint64_t>(chunk.size(), limit + 1 - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("standard input: ") + std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (!WriteBytes(fd, chunk.data(), static_cast<size_t>(n))) {
      error = path + ": " + std::strerror(errno);
      ok = false;
    }
    // A failed read adds nothing to total.
    total += static_cast<uint64_t>(std::max<ssize_t>(n, 0));
  }
  // A close failure is reported only when nothing failed earlier, so the first error is the one
  // kept.
  if (close(fd) != 0 && ok) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

bool CopyFileToStandardOutput(const std::string& path, std::string& error) {
  // Without this a closed pipe would end the process before the scratch
  // files are removed.
  signal(SIGPIPE, SIG_IGN);
  // Flushed first so that text already buffered in stdio comes before the raw bytes written
  // straight to the descriptor. With SIGPIPE ignored, a closed reader shows up as a write error
  // instead.
  std::fflush(stdout);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error = path + ": " + std::strerror(errno), false;
  std::vector<char> chunk(1 << 20);
  bool ok = true;
  while (ok) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      ok = false;
    } else if (!WriteBytes(STDOUT_FILENO, chunk.data(), static_cast<size_t>(n))) {
      error = std::string("standard output: ") + std::strerror(errno);
      ok = false;
    }
  }
  close(fd);
  return ok;
}

void WriteErrorLine(const std::string& line) { WriteConsoleLine(stderr, line); }

void SetConsoleTitle(const std::string& title) {
  // Standard output that carries an image gets nothing else.
  if (gLinesToError.load() || !isatty(STDOUT_FILENO)) return;
  // An OSC escape sequence that sets the terminal window title.
  std::printf("\033]0;%s\007", title.c_str());
  std::fflush(stdout);
}

void WaitForKey() {
  if (!isatty(STDIN_FILENO)) return;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Canonical mode and echo are turned off, so one key press ends the read without Enter and is
  // not shown. The saved settings are restored afterwards.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char c;
  while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

namespace {
// TMPDIR is used only when it is absolute and names an existing folder.
std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp == '/' && IsFolder(tmp)) return tmp;
  return "/tmp";
}

std::string Cause(const std::string& path, int error) { return path + ": " + std::strerror(error); }
}  // namespace

// XDG_RUNTIME_DIR is taken as given. Otherwise the folder is the temporary folder, then shortName
// and the effective uid: "app" with uid 1000 gives "/tmp/app-1000". On failure the result is empty
// and error says why.
std::string UserRuntimeFolder(const std::string& shortName, std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && IsFolder(runtime)) return runtime;
  // The temporary folder is shared by every user: the folder of our own in it
  // must be ours and closed to others, or another user could hold our lock or
  // read what we put there.
  const uid_t uid = geteuid();
  const std::string folder = TempFolder() + "/" + shortName + "-" + std::to_string(uid);
  // An existing entry is accepted here and then checked below before it is trusted as ours.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return error = Cause(folder, errno), std::string();
  struct stat st{};
  // lstat is used so that a symbolic link in its place fails the folder test rather than being
  // followed.
  if (lstat(folder.c_str(), &st) != 0) return error = Cause(folder, errno), std::string();
  if (!S_ISDIR(st.st_mode)) return error = folder + ": not a folder", std::string();
  if (st.st_uid != uid) return error = folder + ": owned by another user", std::string();
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return error = Cause(folder, errno), std::string();
  return folder;
}

// The lock is tried without waiting, and an interruption retries it. EWOULDBLOCK means another
// process holds it, which sets kBusy with no error text. Any other failure sets kFailed with its
// cause. On success the descriptor is kept until destruction.
InstanceLock::InstanceLock(const std::string& shortName, const std::string& lockName) {
  const std::string folder = UserRuntimeFolder(shortName, error_);
  if (folder.empty()) return;
  const std::string path = folder + "/" + lockName + ".lock";
  // O_NOFOLLOW refuses a symbolic link put at the lock path.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = Cause(path, errno);
    return;
  }
  int result;
  while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    state_ = errno == EWOULDBLOCK ? State::kBusy : State::kFailed;
    if (state_ == State::kFailed) error_ = Cause(path, errno);
    close(fd);
    return;
  }
  fd_ = fd;
  state_ = State::kHeld;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

std::string ProgramPath() {
  char buf[4096];
  // readlink adds no terminator, so n is the length of the path.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramFolder() {
  const std::string folder = FolderPart(ProgramPath());
  // An empty folder becomes "./", so joining a file name to it still gives a usable relative path.
  return folder.empty() ? std::string("./") : folder;
}

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (xdg && *xdg) {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    // With HOME unset this gives "/.config". The trailing slash is then added in either case.
    folder = std::string(home ? home : "") + "/.config";
  }
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// An already existing path counts as success.
bool CreateFolder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// Removes matching entries that are regular files, owned by the effective user and last modified
// strictly before cutoff, in epoch seconds. It returns how many were removed, and 0 when the
// folder cannot be opened.
int RemoveOwnFilesChangedBefore(const std::string& folder, bool (*nameMatches)(const std::string& name),
                                int64_t cutoff) {
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return 0;
  }
  int removed = 0;
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!nameMatches(name)) continue;
    struct stat st{};
    // Relative to the open folder and without following links, so a renamed
    // folder or a planted link cannot redirect the removal.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me || st.st_mtime >= cutoff) continue;
    if (unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty result means the path is a folder; otherwise it holds the reason.
std::string WhyNotAFolder(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  return S_ISDIR(st.st_mode) ? std::string() : std::string("not a folder");
}

// An empty result means the file can be read. Folders, special files, unreadable files and
// zero-byte files each get a reason.
std::string WhyNoFileToRead(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size == 0) return "an empty file (0 bytes)";
  return access(path.c_str(), R_OK) == 0 ? std::string() : std::string(std::strerror(errno));
}

int64_t FileSize(const std::string& path) {
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0) return kSizeMissing;
  if (S_ISDIR(st.st_mode)) return kSizeFolder;
  return static_cast<int64_t>(st.st_size);
}

// Device and inode identify a folder however its path is spelled, such as through links or "..".
bool FolderIdentity(const std::string& path, uint64_t& device, uint64_t& inode) {
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

namespace {
// Local-calendar seconds of a UTC instant: the local wall-clock fields read as if UTC.
int64_t UtcToLocalSeconds(time_t utc) {
  tm local{};
  // Example: in a zone two hours ahead of UTC, an instant shown locally as 12:00 reads back
  // through timegm as 12:00 UTC, so the result is the UTC seconds plus 7200.
  localtime_r(&utc, &local);
  return static_cast<int64_t>(timegm(&local));
}

time_t LocalSecondsToUtc(int64_t localSeconds) {
  const time_t asUtc = static_cast<time_t>(localSeconds);
  tm fields{};
  gmtime_r(&asUtc, &fields);
  // In a skipped or repeated hour, mktime's own rules choose the result.
  fields.tm_isdst = -1;  // let the zone rules decide
  return mktime(&fields);
}
}  // namespace

bool FileModifiedLocal(const std::string& path, int64_t& localSeconds) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  localSeconds = UtcToLocalSeconds(st.st_mtim.tv_sec);
  return true;
}

bool SetFileModifiedLocal(const std::string& path, int64_t localSeconds) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = LocalSecondsToUtc(localSeconds);
  // Sub-second precision is dropped, so FileIsUpToDate may compare it against a source with
  // nanoseconds.
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool CopyFileModified(const std::string& from, const std::string& to) {
  struct stat st{};
  if (stat(from.c_str(), &st) != 0) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  // The full nanosecond time is copied, so FileIsUpToDate then finds the target at least as new as
  // the source.
  times[1] = st.st_mtim;
  return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

std::string CurrentFolder() {
  std::string folder(4096, '\0');
  while (!getcwd(folder.data(), folder.size())) {
    // The buffer doubles on ERANGE, from 4096 to 8192 and so on, and gives up with an empty result
    // after passing 1 MiB.
    if (errno != ERANGE || folder.size() > (1u << 20)) return {};
    folder.resize(folder.size() * 2);
  }
  // Trims the unused terminating zeros left in the buffer.
  folder.resize(std::strlen(folder.c_str()));
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

int64_t NowLocal() { return UtcToLocalSeconds(time(nullptr)); }

LocalTime NowLocalParts() {
  const time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  // tm counts years from 1900 and months from 0; both are shifted to calendar values.
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

int RandomInt(int low, int high) {
  // One engine per thread, seeded once, so no lock is needed. Both low and high can be returned.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(low, high)(engine);
}

namespace {
// Both read as 0 until SetPrimaryDesktopSize is called.
std::atomic<int> gDesktopWidth{0}, gDesktopHeight{0};
}

DesktopSize PrimaryDesktopSize() { return {gDesktopWidth.load(), gDesktopHeight.load()}; }

void SetPrimaryDesktopSize(DesktopSize size) {
  gDesktopWidth = size.width;
  gDesktopHeight = size.height;
}

}  // namespace platform
