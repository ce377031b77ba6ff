// Replacing a whole file, with the cause when it cannot be: for settings the
// user must hear about when they are not kept.
#pragma once

#include <string>

namespace platform {

// WriteFileAtomically (platform.h), with the cause of a failure in `error`. A
// file the user made read-only is not replaced.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace platform
