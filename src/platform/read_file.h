// Reading a whole file whose size the caller bounds, for files that come from
// outside (INI files, theme packages).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The file's bytes in `bytes`; false when it is not a regular file (a FIFO or
// a device is never waited on), cannot be opened or read, or holds more than
// maxBytes (also when it grows past them while it is read).
bool ReadWholeFile(const std::string& path, int64_t maxBytes, std::string& bytes);

// The first and the last `count` bytes of a regular file, in two reads; false
// when it cannot be read or is shorter than 2 × count.
bool ReadFileEnds(const std::string& path, size_t count, std::string& head, std::string& tail);

}  // namespace platform
