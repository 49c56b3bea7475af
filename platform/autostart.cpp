#include "platform/autostart.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace tamsu::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEnabled = "已设为开机自动启动塔穗系统";
constexpr const char* kWriteFailed = "写入启动项失败，请检查权限";
constexpr const char* kDisabled = "已取消开机自动启动";
constexpr const char* kDeleteFailed = "删除启动项失败";
constexpr const char* kDescription = "塔穗系统（开机启动本机服务）";

// "塔穗系统" in UTF-8, for the file names.
const std::string kName = "\xE5\xA1\x94\xE7\xA9\x97\xE7\xB3\xBB\xE7\xBB\x9F";

std::string utf8_of(const fs::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path path_of(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

bool has_control(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The folder of a Windows path, by its last separator.
std::string windows_folder(const std::string& program) {
  const auto cut = program.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : program.substr(0, cut);
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// Writes beside the target and renames over it, so that a link planted in
// its place is replaced, never followed.
bool write_whole(const fs::path& target, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::path tmp = target;
  tmp += ".tmp-" + std::to_string(current_process_id());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// A Desktop Entry string value: backslash escapes for what the reader
// would otherwise turn into something else.
std::string desktop_string(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// ---- the file forms -----------------------------------------------------------

std::optional<std::string> utf8_to_gbk(const std::string& utf8) {
  if (utf8.empty()) return std::string();
#ifdef _WIN32
  const int wn = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                     static_cast<int>(utf8.size()), nullptr, 0);
  if (wn <= 0) return std::nullopt;
  std::wstring w(static_cast<size_t>(wn), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), w.data(),
                      wn);
  BOOL used_default = FALSE;
  const int n =
      WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, w.data(), wn, nullptr, 0, nullptr, &used_default);
  if (n <= 0 || used_default) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, w.data(), wn, out.data(), n, nullptr, &used_default);
  if (used_default) return std::nullopt;
  return out;
#else
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = utf8;
  std::string out(in.size() * 2 + 8, '\0');
  char* src = in.data();
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || src_left != 0) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
#endif
}

std::optional<std::string> startup_batch_bytes(const std::string& program_utf8) {
  const std::string folder = windows_folder(program_utf8);
  if (program_utf8.empty() || folder.empty() || has_control(program_utf8) ||
      program_utf8.find('"') != std::string::npos)
    return std::nullopt;
  // Inside a batch file "%" starts a variable, quoted or not.
  const auto batch_text = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      out.push_back(c);
      if (c == '%') out.push_back('%');
    }
    return out;
  };
  const std::string text = "@echo off\r\ncd /d \"" + batch_text(folder) + "\"\r\nstart \"\" \"" +
                           batch_text(program_utf8) + "\"\r\n";
  return utf8_to_gbk(text);
}

std::optional<std::string> desktop_entry_text(const std::string& program_utf8) {
  if (program_utf8.empty() || has_control(program_utf8)) return std::nullopt;
  // Exec: one quoted argument, with the characters the Exec rules reserve
  // escaped, "%" doubled (field codes), then escaped again as a string.
  std::string quoted = "\"";
  for (char c : program_utf8) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
    if (c == '%') quoted.push_back('%');
  }
  quoted += "\"";
  const std::string folder = utf8_of(path_of(program_utf8).parent_path());
  std::string text = "[Desktop Entry]\nType=Application\nName=" + kName + "\nComment=" + kDescription +
                     "\nExec=" + desktop_string(quoted) + "\n";
  if (!folder.empty()) text += "Path=" + desktop_string(folder) + "\n";
  text += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

// ---- where ----------------------------------------------------------------------

fs::path autostart_folder(const EnvLookup& env, bool windows) {
  const auto set = [&](const char* name) -> std::optional<fs::path> {
    auto v = env(name);
    if (v && !v->empty()) return *v;
    return std::nullopt;
  };
  if (windows) {
    fs::path roaming;
    if (auto a = set("APPDATA"))
      roaming = *a;
    else if (auto home = set("USERPROFILE"))
      roaming = *home / "AppData" / "Roaming";
    else
      return {};
    return roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Startup";
  }
  if (auto x = set("XDG_CONFIG_HOME"); x && x->is_absolute()) return *x / "autostart";
  if (auto home = set("HOME")) return *home / ".config" / "autostart";
  return {};
}

AutostartPlace autostart_place() {
#ifdef _WIN32
  EnvLookup env = [](const char* name) -> std::optional<fs::path> {
    std::wstring wname(name, name + std::strlen(name));
    const wchar_t* v = _wgetenv(wname.c_str());
    if (!v) return std::nullopt;
    return fs::path(v);
  };
#else
  EnvLookup env = [](const char* name) -> std::optional<fs::path> {
    const char* v = std::getenv(name);
    return v ? std::optional<fs::path>(v) : std::nullopt;
  };
#endif
  return {autostart_folder(env, is_windows()), executable_path(), is_windows()};
}

std::vector<fs::path> autostart_files(const AutostartPlace& place) {
  if (place.folder.empty()) return {};
  if (place.windows) return {place.folder / path_of(kName + ".lnk"), place.folder / path_of(kName + ".bat")};
  return {place.folder / path_of(kName + ".desktop")};
}

bool autostart_enabled(const AutostartPlace& place) {
  for (const auto& f : autostart_files(place))
    if (entry_exists(f)) return true;
  return false;
}

// ---- the Windows shortcut -------------------------------------------------------

namespace {

#ifdef _WIN32
std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The shell's own link object, fields set one by one.
bool shell_link(const fs::path& lnk, const fs::path& program) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool uninit = SUCCEEDED(init);
  bool saved = false;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    const std::wstring target = program.wstring();
    const std::wstring dir = program.parent_path().wstring();
    const std::wstring desc = wide(kDescription);
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(dir.c_str());
    link->SetDescription(desc.c_str());
    link->SetIconLocation(target.c_str(), 0);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      saved = SUCCEEDED(file->Save(lnk.wstring().c_str(), TRUE));
      file->Release();
    }
    link->Release();
  }
  if (uninit) CoUninitialize();
  return saved && entry_exists(lnk);
}

// The same through PowerShell's WScript.Shell. The paths travel in
// environment variables that the fixed script reads: nothing of them is
// ever part of the command text.
bool powershell_link(const fs::path& lnk, const fs::path& program) {
  const struct {
    const wchar_t* name;
    std::wstring value;
  } vars[] = {{L"TAMSU_AUTOSTART_LNK", lnk.wstring()},
              {L"TAMSU_AUTOSTART_TARGET", program.wstring()},
              {L"TAMSU_AUTOSTART_DIR", program.parent_path().wstring()}};
  for (const auto& v : vars) SetEnvironmentVariableW(v.name, v.value.c_str());
  const std::string script =
      "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($env:TAMSU_AUTOSTART_LNK);"
      "$s.TargetPath=$env:TAMSU_AUTOSTART_TARGET;$s.WorkingDirectory=$env:TAMSU_AUTOSTART_DIR;"
      "$s.Description='" +
      kName + "';$s.IconLocation=$env:TAMSU_AUTOSTART_TARGET;$s.Save()";
  const CommandResult r =
      run_command({"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script}, 20);
  for (const auto& v : vars) SetEnvironmentVariableW(v.name, nullptr);
  return r.ran && r.exit_code == 0 && entry_exists(lnk);
}
#endif

}  // namespace

// ---- enabling and disabling -----------------------------------------------------

AutostartResult enable_autostart(const AutostartPlace& place) {
  const auto files = autostart_files(place);
  if (files.empty() || place.program.empty()) return {false, kWriteFailed};
  std::error_code ec;
  fs::create_directories(place.folder, ec);
  if (!place.windows) {
    const auto text = desktop_entry_text(utf8_of(place.program));
    if (text && write_whole(files[0], *text) && entry_exists(files[0])) return {true, kEnabled};
    return {false, kWriteFailed};
  }
#ifdef _WIN32
  if (shell_link(files[0], place.program) || powershell_link(files[0], place.program))
    return {true, kEnabled};
#endif
  const auto bat = startup_batch_bytes(utf8_of(place.program));
  if (bat && write_whole(files[1], *bat) && entry_exists(files[1])) return {true, kEnabled};
  return {false, kWriteFailed};
}

AutostartResult disable_autostart(const AutostartPlace& place) {
  bool all = true;
  for (const auto& f : autostart_files(place)) {
    if (!entry_exists(f)) continue;
    std::error_code ec;
    if (!fs::remove(f, ec) || ec) all = false;
  }
  return all ? AutostartResult{true, kDisabled} : AutostartResult{false, kDeleteFailed};
}

AutostartResult set_autostart(const AutostartPlace& place, bool on) {
  return on ? enable_autostart(place) : disable_autostart(place);
}

}  // namespace tamsu::platform
