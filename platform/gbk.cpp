#include "platform/gbk.h"

#include <cerrno>
#include <limits>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace tamsu::platform {

std::optional<std::string> gbk_to_utf8(std::string_view gbk) {
  if (gbk.empty()) return std::string();
#ifdef _WIN32
  if (gbk.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int in = static_cast<int>(gbk.size());
  const int wn = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), in, nullptr, 0);
  if (wn <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(wn), L'\0');
  MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), in, w.data(), wn);
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wn, out.data(), n, nullptr, nullptr);
  return out;
#else
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(gbk);
  // Two GBK bytes become three UTF-8 ones, one ASCII byte stays one.
  std::string out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  bool ok = true;
  while (src_left > 0) {
    if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) continue;
    if (errno != E2BIG) {
      ok = false;  // EILSEQ: no GBK; EINVAL: cut off at the end
      break;
    }
    const std::size_t used = out.size() - dst_left;
    out.resize(out.size() * 2);
    dst = out.data() + used;
    dst_left = out.size() - used;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
#endif
}

}  // namespace tamsu::platform
