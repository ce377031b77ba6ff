// A size in bytes as people write it for an upload limit.
#pragma once

#include <cstdint>
#include <string>

// "500000", "500K", "500 KB", "2M", "2MB", "300KiB", "2MiB": K and M count
// thousands and millions, KiB and MiB 1024 and 1024 * 1024, so that "500K"
// never exceeds a limit stated as 500,000 bytes. Letters in any case, blanks
// around the number and its unit. False for anything else, or a size beyond
// what 63 bits hold.
bool ParseByteSize(const std::string& text, uint64_t& bytes);

// The byte limit the JPG Max Size setting asks for; 0 when there is none (or
// the text is not a size, which a run refuses before it starts).
struct ConversionSettings;
uint64_t JpegByteLimit(const ConversionSettings& s);
