// Running out of memory in a program: the statement that asked for too much
// is abandoned with "Insufficient memory." (trappable by ON ERROR) and the
// run goes on. Run in a child process whose address space is limited, so
// that the allocations really fail.
#include <gtest/gtest.h>

#ifndef _WIN32  // a child process with a limited address space: POSIX only
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lang_test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The bytes of address space the process holds now.
long long addressSpace() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  return pages * ::sysconf(_SC_PAGESIZE);
}

// Runs `text` in a child whose address space may grow by `headroom` bytes;
// what it printed and its errors, or how it died.
std::string runLimited(const std::string& text, long long headroom) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string result;
    {
      langtest::Session session;
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(addressSpace() + headroom);
      ::setrlimit(RLIMIT_AS, &limit);
      auto out = session.run(text);
      result = out.compileErrors + out.output + "\n--\n" + out.errors;
    }
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) got += "\nkilled by signal " + std::to_string(WTERMSIG(status));
  return got;
}

}  // namespace

TEST(LangMemory, StringsPastTheMemoryAreInsufficientMemoryAndTheRunGoesOn) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer reserves more address space than a limit allows";
  // 2,000 strings of 8 MB: 16 GB, far past the 256 MB the child may take.
  const std::string program =
      "failed = .F.\n"
      "ON ERROR failed = .T.\n"
      "DIMENSION keep(2000)\n"
      "FOR i = 1 TO 2000\n"
      "  keep(i) = REPLICATE('x', 8000000)\n"
      "  IF failed\n"
      "    EXIT\n"
      "  ENDIF\n"
      "ENDFOR\n"
      "? failed, ERROR(), MESSAGE()\n"
      "? i > 10 .AND. i < 2000\n"
      "RELEASE keep\n"
      "ON ERROR\n"
      "x = REPLICATE('y', 8000000) + REPLICATE('z', 1000)\n"
      "? LEN(x)\n"
      // Untrapped: an error of its line, and the next statement runs.
      "DIMENSION more(2000)\n"
      "FOR i = 1 TO 2000\n"
      "  more(i) = REPLICATE('x', 8000000)\n"
      "  IF i = 60\n"
      "    EXIT\n"
      "  ENDIF\n"
      "ENDFOR\n"
      "RELEASE more\n"
      "? 'still running'\n";
  const std::string got = runLimited(program, 256ll << 20);
  const std::size_t errors = got.find("\n--\n");
  ASSERT_NE(errors, std::string::npos) << got;
  EXPECT_EQ(got.substr(0, errors), ".T.         43 Insufficient memory.\n.T.\n   8001000\nstill running\n") << got;
  const std::string listed = got.substr(errors + 4);
  EXPECT_EQ(listed.rfind("18: Insufficient memory.\n", 0), 0u) << listed;
}

#endif  // _WIN32
