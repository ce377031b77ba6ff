// What this process may use of the machine: the memory and CPU limits of the
// control groups it runs in (v2 and v1), and its CPU affinity.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// A plain decimal number; false for "max", empty text or anything else.
bool ReadCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoull(text);
  return true;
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
std::vector<Group> GroupsOf(const std::string& controller) {
  std::vector<Group> groups;
  std::ifstream mounts("/proc/self/mountinfo");
  std::vector<std::pair<std::string, std::string>> candidates;  // (root, mount point)
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, rest;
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
  std::ifstream self("/proc/self/cgroup");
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

}  // namespace

MemoryLimit ProcessMemoryLimit() {
  MemoryLimit result;
  const auto consider = [&](const std::string& folder, const char* limitFile, const char* usageFile) {
    uint64_t limit = 0, used = 0;
    // v1 writes "no limit" as a huge page-rounded number.
    if (!ReadCount(FirstLine(folder + "/" + limitFile), limit) || limit >= (uint64_t{1} << 62)) return;
    if (result.limitBytes != 0 && limit >= result.limitBytes) return;
    result.limitBytes = limit;
    result.usedBytes = ReadCount(FirstLine(folder + "/" + usageFile), used) ? used : 0;
  };
  for (const Group& g : GroupsOf(""))
    WalkUp(g, [&](const std::string& f) { consider(f, "memory.max", "memory.current"); });
  for (const Group& g : GroupsOf("memory"))
    WalkUp(g, [&](const std::string& f) { consider(f, "memory.limit_in_bytes", "memory.usage_in_bytes"); });
  return result;
}

int UsableProcessorCount() {
  int count = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  // A quota of q microseconds in every period of p lets the group use q/p CPUs.
  const auto quota = [&](uint64_t q, uint64_t p) {
    if (p > 0 && q > 0) count = std::min(count, static_cast<int>(std::max<uint64_t>(1, (q + p - 1) / p)));
  };
  for (const Group& g : GroupsOf(""))
    WalkUp(g, [&](const std::string& f) {
      std::istringstream line(FirstLine(f + "/cpu.max"));
      std::string q, p;
      uint64_t qv = 0, pv = 0;
      if (line >> q >> p && ReadCount(q, qv) && ReadCount(p, pv)) quota(qv, pv);
    });
  for (const Group& g : GroupsOf("cpu"))
    WalkUp(g, [&](const std::string& f) {
      uint64_t qv = 0, pv = 0;
      // An unlimited quota reads "-1", which is no count.
      if (ReadCount(FirstLine(f + "/cpu.cfs_quota_us"), qv) && ReadCount(FirstLine(f + "/cpu.cfs_period_us"), pv))
        quota(qv, pv);
    });
  return count;
}

}  // namespace platform
