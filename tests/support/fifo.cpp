/*
 * Forks a child that tries a non-blocking open of the FIFO's writing end about once a millisecond
 * until it is killed. The result comes back through a flag in a shared mapping, because ordinary
 * memory is separate after a fork. The destructor kills and reaps the child before it gives up the
 * flag and the path.
 */
#include "support/fifo.h"

#include <csignal>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace testsupport {

Fifo::Fifo(std::string path) : path_(std::move(path)) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
  void* shared = mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("mmap");
  met_reader_ = new (shared) std::atomic<bool>(false);
  writer_ = fork();
  if (writer_ < 0) throw std::runtime_error("fork");
  if (writer_ == 0) {
    const timespec pause = {0, 1000000};
    for (;;) {
      // Without a reader a non-blocking open of the writing end fails.
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        // The open succeeds only while someone holds the reading end; the flag is not cleared
        // again.
        met_reader_->store(true);
        close(fd);
      }
      nanosleep(&pause, nullptr);
    }
  }
}

Fifo::~Fifo() {
  kill(writer_, SIGKILL);
  waitpid(writer_, nullptr, 0);
  munmap(met_reader_, sizeof(std::atomic<bool>));
  unlink(path_.c_str());
}

}  // namespace testsupport
