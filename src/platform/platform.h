// The thin layer between the program and the operating system. Everything here
// has a POSIX implementation in posix/; nothing above this layer includes a
// system header for these services.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- Console -------------------------------------------------------------
// Writes one line (the platform's line end is appended) to standard output.
void WriteLine(const std::string& line);
// Writes one line to standard error.
void WriteErrorLine(const std::string& line);
// From now on WriteLine writes to standard error too: standard output then
// carries data (an image written to a pipe) and nothing else.
void SendLinesToStandardError();
// True when standard output is a terminal.
bool OutputIsTerminal();
// True when standard input is a terminal.
bool InputIsTerminal();
// Asks for a larger pipe buffer when standard input is a pipe read in bulk.
void WidenStandardInputPipe();
// Appends what standard input holds, up to `upTo` bytes in all in `bytes`;
// stops early at its end. False when it cannot be read.
bool ReadStandardInput(std::string& bytes, size_t upTo);
// Writes `head`, then what standard input holds, into the new file `path`, in
// chunks, without syncing it (it lives as long as the run). Stops once more than
// `limit` bytes in all have come; `total` says how many were written. False,
// with the cause in `error` (naming what failed), when a read or write fails.
bool SpoolStandardInput(const std::string& path, const std::string& head, uint64_t limit, uint64_t& total,
                        std::string& error);
// Copies the file at `path` to standard output in chunks. A reader that has gone
// away is a failure (EPIPE), not a signal that ends the process. False with the
// cause in `error`, naming what failed.
bool CopyFileToStandardOutput(const std::string& path, std::string& error);
// Sets the terminal title when standard output is a terminal.
void SetConsoleTitle(const std::string& title);
// Waits for one key press; returns at once when standard input is not a terminal.
void WaitForKey();

// ---- Single-instance lock -------------------------------------------------
// The user's own folder for runtime files (locks, sockets): $XDG_RUNTIME_DIR when
// it names a folder, else "<temp folder>/<shortName>-<user id>", created 0700 and
// checked to be a real folder owned by the user and closed to others. Empty, with
// `error` saying why, when neither can be had.
std::string UserRuntimeFolder(const std::string& shortName, std::string& error);

// A per-user lock: an exclusive flock on "<lockName>.lock" in the user's runtime
// folder, held until destruction.
class InstanceLock {
 public:
  enum class State { kHeld, kBusy, kFailed };
  InstanceLock(const std::string& shortName, const std::string& lockName);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // kBusy only when another process holds the lock; kFailed when it could not be
  // taken for any other reason, which error() names with the path.
  State state() const { return state_; }
  bool held() const { return state_ == State::kHeld; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  State state_ = State::kFailed;
  std::string error_;
};

// ---- Files and folders ----------------------------------------------------
// Folder of the running executable, ending in "/".
std::string ProgramFolder();
// Full path of the running executable.
std::string ProgramPath();
// The path of a module that ships with the program: beside the executable, else
// in ../lib/velmora/ relative to it (the installed layout). Empty when it is in
// neither, as when its package is not installed.
std::string FindModule(const std::string& moduleFile);
// Opens a module that ships with the program (beside the executable, else in
// ../lib/velmora/ relative to it, the installed layout) and returns what its
// exported C function `symbol` returns: the module's table of entry points.
// Null with the reason in error when the module cannot be found or opened.
// A module stays loaded until the process ends.
const void* OpenModuleEntry(const std::string& moduleFile, const char* symbol, std::string& error);
// Opens a system library by its file name (e.g. "libglib-2.0.so.0") and looks
// up `symbol` in it; null when either fails. For libraries that only a rare path
// needs, so that a common run does not pay for loading them.
void* SystemLibrarySymbol(const char* library, const char* symbol);

// Per-user configuration folder ($XDG_CONFIG_HOME or ~/.config), ending in "/".
std::string UserConfigFolder();
// Removes the regular files directly in folder that this user owns, whose
// name nameMatches accepts and that were last changed before cutoff (seconds
// since 1970, UTC). Links are never followed. Returns how many were removed.
int RemoveOwnFilesChangedBefore(const std::string& folder, bool (*nameMatches)(const std::string& name),
                                int64_t cutoff);
bool CreateFolder(const std::string& path);
bool IsFolder(const std::string& path);
// Why `path` is no folder ("No such file or directory", "not a folder"); empty
// when it is one.
std::string WhyNotAFolder(const std::string& path);

inline constexpr int64_t kSizeMissing = -1;
inline constexpr int64_t kSizeFolder = -2;
// A path split at its last folder separator. Only the platform's own separator
// splits ("/" here): a backslash is an ordinary character of a Linux file name, and a
// port whose names differ changes this one place.
struct PathParts {
  std::string folder;  // up to and with the separator; empty when there is none
  std::string name;    // what follows it
};
PathParts SplitPath(const std::string& path);
// The folder part of a path, up to and with its last separator; empty when it has none.
std::string FolderPart(const std::string& path);
// The name part of a path, after its last separator; the whole path when it has none.
std::string NamePart(const std::string& path);
// Why `path` is no file with bytes to read: "No such file or directory",
// "a folder", "not a regular file", "an empty file (0 bytes)", "Permission
// denied" and the like; empty when it is one.
std::string WhyNoFileToRead(const std::string& path);

// Size in bytes of a regular file; kSizeMissing or kSizeFolder otherwise.
int64_t FileSize(const std::string& path);
// The device and inode of the folder `path` names, links followed; false when
// it cannot be read or is no folder.
bool FolderIdentity(const std::string& path, uint64_t& device, uint64_t& inode);

// A new file that replaces `target` only when it is committed. It is written as
// "<folder of target>/.velmora-XXXXXX.tmp"; while it exists its name sits in a
// fixed table of files in flight (several may be written at once) that the
// handler of SIGINT, SIGTERM and SIGHUP removes before the process ends as the
// signal would (see InstallInterruptCleanup). An uncommitted file is removed when
// the holder goes out of scope.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { Discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the file for writing. When `target` exists the new file takes its
  // permission bits and, where the user may set it, its group; otherwise the
  // umask decides as for any new file. False, with the cause in `error`, when no
  // file can be created.
  bool Create(const std::string& target, std::string& error);
  int descriptor() const { return fd_; }
  // Hands the open descriptor to the caller, who closes it.
  int ReleaseDescriptor();
  // Closes the descriptor if still held and renames the file over the target.
  // False, with the cause in `error` and the file removed, when the rename fails.
  bool Commit(std::string& error);
  // The same for a target decided only now (the file was made with its folder
  // as the target): it takes the permissions of a file it replaces.
  bool CommitAs(const std::string& target, std::string& error);
  // Closes and removes the file; nothing when there is none.
  void Discard();
  const std::string& path() const { return path_; }
  // A small file of a group may leave its sync to the group (see
  // SyncFileSystem); it is then marked unsynced until the group has synced.
  void SetSyncDeferred(bool deferred) { syncDeferred_ = deferred; }
  bool syncDeferred() const { return syncDeferred_; }

 private:
  int fd_ = -1;
  int slot_ = -1;
  bool syncDeferred_ = false;
  std::string path_, target_;
};

// Makes everything written to the file system that holds `folder` durable at
// the cost of one wait (syncfs): the data of a group of new files before they
// are named. False, with the cause in `error`, when it fails.
bool SyncFileSystem(const std::string& folder, std::string& error);
// Makes the data of the file at `path` durable (fsync).
bool SyncFile(const std::string& path, std::string& error);
// Makes the names in `folder` (files renamed into it) durable.
bool SyncFolder(const std::string& folder, std::string& error);
// One step of writing an output (a temporary made, written, synced, named, its
// folder synced). With VELMORA_KILL_AT_STEP=N in the environment the process is
// killed at the Nth step, so that a test can show that no output name ever
// holds a partial file; without it, nothing happens.
void DurabilityStep();

// A private folder (0700) in the system temp folder for a run's own files,
// "velmora-run-XXXXXX", holding a file "run.lock" locked while the run lives. It
// is removed with everything in it when the holder goes out of scope; the
// handler of SIGINT, SIGTERM and SIGHUP removes the files tracked in it, then
// the folder.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // False, with the cause in `error`, when no folder can be made.
  bool Create(std::string& error);
  // The folder, ending in "/"; empty before Create.
  const std::string& path() const { return path_; }
  // `name` inside the folder, removed with it; returns its path.
  std::string Track(const std::string& name);

 private:
  std::string path_;
  int lockFd_ = -1;  // its lock, held while the run lives
  std::vector<std::pair<int, std::string>> tracked_;  // handler slot, path; the folder first
};

// Removes the scratch folders of runs that died without removing them (SIGKILL,
// the OOM killer, a power cut): every one in the system temp folder whose lock
// can be taken.
void RemoveDeadScratchFolders();

// Installs the handler that removes files in flight on SIGINT, SIGTERM and
// SIGHUP, then lets the signal end the process. A signal the process was started
// with ignored stays ignored.
void InstallInterruptCleanup();

// Replaces the file at `path` with `bytes` through a PendingFile, flushing it
// to disk before the rename. On any failure the old file is left as it was and
// no temporary file remains.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// Modification time as a local-calendar date value (seconds since 1970-01-01
// 00:00:00 of the local calendar); false when it cannot be read.
bool FileModifiedLocal(const std::string& path, int64_t& localSeconds);
bool SetFileModifiedLocal(const std::string& path, int64_t localSeconds);
// Gives `to` the modification time of `from` exactly, without passing through
// local calendar time (which repeats an hour when clocks go back).
bool CopyFileModified(const std::string& from, const std::string& to);
// True when `path` is a regular file last changed no earlier than `source`
// (to the nanosecond); false when either cannot be read.
bool FileIsUpToDate(const std::string& path, const std::string& source);
// The current folder, ending in "/"; empty when it cannot be read.
std::string CurrentFolder();

// ---- Clock and random numbers ---------------------------------------------
// The current local date-time as a date value.
int64_t NowLocal();
struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime NowLocalParts();
// Uniform integer in [low, high].
int RandomInt(int low, int high);

// Size of the primary desktop; {0, 0} when no display is known to this layer.
struct DesktopSize {
  int width = 0, height = 0;
};
DesktopSize PrimaryDesktopSize();
// The graphical face registers the real size once it knows it.
void SetPrimaryDesktopSize(DesktopSize size);

// ---- Machine and terminal -------------------------------------------------
// Physical memory of the machine in bytes; 0 when unknown.
uint64_t PhysicalMemoryBytes();
// Bytes in pages of their own, given back to the system whole when freed. A
// large buffer freed through the allocator raises the size it maps apart from
// its pools, and a thread's pool then keeps the next ones resident for good: in
// a process that lives on (the window), an encoded picture goes here instead.
class PageBytes {
 public:
  PageBytes() = default;
  ~PageBytes();
  PageBytes(PageBytes&& other) noexcept;
  PageBytes& operator=(PageBytes&& other) noexcept;
  PageBytes(const PageBytes&) = delete;
  PageBytes& operator=(const PageBytes&) = delete;

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  // Writes `count` bytes at the write position and moves past them; false
  // when no pages could be had.
  bool Write(const void* bytes, size_t count);
  // A stream that writes (and seeks) into these bytes, for encoders that take
  // one; the caller closes it. Null when it cannot be made. With `tap`, each
  // write is also handed to it as it lands, for a reader that follows the
  // writer; such a stream cannot seek.
  using Tap = std::function<void(const uint8_t* bytes, size_t count)>;
  std::FILE* OpenWriter(Tap tap = {});

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0, position_ = 0;
};
// What the memory limits of the process's control groups leave it: of its own
// group and every group above it, v2 (memory.max, memory.current) and v1
// (memory.limit_in_bytes, memory.usage_in_bytes), the one whose limit leaves the
// least room, with a usage that counts no page cache the kernel can reclaim
// (inactive_file of memory.stat). A limit of 0 means none. Read afresh at each
// call: the room changes as the process and its neighbours work.
struct MemoryLimit {
  uint64_t limitBytes = 0;
  uint64_t usedBytes = 0;
  uint64_t roomBytes() const { return limitBytes > usedBytes ? limitBytes - usedBytes : 0; }
};
MemoryLimit ProcessMemoryLimit();
// The same, with every file (/proc/self/mountinfo, /proc/self/cgroup and the
// groups' own) read through `read`, which gives its whole text or "".
using TextOfFile = std::function<std::string(const std::string& path)>;
MemoryLimit ProcessMemoryLimit(const TextOfFile& read);
// The CPU quota of the process's control groups in processors, rounded up; 0
// when none is set.
int ProcessorQuota();
// The processors this process may run on: its affinity mask, cut down to a
// control group's CPU quota when one is set (rounded up). At least 1.
int UsableProcessorCount();
// True when standard error is a terminal.
bool ErrorIsTerminal();
// Width of the terminal on standard error in columns; 80 when unknown.
int ErrorTerminalWidth();
// Shows `text` as a status line at the foot of the terminal on standard error,
// replacing the one shown before; empty text removes it. Lines written with
// WriteLine and WriteErrorLine go above it. Does nothing unless standard error
// is a terminal.
void ShowStatusLine(const std::string& text);

// ---- Stop requests -------------------------------------------------------
// While a run of many files is under way, the first SIGINT or SIGTERM only asks
// it to stop: StopRequested() turns true and the files being converted are
// finished. A second one ends the process as it would have without this.
// Calls nest: only the outermost pair installs and removes the handlers.
void BeginGracefulStop();
void EndGracefulStop();
bool StopRequested();

}  // namespace platform
