#include "tabula/os/os.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tabula::os {

namespace fs = std::filesystem;

namespace {

// The char8_t string makes the path constructor read the bytes as UTF-8; plain char would be taken
// in the platform's narrow encoding.
fs::path toPath(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromPath(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

bool isSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

}  // namespace

char nativeSeparator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

bool fileSystemIgnoresCase() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;
#else
  return false;
#endif
}

bool samePath(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!fileSystemIgnoresCase() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y || (isSeparator(a[i]) && isSeparator(b[i]))) continue;
    if (std::tolower(x) != std::tolower(y) || x >= 0x80) return false;
  }
  return true;
}

std::string withTrailingSeparator(std::string_view path) {
  std::string s(path);
  // "/tmp" becomes "/tmp/", and "/" is left alone. An empty path gets nothing, since a lone
  // separator would name the root.
  if (!s.empty() && !isSeparator(s.back())) s += nativeSeparator();
  return s;
}

std::string loginName() {
#ifdef _WIN32
  wchar_t buf[257];
  DWORD size = 257;
  // On success size counts the terminating NUL, hence the size - 1 below.
  if (GetUserNameW(buf, &size) && size > 0) {
    // The first call only measures. As the length is passed explicitly, n counts no terminator and
    // is exactly the size of the result.
    int n = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(size - 1), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(size - 1), out.data(), n, nullptr,
                        nullptr);
    return out;
  }
  const char* env = std::getenv("USERNAME");
  return env ? env : "";
#else
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are tested.
  // pw_name points into buf and is copied into the returned string before buf goes away.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_name && *found->pw_name) {
    return found->pw_name;
  }
  // The environment is asked only when the account database gave no name; a variable that is set
  // but empty is passed over.
  for (const char* var : {"LOGNAME", "USER"}) {
    if (const char* env = std::getenv(var); env && *env) return env;
  }
  return "";
#endif
}

std::string executablePath() {
#ifdef _WIN32
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return fromPath(fs::path(buf));
#else
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : fromPath(p);
#endif
}

std::string currentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string() : fromPath(p);
}

Status changeDirectory(std::string_view path) {
  std::error_code ec;
  fs::current_path(toPath(path), ec);
  if (ec) {
    return Status::error(ErrorCode::Io,
                         "Cannot change to directory " + std::string(path) + ": " + ec.message());
  }
  return Status::ok();
}

bool directoryExists(std::string_view path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(toPath(path), ec);
}

Status makeDirectories(std::string_view path) {
  if (path.empty()) return Status::error(ErrorCode::InvalidArgument, "No directory given");
  std::error_code ec;
  fs::create_directories(toPath(path), ec);
  // An error alone does not decide: if the directory stands there all the same, the caller has
  // what it asked for.
  if (ec && !directoryExists(path)) {
    return Status::error(ErrorCode::Io,
                         "Cannot create directory " + std::string(path) + ": " + ec.message());
  }
  // Catches the case where no error was reported and yet path is not a directory.
  if (!directoryExists(path)) {
    return Status::error(ErrorCode::Exists,
                         "Cannot create directory " + std::string(path) + ": a file of that name exists");
  }
  return Status::ok();
}

std::string systemTempDirectory() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  std::string s = ec ? std::string() : fromPath(p);
  if (s.empty()) {
#ifdef _WIN32
    s = "C:\\Temp";
#else
    s = "/tmp";
#endif
  }
  return withTrailingSeparator(s);
}

void sleepMilliseconds(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Status openWithDefaultHandler(std::string_view target) {
  if (target.empty()) return Status::error(ErrorCode::InvalidArgument, "Nothing to open");
  std::string arg(target);
#ifdef _WIN32
  int n = MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), wide.data(), n);
  auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number rather than a real handle; values above 32 mean success.
  if (rc <= 32) return Status::error(ErrorCode::Io, "Cannot open " + arg);
  return Status::ok();
#else
  // A relative file name that begins with '-' would read as an option.
  if (arg.front() == '-') arg = "./" + arg;
#ifdef __APPLE__
  const char* program = "open";
#else
  const char* program = "xdg-open";
#endif
  char* argv[] = {const_cast<char*>(program), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, so rc itself goes to strerror.
  // It looks the program up in PATH.
  int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    return Status::error(ErrorCode::Io, std::string("Cannot start ") + program + " to open " +
                                            arg + ": " + std::strerror(rc));
  }
  // The handler may keep running; reap it without making the caller wait.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // Success means that the handler was started; its exit status is collected and dropped.
  return Status::ok();
#endif
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string staged = path + ".new";
  // Takes the reason from errno before removing the staged file, because the removal may change
  // errno. Whoever calls this must arrive with errno still describing the failure.
  auto fail = [&](const char* what) {
    const std::string reason = std::strerror(errno);
    std::error_code ignored;
    fs::remove(staged, ignored);
    return Status::error(ErrorCode::Io, std::string(what) + " '" + path + "': " + reason);
  };
#ifdef _WIN32
  FILE* f = std::fopen(staged.c_str(), "wb");
  if (!f) return fail("Cannot write");
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  std::fclose(f);
  if (!written) return fail("Cannot write");
#else
  // The staged name is made afresh and never followed: in a shared directory
  // (the temporary one) a name planted beforehand must not redirect the write.
  ::unlink(staged.c_str());
  // O_EXCL makes the open fail if the name has reappeared since the unlink. The umask narrows mode
  // 0666, and O_CLOEXEC keeps programs started later from inheriting the descriptor.
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail("Cannot write");
  std::size_t done = 0;
  // write may take fewer bytes than it was given, so each round goes on from done. Empty input
  // skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may overwrite errno, so it is saved and put back for fail. A write that returns 0
      // need not set errno, and ENOSPC stands in then.
      const int saved = errno ? errno : ENOSPC;
      ::close(fd);
      errno = saved;
      return fail("Cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename; otherwise a crash could leave path naming a file
  // whose contents never arrived.
  if (::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return fail("Cannot flush");
  }
  // close can still report a delayed write error, so it is checked while the old file is
  // untouched.
  if (::close(fd) != 0) return fail("Cannot write");
#endif
  std::error_code ec;
  // Both names lie in one directory, so the rename stays within one file system.
  fs::rename(staged, path, ec);
  if (ec) {
    errno = ec.value();
    return fail("Cannot replace");
  }
#ifndef _WIN32
  // The rename itself reaches the disk with its directory.
  fs::path dir = fs::path(path).parent_path();
  // A bare file name has no parent part; its directory is the current one.
  if (dir.empty()) dir = ".";
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
#endif
  return Status::ok();
}

Result<std::string> readWholeFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Status::error(ErrorCode::NotFound, "File '" + path + "' cannot be read: " + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart,
  // and it must be asked before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Status::error(ErrorCode::Io, "File '" + path + "' cannot be read.");
  return bytes;
}

Result<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes) {
  auto refuse = [&](const std::string& why) {
    return Status::error(ErrorCode::InvalidArgument, "File '" + path + "' cannot be read: " + why);
  };
  std::error_code ec;
  const fs::file_status st = fs::status(toPath(path), ec);
  if (ec || !fs::exists(st)) return Status::error(ErrorCode::NotFound, "File '" + path + "' does not exist.");
  if (!fs::is_regular_file(st)) return refuse("it is not a regular file.");
#ifdef _WIN32
  FILE* f = _wfopen(toPath(path).c_str(), L"rb");
  if (!f) return Status::error(ErrorCode::NotFound, "File '" + path + "' cannot be read: " + std::strerror(errno));
#else
  // Opened without waiting (a FIFO put in its place meanwhile must not
  // block), then checked again on the open file itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Status::error(ErrorCode::NotFound, "File '" + path + "' cannot be read: " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return refuse("it is not a regular file.");
  }
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return Status::error(ErrorCode::Io, "File '" + path + "' cannot be read.");
  }
#endif
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  bool tooLarge = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (bytes.size() + n > maxBytes) {
      tooLarge = true;
      break;
    }
    bytes.append(buffer, n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (tooLarge) return refuse("it is larger than " + std::to_string(maxBytes) + " bytes.");
  if (failed) return Status::error(ErrorCode::Io, "File '" + path + "' cannot be read.");
  return bytes;
}

}  // namespace tabula::os
