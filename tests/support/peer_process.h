#pragma once
// A test's second process (another user of the same files): forked with a
// pipe each way, it serves what the test sends until the test closes its
// end, then leaves. Each step of such a test waits for the peer's answer,
// never for a clock.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

namespace qmtest {

struct PeerProcess {
  pid_t pid = -1;
  int to = -1;    // the test writes to the peer here; closing it tells the peer to leave
  int from = -1;  // the test reads the peer's answers here
};

// Forks a peer that runs serve(in, out) (its ends of the two pipes) and exits.
inline PeerProcess startPeer(const std::function<void(int in, int out)>& serve) {
  int toPeer[2], fromPeer[2];
  EXPECT_EQ(::pipe(toPeer), 0);
  EXPECT_EQ(::pipe(fromPeer), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(toPeer[1]);
    ::close(fromPeer[0]);
    serve(toPeer[0], fromPeer[1]);
    _exit(0);
  }
  ::close(toPeer[0]);
  ::close(fromPeer[1]);
  return {pid, toPeer[1], fromPeer[0]};
}

// Waits for a peer to leave (once the test has closed its `to`).
inline void waitForPeer(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace qmtest
