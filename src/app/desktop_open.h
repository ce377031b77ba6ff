// Opening a file from the desktop. A file manager starts the program with one
// bare file path; in graphical mode that file becomes the window's input file.
// While a window is open, a second start hands its path to that window over a
// local socket beside the instance lock, in the user's own runtime folder, and
// the window adds the file and comes to the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>

// The longest path the window takes from the socket, and the longest line that
// can carry it escaped; a longer line is refused.
inline constexpr size_t kMaxHandedPath = 4096;
inline constexpr size_t kMaxHandedLine = 3 * kMaxHandedPath;

// A path as one line on the socket: a Linux name may hold any byte but NUL,
// a line end included, so control bytes, DEL and "%" travel as "%XX".
std::string HandOverLine(const std::string& path);
// The path a line carries; false when the line is not one HandOverLine makes.
bool HandOverPath(const std::string& line, std::string& path);

// The absolute path of `path` when it names an existing, non-empty regular file
// with an accepted input extension (compared in lower case); empty otherwise.
std::string OpenableInputFile(const std::string& path);

// As OpenableInputFile, and also the absolute path of an existing folder: the
// window converts a folder too.
std::string OpenableInput(const std::string& path);

// The socket the open window listens on: "<lock name>.socket" in the user's
// runtime folder. Empty, with the reason in `error`, when there is no such folder.
std::string WindowSocketPath(std::string& error);

enum class HandOverResult {
  kTaken,     // the window added the file
  kRefused,   // the window answered, but did not take the file
  kNoWindow,  // no window listens, or it did not answer in time
};

// Sends the absolute path `file` to the open window and waits a few seconds at
// most for its answer.
HandOverResult HandOverToWindow(const std::string& file);

// The longest a start waits for a starting window to listen: a file manager's
// Open With of several files starts several processes at once, and the first
// takes the lock well before its window listens.
inline constexpr int64_t kWindowStartWaitMs = 8000;

// Hands every path of `inputs` to the open window in order, each as soon as a
// window listens, trying again for at most `waitMs` while none does. kTaken
// when the window took them all; kRefused at the first it refused; kNoWindow
// when no window listened in time.
HandOverResult HandOverAll(const std::vector<std::string>& inputs, int64_t waitMs = kWindowStartWaitMs);

// The window's side: the answer to one line received on the socket ("ok" or
// "refused"). On "ok", `file` is the path to add: only an absolute path of at
// most kMaxHandedPath bytes (unescaped) that OpenableInput accepts as it stands.
std::string AnswerHandOver(const std::string& line, std::string& file);
