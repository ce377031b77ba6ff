// What the process's control groups (v2 and v1) let it use: memory and CPU.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// A plain decimal number; false for "max", empty text or anything else.
bool ReadCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoull(text);
  return true;
}

// The value of `key` in a memory.stat text ("key value" lines); 0 when absent.
uint64_t StatValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string name;
  uint64_t value = 0;
  while (lines >> name >> value)
    if (name == key) return value;
  return 0;
}

// One hierarchy the process belongs to: the folder of its group and the
// mount point above which the walk stops.
struct Group {
  std::string folder;
  std::string mountPoint;
};

// The process's groups of the v2 hierarchy (controller "") or of the v1
// hierarchy that carries `controller`, from /proc/self/cgroup and
// /proc/self/mountinfo. A mount that shows only part of the hierarchy (a
// container's) is matched by its root.
std::vector<Group> GroupsOf(const TextOfFile& read, const std::string& controller) {
  std::vector<Group> groups;
  std::istringstream mounts(read("/proc/self/mountinfo"));
  std::vector<std::pair<std::string, std::string>> candidates;  // (root, mount point)
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source, options;
    tail >> type >> source >> options;
    const bool wanted = controller.empty() ? type == "cgroup2"
                                           : type == "cgroup" && ("," + options + ",").find("," + controller + ",") !=
                                                                     std::string::npos;
    if (wanted) candidates.emplace_back(root, point);
  }
  std::istringstream self(read("/proc/self/cgroup"));
  for (std::string line; std::getline(self, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool matches = controller.empty() ? line.compare(0, 3, "0::") == 0
                                            : ("," + controllers + ",").find("," + controller + ",") != std::string::npos;
    if (!matches) continue;
    for (const auto& [root, point] : candidates) {
      if (path.compare(0, root.size(), root) != 0) continue;
      const std::string below = root == "/" ? path : path.substr(root.size());
      groups.push_back({point + (below == "/" ? "" : below), point});
    }
  }
  return groups;
}

// Calls `visit` with each folder from the process's group up to the mount point.
template <typename Visit>
void WalkUp(const Group& group, Visit visit) {
  std::string folder = group.folder;
  for (;;) {
    visit(folder);
    if (folder.size() <= group.mountPoint.size()) break;
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash < group.mountPoint.size()) break;
    folder.erase(std::max(slash, group.mountPoint.size()));
  }
}

// The files of one memory hierarchy. v1 counts usage and its page cache over
// the group's whole subtree under the "total_" names.
struct MemoryFiles {
  const char* controller;
  const char* limit;
  const char* usage;
  const char* inactiveFile;
};
constexpr MemoryFiles kMemoryFiles[] = {
    {"", "memory.max", "memory.current", "inactive_file"},
    {"memory", "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"},
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

MemoryLimit ProcessMemoryLimit(const TextOfFile& read) {
  MemoryLimit result;
  for (const MemoryFiles& files : kMemoryFiles)
    for (const Group& g : GroupsOf(read, files.controller))
      WalkUp(g, [&](const std::string& folder) {
        uint64_t limit = 0, usage = 0;
        // v1 writes "no limit" as a huge page-rounded number.
        if (!ReadCount(FirstLine(read(folder + "/" + files.limit)), limit) || limit >= (uint64_t{1} << 62)) return;
        ReadCount(FirstLine(read(folder + "/" + files.usage)), usage);
        // Page cache the kernel can drop before it would kill is no one's.
        const uint64_t cache = StatValue(read(folder + "/memory.stat"), files.inactiveFile);
        const uint64_t used = usage - std::min(usage, cache);
        const MemoryLimit here{limit, used};
        if (result.limitBytes == 0 || here.roomBytes() < result.roomBytes()) result = here;
      });
  return result;
}

MemoryLimit ProcessMemoryLimit() { return ProcessMemoryLimit(ReadText); }

int ProcessorQuota() {
  int count = 0;
  // A quota of q microseconds in every period of p lets the group use q/p CPUs.
  const auto quota = [&](uint64_t q, uint64_t p) {
    if (p == 0 || q == 0) return;
    const int cpus = static_cast<int>(std::max<uint64_t>(1, (q + p - 1) / p));
    count = count == 0 ? cpus : std::min(count, cpus);
  };
  for (const Group& g : GroupsOf(ReadText, ""))
    WalkUp(g, [&](const std::string& f) {
      std::istringstream line(FirstLine(ReadText(f + "/cpu.max")));
      std::string q, p;
      uint64_t qv = 0, pv = 0;
      if (line >> q >> p && ReadCount(q, qv) && ReadCount(p, pv)) quota(qv, pv);
    });
  for (const Group& g : GroupsOf(ReadText, "cpu"))
    WalkUp(g, [&](const std::string& f) {
      uint64_t qv = 0, pv = 0;
      // An unlimited quota reads "-1", which is no count.
      if (ReadCount(FirstLine(ReadText(f + "/cpu.cfs_quota_us")), qv) &&
          ReadCount(FirstLine(ReadText(f + "/cpu.cfs_period_us")), pv))
        quota(qv, pv);
    });
  return count;
}

}  // namespace platform
