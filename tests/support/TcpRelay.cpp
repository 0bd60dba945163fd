/*
 * A loopback TCP relay driven by one background thread. State holds the listening socket, a
 * self-pipe for waking poll, and the connection pairs, which only that thread touches. Calls from
 * the test thread (setTarget, dropAll, cutAfter, cuts) only change fields under the mutex; the
 * thread reads them on its next loop, and dropAll pokes the pipe so that this happens at once. The
 * constructor binds, reads the port and starts the thread; the destructor sets stop, wakes and
 * joins it, then closes the sockets.
 */
#include "TcpRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace loftwing::test {

struct TcpRelay::State {
  int listener = -1;
  // Self-pipe: poke() writes wake[1], and wake[0] is polled so that a request ends the 200 ms poll
  // wait early.
  int wake[2] = {-1, -1};
  quint16 port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};

  std::mutex lock;  // guards everything below
  quint16 target = 0;
  bool dropRequested = false;
  qint64 cutBytes = 0;
  // budget is the number of server bytes still let through before the current cut; cutBytes is the
  // value it resets to after each cut.
  qint64 budget = 0;
  int cutsLeft = 0;
  int cutsDone = 0;

  struct Pair {
    int client = -1;
    int server = -1;
  };
  std::list<Pair> pairs;

  void poke() const {
    const char byte = 1;
    // A failed write is ignored: the pipe is nonblocking, and one byte already waiting is enough
    // to wake the thread.
    [[maybe_unused]] const ssize_t ignored = ::write(wake[1], &byte, 1);
  }

  static void closePair(Pair& pair) {
    if (pair.client >= 0) ::close(pair.client);
    if (pair.server >= 0) ::close(pair.server);
    pair.client = pair.server = -1;
  }

  int connectTarget(quint16 to) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(to);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Passes what `from` has on to `to`; false when the pair is to be closed.
  bool forward(int from, int to, bool fromServer) {
    char buffer[64 * 1024];
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    qint64 pass = got;
    bool cut = false;
    {
      const std::lock_guard<std::mutex> locked(lock);
      // Only server-to-client data spends the budget, and the budget is shared by all pairs, so
      // bytes from any connection count toward the next cut.
      if (fromServer && cutsLeft > 0) {
        if (pass >= budget) {
          pass = budget;
          cut = true;
          ++cutsDone;
          // Example: cutAfter(100, 2) and a 150-byte read pass 100 bytes and cut; budget goes back
          // to 100 for the second cut, after which cutsLeft is 0 and cutting stops.
          budget = --cutsLeft > 0 ? cutBytes : 0;
        } else {
          budget -= pass;
        }
      }
    }
    // Loops because write may send less than asked; the sockets are blocking, so this holds the
    // relay thread until the peer takes the data.
    for (qint64 sent = 0; sent < pass;) {
      const ssize_t n = ::write(to, buffer + sent, static_cast<size_t>(pass - sent));
      if (n <= 0) return false;
      sent += n;
    }
    // The part that was allowed through is delivered before false makes run() close both sockets.
    return !cut;
  }

  void run() {
    while (!stop) {
      std::vector<pollfd> fds{{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
      for (const Pair& pair : pairs) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.server, POLLIN, 0});
      }
      // A failed poll (EINTR, for example) just retries; the 200 ms timeout also lets the loop see
      // stop without a poke.
      if (::poll(fds.data(), fds.size(), 200) < 0) continue;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        [[maybe_unused]] const ssize_t ignored = ::read(wake[0], drain, sizeof drain);
      }
      bool drop = false;
      quint16 to = 0;
      {
        const std::lock_guard<std::mutex> locked(lock);
        // exchange reads and clears the request in one step, so one dropAll closes only the pairs
        // that exist now.
        drop = std::exchange(dropRequested, false);
        to = target;
      }
      if (drop) {
        // Pairs dropped here are not forwarded first, so data already waiting in them is
        // discarded.
        for (Pair& pair : pairs) closePair(pair);
        pairs.clear();
        continue;
      }
      // fds holds the listener and the pipe at 0 and 1, then client and server for each pair in
      // list order; new pairs are only appended after this walk, which keeps the indexes aligned.
      size_t index = 2;
      for (auto it = pairs.begin(); it != pairs.end(); index += 2) {
        // HUP and ERR count as ready so that read() returns 0 or an error and the pair is closed.
        const bool clientReady = fds[index].revents & (POLLIN | POLLHUP | POLLERR);
        const bool serverReady = fds[index + 1].revents & (POLLIN | POLLHUP | POLLERR);
        bool keep = true;
        if (clientReady) keep = forward(it->client, it->server, false);
        if (keep && serverReady) keep = forward(it->server, it->client, true);
        if (keep) {
          ++it;
        } else {
          closePair(*it);
          it = pairs.erase(it);
        }
      }
      if (fds[0].revents & POLLIN) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // The target was read once under the lock this loop, so setTarget affects only connections
        // accepted afterwards; an unreachable target closes the client at once.
        const int server = connectTarget(to);
        if (server < 0) {
          ::close(client);
          continue;
        }
        pairs.push_back({client, server});
      }
    }
    for (Pair& pair : pairs) closePair(pair);
  }
};

TcpRelay::TcpRelay(quint16 targetPort) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.target = targetPort;
  // On any setup failure the listener stays -1 and no thread starts, which is what listening()
  // reports.
  if (::pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Binding port 0 lets the kernel choose; getsockname then reads the chosen port.
  if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(s.listener, 16) != 0 ||
      ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s.listener);
    s.listener = -1;
    return;
  }
  s.port = ntohs(address.sin_port);
  // Captures State by reference; the unique_ptr keeps its address fixed, and the destructor joins
  // the thread before State is freed.
  s.thread = std::thread([&s] { s.run(); });
}

TcpRelay::~TcpRelay() {
  State& s = *state_;
  // stop is set before the poke so that the woken thread sees it at the top of its loop.
  s.stop = true;
  if (s.thread.joinable()) {
    s.poke();
    s.thread.join();
  }
  if (s.listener >= 0) ::close(s.listener);
  for (int fd : s.wake) {
    if (fd >= 0) ::close(fd);
  }
}

bool TcpRelay::listening() const { return state_->listener >= 0; }
quint16 TcpRelay::port() const { return state_->port; }

void TcpRelay::setTarget(quint16 targetPort) {
  const std::lock_guard<std::mutex> locked(state_->lock);
  state_->target = targetPort;
}

void TcpRelay::dropAll() {
  {
    const std::lock_guard<std::mutex> locked(state_->lock);
    state_->dropRequested = true;
  }
  state_->poke();
}

void TcpRelay::cutAfter(qint64 bytes, int times) {
  const std::lock_guard<std::mutex> locked(state_->lock);
  state_->cutBytes = bytes;
  state_->budget = bytes;
  state_->cutsLeft = times;
}

int TcpRelay::cuts() const {
  const std::lock_guard<std::mutex> locked(state_->lock);
  return state_->cutsDone;
}

}  // namespace loftwing::test
