// Run-time modules: the overlay and GUI code live in shared objects so that a
// plain command-line conversion maps none of their libraries.
#include <dlfcn.h>

#include "platform/platform.h"

namespace platform {

std::string FindModule(const std::string& moduleFile) {
  const std::string folder = ProgramFolder();
  for (const std::string& path : {folder + moduleFile, folder + "../lib/velmora/" + moduleFile}) {
    if (FileSize(path) >= 0) return path;
  }
  return {};
}

const void* OpenModuleEntry(const std::string& moduleFile, const char* symbol, std::string& error) {
  error.clear();
  const std::string path = FindModule(moduleFile);
  if (path.empty()) {
    const std::string folder = ProgramFolder();
    error = moduleFile + " was found neither in " + folder + " nor in " + folder + "../lib/velmora/";
    return nullptr;
  }
  // RTLD_LOCAL: the module's own libraries stay out of the global namespace;
  // it still resolves engine symbols from the executable, which exports them.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = why ? why : path + ": cannot be opened";
    return nullptr;
  }
  using EntryFunction = const void* (*)();
  auto entry = reinterpret_cast<EntryFunction>(dlsym(handle, symbol));
  if (!entry) {
    error = path + ": no entry point " + symbol;
    return nullptr;
  }
  return entry();
}

void* SystemLibrarySymbol(const char* library, const char* symbol) {
  // Kept open for the life of the process, as the modules are.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  return handle ? dlsym(handle, symbol) : nullptr;
}

}  // namespace platform
