#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace platform {
namespace {

std::string errno_text() { return std::strerror(errno); }

// Twelve characters from the kernel's random source, enough that a name
// cannot be guessed ahead of the write.
std::string random_suffix() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned char bytes[12];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No random source yet (early boot): the clock and a counter still give
    // a name that O_EXCL makes safe, only a guessable one.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed = static_cast<std::uint64_t>(::time(nullptr)) ^ (counter.fetch_add(1) << 32) ^
                         static_cast<std::uint64_t>(::getpid());
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string out(sizeof bytes, '0');
  for (std::size_t i = 0; i < sizeof bytes; ++i) out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  return out;
}

std::string write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_text();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string write_synced_temp(const std::filesystem::path& target, std::string_view data,
                              std::filesystem::path& tmp) {
  int fd = -1;
  // A clash with a name someone else made is retried with fresh random bytes;
  // 64 clashes in a row means something keeps planting them.
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    tmp = target;
    tmp += ".tmp-" + random_suffix();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return errno_text();
  }
  if (fd < 0) return errno_text();
  // The umask only takes bits away; this also holds when the folder's default
  // access list would add some.
  std::string err;
  if (::fchmod(fd, 0600) != 0) err = errno_text();
  if (err.empty()) err = write_all(fd, data);
  if (err.empty() && ::fsync(fd) != 0) err = errno_text();
  if (::close(fd) != 0 && err.empty()) err = errno_text();
  if (!err.empty()) ::unlink(tmp.c_str());
  return err;
}

std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_text();
  // The rename is durable only once the folder itself is on the disk.
  std::filesystem::path dir = to.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::string append_file(const std::filesystem::path& path, std::string_view data) {
  // A link planted at the log's name would carry the lines to a file of the
  // planter's choice, and a file made by someone else keeps their mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno_text();
  std::string err;
  if (::fchmod(fd, 0600) != 0) err = errno_text();
  if (err.empty()) err = write_all(fd, data);
  ::close(fd);
  return err;
}

bool is_temp_name(std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kSuffix = 12;
  if (name.size() < 1 + kMark.size() + kSuffix) return false;
  const std::size_t mark = name.size() - kSuffix - kMark.size();
  if (name.substr(mark, kMark.size()) != kMark) return false;
  for (char c : name.substr(mark + kMark.size())) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

std::size_t remove_temp_files(const std::filesystem::path& dir) {
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return 0;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return 0;
  }
  // Names first, removal after: unlinking while readdir walks may skip some.
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(d)) {
    if (is_temp_name(e->d_name)) found.emplace_back(e->d_name);
  }
  std::size_t removed = 0;
  for (const std::string& name : found) {
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dfd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);  // closes dfd as well
  return removed;
}

}  // namespace platform
