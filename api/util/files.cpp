/*
 * Writes go through one helper that fills and flushes a temporary file in the target's own folder,
 * so that the final rename stays within one file system. The replacing writer renames over the
 * target, and the other tries numbered names until one is free. Both then flush the folder, since
 * a rename is durable only once the directory entry is on disk. Errors travel through errno, which
 * cleanup calls may change, so it is saved around them before the exception is built.
 */
#include "api/util/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "api/util/crypto.h"

namespace tamsu::files {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartialMark = ".partial-";

// Reads errno, so call it before anything else can change that.
std::runtime_error io_error(const std::string& what, const fs::path& p) {
  return std::runtime_error(what + "：" + p.string() + "（" + std::strerror(errno) + "）");
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A new temporary file beside `target`, created exclusively, holding `data`
// and flushed to disk. Its name begins with "." so that no listing of the
// folder's real files shows it.
fs::path write_partial(const fs::path& target, std::string_view data) {
  const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = ".";
    name += target.filename().string();
    name += kPartialMark;
    name += hex(crypto::random_bytes(6));
    const fs::path tmp = dir / name;
    // O_EXCL makes a name that is already taken fail with EEXIST, and the loop then draws another.
    // The mode 0600 stays with the file after the rename, so the finished target is readable and
    // writable by its owner only.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw io_error("无法写入文件", target);
    }
    size_t off = 0;
    bool ok = true;
    while (off < data.size()) {
      const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
      off += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    const int saved = errno;
    // close stands first so that the descriptor is released even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
      ::unlink(tmp.c_str());
      errno = saved;
      throw io_error("无法写入文件", target);
    }
    return tmp;
  }
  throw io_error("无法创建临时文件", target);
}

}  // namespace

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw io_error("无法读取文件", path);
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file sets a failure flag on `ss` but not on `in`, so it is returned as an empty
  // string.
  if (in.bad()) throw io_error("无法读取文件", path);
  return ss.str();
}

void sync_dir(const fs::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is passed over silently, as the file already has its final name
  // by then.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void write_durably(const fs::path& path, std::string_view data) {
  const fs::path tmp = write_partial(path, data);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    throw io_error("无法写入文件", path);
  }
  sync_dir(path.parent_path());
}

std::string write_new(const fs::path& dir, const std::string& stem, const std::string& suffix,
                      std::string_view data) {
  const fs::path tmp = write_partial(dir / (stem + suffix), data);
  // The data is written once and only the name changes: "a.txt", then "a_2.txt", up to
  // "a_9999.txt".
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? stem + suffix : stem + "_" + std::to_string(n) + suffix;
    // Both fail when the name is taken, so nothing is ever replaced; a hard
    // link serves where the file system cannot rename without replacing.
    const fs::path target = dir / name;
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      sync_dir(dir);
      return name;
    }
    // A link leaves the temporary name in place as a second entry, hence the unlink. If the link
    // finds the name taken, errno becomes EEXIST and the loop moves on to the next number.
    if (errno != EEXIST && ::link(tmp.c_str(), target.c_str()) == 0) {
      ::unlink(tmp.c_str());
      sync_dir(dir);
      return name;
    }
    if (errno != EEXIST) {
      const int saved = errno;
      ::unlink(tmp.c_str());
      errno = saved;
      throw io_error("无法写入文件", dir / name);
    }
  }
  ::unlink(tmp.c_str());
  errno = EEXIST;
  throw io_error("无法写入文件", dir / (stem + suffix));
}

bool is_partial(const std::string& name) {
  return !name.empty() && name.front() == '.' && name.find(kPartialMark) != std::string::npos;
}

// A crashed writer's file looks the same as one still being written, so run this while no writer
// is at work in the folder.
void remove_partials(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_partial(it->path().filename().string())) {
      // Has its own error code, so that one failed removal does not end the loop, which stops on
      // `ec`.
      std::error_code rm;
      fs::remove(it->path(), rm);
    }
  }
}

}  // namespace tamsu::files
