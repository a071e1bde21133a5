#pragma once
// OS services: the login name, the working and temporary directories, sleeping,
// and opening a document or web address with the desktop's own handler.
//
// Portable counterparts of the few operating-system calls the program makes.
// Paths are UTF-8 with the native separator. Failures come back as Status
// values whose message names the path or target.
// Thread-safety: the functions may be called from any thread, but the working
// directory is process-wide state.

#include <cstdint>
#include <string>
#include <string_view>

#include "tabula/core/result.h"

namespace tabula::os {

// The native path separator ('\\' on Windows, '/' elsewhere).
char nativeSeparator();
// True where the file system ignores the case of names by default (Windows, macOS).
bool fileSystemIgnoresCase();
// True when `a` and `b` spell the same path where names are compared as the
// file system compares them: byte for byte, or, where it ignores case,
// ignoring the case of ASCII letters and (on Windows) which separator is used.
bool samePath(std::string_view a, std::string_view b);
// `path` with one trailing native separator added when it ends in none
// (either separator counts on Windows). An empty path stays empty.
std::string withTrailingSeparator(std::string_view path);

// The name of the user the process runs for; empty when it cannot be found.
std::string loginName();

// The full path of the running program's executable file; empty when the
// system cannot tell.
std::string executablePath();

// The process's working directory, without a trailing separator.
std::string currentDirectory();
// Makes `path` the working directory. On failure the working directory stays.
Status changeDirectory(std::string_view path);
bool directoryExists(std::string_view path);
// Creates `path` and any missing parents; OK when it exists already.
Status makeDirectories(std::string_view path);
// The system's directory for temporary files, with a trailing separator.
std::string systemTempDirectory();

// Writes `bytes` as the whole of `path`: under a staged name beside it
// (path + ".new", made afresh and never followed), flushed to the disk, then
// renamed into place and the directory flushed, so that `path` holds either
// its old contents or all of the new ones.
Status writeFileAtomically(const std::string& path, std::string_view bytes);
// The whole of a file; an error Status naming it when it cannot be read.
Result<std::string> readWholeFile(const std::string& path);
// The whole of `path` when it is a regular file of at most `maxBytes`:
// a FIFO, a device or a directory is refused without being waited on, and
// so is a larger file. Messages name the file and say why.
Result<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes);

// Blocks the calling thread for `milliseconds` (nothing for <= 0).
void sleepMilliseconds(int milliseconds);

// Opens a file or an address (http:, https:, mailto:, file:) with the program
// the desktop associates with it, without waiting for that program. The target
// is passed as one argument, never through a shell. Fails when no handler
// could be started.
Status openWithDefaultHandler(std::string_view target);

}  // namespace tabula::os
