// Tests of failures that need a right the machine may not grant: mounting a
// file system, holding opens with fanotify, or binding root to file permissions.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/support.h"

namespace testing_support {

// Continuous integration sets CI=true. There a test that cannot run for want of a
// right fails instead of skipping, so that a green run means the test ran.
inline bool UnderContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

#define SKIP_FOR_WANT_OF_RIGHT(why)                                                          \
  do {                                                                                       \
    if (::testing_support::UnderContinuousIntegration())                                     \
      FAIL() << "cannot run under CI=true: " << (why);                                       \
    GTEST_SKIP() << (why);                                                                   \
  } while (0)

// Mounting needs root. The test process then moves to a mount namespace of its
// own, so that no mount outlives it even if it dies; each mount is also undone
// when its holder goes out of scope. Empty when mounts are available.
inline std::string WhyMountsAreUnavailable() {
  if (geteuid() != 0) return "mounting a tmpfs needs root";
  static const std::string why = []() -> std::string {
    if (unshare(CLONE_NEWNS) != 0) return std::string("no private mount namespace: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return {};
  }();
  return why;
}

class Tmpfs {
 public:
  Tmpfs(const std::string& where, const std::string& options) : where_(where) {
    if (const std::string why = WhyMountsAreUnavailable(); !why.empty())
      error_ = why;
    else if (mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  ~Tmpfs() {
    if (mounted_ && umount2(where_.c_str(), 0) != 0) umount2(where_.c_str(), MNT_DETACH);
  }
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool RemountReadOnly() {
    return mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string error_;
};

// The rights by which root passes permission checks on files.
inline constexpr int kFilePermissionOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

// For a child about to start a program: file permissions bind it, even as root.
// Dropping the rights from the bounding set keeps the program from regaining them.
inline void BindChildToFilePermissions() {
  for (int cap : kFilePermissionOverrides) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : kFilePermissionOverrides) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  syscall(SYS_capset, &header, data);
}

// While it lives, file permissions bind the calling thread, even as root: the
// rights are dropped from its effective set and restored at the end.
class FilePermissionsBind {
 public:
  FilePermissionsBind() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int cap : kFilePermissionOverrides) lowered[cap / 32].effective &= ~(1u << (cap % 32));
    changed_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~FilePermissionsBind() {
    if (changed_) syscall(SYS_capset, &header_, saved_);
  }
  FilePermissionsBind(const FilePermissionsBind&) = delete;
  FilePermissionsBind& operator=(const FilePermissionsBind&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool changed_ = false;
};

// True when a new file cannot be made in `folder` by this thread.
inline bool RefusesNewFiles(const std::string& folder) {
  const std::string probe = folder + "/.probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  close(fd);
  unlink(probe.c_str());
  return false;
}

// A folder that takes files while the test fills it, then refuses new ones:
// a tmpfs remounted read-only where mounting works (as root), else mode 0500,
// with root bound to file permissions for the rest of the scope (the program a
// test starts must then bind itself with BindChildToFilePermissions).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& folder) : folder_(folder), tmpfs_(folder, "size=1m") {}
  ~ReadOnlyFolder() {
    bind_.reset();
    chmod(folder_.c_str(), 0700);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Makes the folder read-only; false (with why()) when nothing binds.
  bool Seal() {
    if (tmpfs_.mounted()) {
      if (!tmpfs_.RemountReadOnly()) return Fail(std::string("cannot remount read-only: ") + std::strerror(errno));
    } else {
      if (chmod(folder_.c_str(), 0500) != 0) return Fail(std::strerror(errno));
      if (!RefusesNewFiles(folder_)) bind_ = std::make_unique<FilePermissionsBind>();
    }
    return RefusesNewFiles(folder_) || Fail("the folder still takes new files");
  }
  bool mounted() const { return tmpfs_.mounted(); }
  // What a save into the sealed folder fails with.
  const char* cause() const { return mounted() ? "Read-only file system" : "Permission denied"; }
  const std::string& why() const { return why_; }

 private:
  bool Fail(const std::string& why) {
    why_ = why;
    return false;
  }
  std::string folder_;
  Tmpfs tmpfs_;
  std::unique_ptr<FilePermissionsBind> bind_;
  std::string why_;
};

}  // namespace testing_support
