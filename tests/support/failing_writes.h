// Makes every write to a regular file fail while the object lives, for the
// tests of what a failed save leaves behind. The tests run as root, and root
// ignores permissions; it does not ignore the file-size limit. With the limit
// at zero a file can still be created, but its first byte fails with EFBIG
// ("File too large"). Writes to pipes and terminals (the test runner's output)
// are not affected.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace test_support {

class FailingWrites {
 public:
  FailingWrites() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit none = old_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
    // Going over the limit also raises SIGXFSZ, which would kill the test.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  ~FailingWrites() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
};

}  // namespace test_support
