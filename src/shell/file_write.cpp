#include "shell/file_write.h"

#include "platform/files.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

Result<> write_file_whole(const std::filesystem::path& target, std::string_view data) {
  std::filesystem::path tmp;
  std::string name = target.filename().string();
  // A fresh owner-only file each time: a fixed name could be a planted link
  // (the data would go where it points) or a leftover with wider permissions.
  if (std::string err = platform::write_synced_temp(target, data, tmp); !err.empty()) {
    return Error{fmt::format("{}: {}", name, err)};
  }
  if (std::string err = platform::replace_file(tmp, target); !err.empty()) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return Error{fmt::format("{}: {}", name, err)};
  }
  return {};
}

std::size_t remove_killed_writes(const std::filesystem::path& dir) {
  std::size_t removed = platform::remove_temp_files(dir);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // symlink_status: a link to a folder elsewhere is not ours to sweep.
    if (std::filesystem::is_directory(it->symlink_status(ec))) removed += platform::remove_temp_files(it->path());
  }
  return removed;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{fmt::format("{}: {}", path.filename().string(), std::strerror(errno))};
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return Error{fmt::format("{}: read failed", path.filename().string())};
  return s.str();
}
