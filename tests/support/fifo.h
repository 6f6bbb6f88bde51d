// A FIFO for tests of code that must refuse one. While the object lives, a
// child process keeps opening and closing the FIFO's writing end, so that
// code that opens the FIFO for reading and waits for a writer gets one and
// returns: such a test then fails instead of hanging. Code that refuses the
// FIFO never opens it, which met_reader() tells. The FIFO goes with the
// object. (A process, not a thread: threads do not start under the
// emulator the arm64 tests run in.)
#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>

namespace testsupport {

class Fifo {
public:
  explicit Fifo(std::string path);
  ~Fifo();
  Fifo(Fifo const&) = delete;
  Fifo& operator=(Fifo const&) = delete;

  const std::string& path() const { return path_; }
  // Whether some open of the reading end (or a read-write open) met the
  // writer.
  bool met_reader() const { return met_reader_->load(); }

private:
  std::string path_;
  std::atomic<bool>* met_reader_;  // shared with the writer
  pid_t writer_ = -1;
};

}  // namespace testsupport
