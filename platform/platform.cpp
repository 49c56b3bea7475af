/*
 * Gives each system call the program needs one portable face, with a Windows and a POSIX body
 * chosen at build time and a shared tail that picks folders and recognises the Windows 7 edition.
 * A secret passes through protect_for_user, whose blob the caller keeps and hands back later:
 * encrypted data on Windows, a prefixed reference into the Secret Service elsewhere. Children
 * either run captured under a time limit (run_command) or are cut loose (start_detached). Stopping
 * takes two calls in order, hold_stop_requests and then wait_for_stop_request, which share a flag
 * on Windows and a blocked signal set elsewhere.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/secret_service.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef _WIN32
// <windows.h> defines the base types every other Windows header builds on.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#endif

namespace tamsu::platform {

bool is_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

#ifdef _WIN32

namespace {
// Converts in two passes: the first call only measures, the second fills the string. The length is
// given explicitly, so n counts no terminator. Empty input returns early because the API treats a
// length of zero as an error.
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}
// Quotes one argument by the rules CommandLineToArgvW reverses.
std::wstring quote_arg(const std::wstring& a) {
  // Backslashes alone need no quoting, since they are literal unless a quote follows. An empty
  // argument does need it: without the pair of quotes it would vanish from the command line.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring out = L"\"";
  // Length of the current run of backslashes, held back until the next character decides its form.
  // Before a quote the run is doubled and one more escapes the quote, so one backslash and a quote
  // become three and the quote. Before any other character it is copied unchanged.
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      out.push_back(c);
      slashes = 0;
    } else {
      out.append(slashes, L'\\');
      out.push_back(c);
      slashes = 0;
    }
  }
  // A run at the very end is doubled, because the closing quote follows it: `C:\a b\` becomes
  // `"C:\a b\\"`. Undoubled, the last backslash would escape that quote and swallow the next
  // argument.
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}
}  // namespace

std::optional<std::string> protect_for_user(const std::string& plain, const std::string& description) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  std::wstring desc = widen(description);
  if (!CryptProtectData(&in, desc.c_str(), nullptr, nullptr, nullptr, 0, &out)) return std::nullopt;
  std::string blob(reinterpret_cast<char*>(out.pbData), out.cbData);
  // The API allocated this buffer and leaves it to the caller to free, so the bytes are copied
  // into the string first.
  LocalFree(out.pbData);
  return blob;
}

bool has_protected_store() { return true; }

void forget_protected(const std::string&) {}

std::optional<std::string> unprotect_for_user(const std::string& blob) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return std::nullopt;
  std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
  // The API's plaintext buffer is overwritten before it goes back to the heap, by a call the
  // compiler may not drop as a dead store.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return plain;
}

// Alternates between emptying the pipe and waiting briefly for the process: a child blocked on a
// full pipe would never end. Each early return leaves `ran` false; after a timeout the output
// gathered so far is still in the result.
CommandResult run_command(const std::vector<std::string>& argv, int timeout_seconds) {
  CommandResult r;
  std::wstring cmdline;
  for (const auto& a : argv) {
    if (!cmdline.empty()) cmdline.push_back(L' ');
    cmdline += quote_arg(widen(a));
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return r;
  // `sa` made both ends inheritable, but the child should receive only the writing one.
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = wr;
  si.hStdError = wr;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &si, &pi);
  // Our copy of the writing end has to go once the child has its own. While it stayed open, the
  // final ReadFile loop would never see the pipe break and would wait forever.
  CloseHandle(wr);
  if (!ok) {
    CloseHandle(rd);
    return r;
  }
  auto deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
  char buf[4096];
  for (;;) {
    DWORD avail = 0;
    // ReadFile on an empty pipe blocks, which would put the deadline out of reach; so it is called
    // only when the peek reports waiting bytes.
    while (PeekNamedPipe(rd, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
      DWORD got = 0;
      if (!ReadFile(rd, buf, sizeof buf, &got, nullptr) || got == 0) break;
      r.output.append(buf, got);
    }
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    if (GetTickCount64() > deadline) {
      TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      CloseHandle(rd);
      return r;
    }
  }
  // The child may have written between the last peek and its exit. With the process gone, blocking
  // reads collect that remainder until the pipe reports its end.
  DWORD got = 0;
  while (ReadFile(rd, buf, sizeof buf, &got, nullptr) && got > 0) r.output.append(buf, got);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(rd);
  r.ran = true;
  r.exit_code = static_cast<int>(code);
  return r;
}

std::string ensure_firewall_rule(int port) {
  const std::string p = std::to_string(port);
  // The port is part of the name, so port 8080 looks for TamsuStandalone_8080 and a changed port
  // gets a rule of its own. Both netsh calls may take 8 seconds, so the caller can be held for
  // about sixteen.
  const std::string rule = "TamsuStandalone_" + p;
  CommandResult show = run_command({"netsh", "advfirewall", "firewall", "show", "rule", "name=" + rule}, 8);
  if (!show.ran) return "若手机连不上，请在防火墙放行 TCP " + p;
  // Looks for the rule's own name in the output and not for any wording of netsh, which differs
  // with the system's language.
  if (show.exit_code == 0 && show.output.find(rule) != std::string::npos) return "";
  CommandResult add = run_command({"netsh", "advfirewall", "firewall", "add", "rule", "name=" + rule,
                                   "dir=in", "action=allow", "protocol=TCP", "localport=" + p, "profile=any"},
                                  8);
  if (!add.ran) return "若手机连不上，请在防火墙放行 TCP " + p;
  if (add.exit_code == 0) return "";
  return "若手机连不上，请在 Windows 防火墙放行 TCP " + p + "（或用管理员运行一次本程序）";
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool wait_for_process_exit(long pid, int timeout_ms) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return true;  // gone already (or never ours to wait for)
  // A negative time is turned into 0, a single look without waiting. Cast directly, -1 would
  // become INFINITE.
  const DWORD r = WaitForSingleObject(h, static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms));
  CloseHandle(h);
  return r == WAIT_OBJECT_0;
}

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& work_dir) {
  // The program appears twice: here as the child's argv[0], and below as the application name,
  // which makes Windows start exactly that file without searching for it or splitting its path at
  // spaces.
  std::wstring cmdline = quote_arg(program.wstring());
  for (const auto& a : args) cmdline += L" " + quote_arg(widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = work_dir.wstring();
  // No inherited handles: the new instance must not keep our listening
  // socket or database files open.
  if (!CreateProcessW(program.wstring().c_str(), cmdline.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_PROCESS_GROUP, nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return false;
  // Closing these handles does not end the new process; it only gives up our hold on it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

std::filesystem::path executable_path() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0) return {};
  return std::filesystem::path(std::wstring(buf, n));
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  // Microsoft's localtime_s takes the result first and the time second, the reverse of localtime_r
  // below.
  localtime_s(&tm, &t);
  return tm;
}

void set_env(const char* name, const std::string& value) {
  // An empty value removes the variable here, while setenv in the other branch keeps it as an
  // empty one. app_data_base treats both cases alike.
  _wputenv_s(widen(name).c_str(), widen(value).c_str());
}

namespace {
std::mutex stop_mutex;
std::condition_variable stop_signalled;
// Remembers the request, so one that arrives before wait_for_stop_request is called is not lost,
// and a spurious wake-up is told from a real one. Guarded by stop_mutex, since Windows runs the
// console handler on a thread of its own.
bool stop_requested = false;

BOOL WINAPI on_console_event(DWORD) {
  {
    // The inner scope gives the mutex back before the endless sleep below. If it were still held
    // there, the waiting thread could never take it again and return.
    std::lock_guard lock(stop_mutex);
    stop_requested = true;
  }
  stop_signalled.notify_all();
  // The process ends once this returns for a close or log-off event: give
  // the waiting thread the time the system allows to finish its work.
  Sleep(INFINITE);
  return TRUE;
}
}  // namespace

void hold_stop_requests() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void wait_for_stop_request() {
  std::unique_lock lock(stop_mutex);
  stop_signalled.wait(lock, [] { return stop_requested; });
}

#else  // not Windows

namespace {
// What a blob of the Secret Service says: only where the secret is kept.
constexpr std::string_view kSecretRef = "tamsu-secret-service:1:";

// Accepts a blob only if at least one character follows the prefix: "tamsu-secret-service:1:ab12"
// gives "ab12", the bare prefix gives nothing. Blobs of another form therefore never reach the
// Secret Service as a reference.
std::optional<std::string> secret_ref_of(const std::string& blob) {
  if (blob.size() <= kSecretRef.size() || blob.compare(0, kSecretRef.size(), kSecretRef) != 0)
    return std::nullopt;
  return blob.substr(kSecretRef.size());
}
}  // namespace

std::optional<std::string> protect_for_user(const std::string& plain, const std::string& description) {
  auto ref = secret_service::store(plain, description);
  if (!ref) return std::nullopt;
  return std::string(kSecretRef) + *ref;
}

std::optional<std::string> unprotect_for_user(const std::string& blob) {
  const auto ref = secret_ref_of(blob);
  return ref ? secret_service::lookup(*ref) : std::nullopt;
}

void forget_protected(const std::string& blob) {
  if (const auto ref = secret_ref_of(blob)) secret_service::forget(*ref);
}

bool has_protected_store() { return secret_service::reachable(); }

CommandResult run_command(const std::vector<std::string>& argv, int timeout_seconds) {
  CommandResult r;
  if (argv.empty()) return r;
  int fds[2];
  // The flag keeps both ends out of programs that other threads may start meanwhile. The copies
  // dup2 makes on 1 and 2 do not carry it, so they stay open across execvp.
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which must not run
    // or be flushed a second time.
    _exit(127);
  }
  // Only the child's side may hold the writing end, or read would never return 0 when the output
  // is finished.
  close(fds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buf[4096];
  bool timed_out = false;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int pr = poll(&p, 1, static_cast<int>(left.count()));
    if (pr < 0) break;
    // poll has used up the remaining time; the next round finds nothing left and records the
    // timeout.
    if (pr == 0) continue;
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got <= 0) break;
    r.output.append(buf, static_cast<size_t>(got));
  }
  close(fds[0]);
  // The kill comes before waitpid: until the child is collected its number cannot pass to another
  // process, so the signal cannot hit a stranger.
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (timed_out) return r;
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
    // 127 is what the child above returns when execvp fails, so a program that ends with 127 by
    // itself also counts as not run. A child ended by a signal leaves `ran` false and exit_code at
    // -1.
    r.ran = r.exit_code != 127;
  }
  return r;
}

// Only Windows has the firewall the desktop program opens for its LAN users.
std::string ensure_firewall_rule(int) { return ""; }

long current_process_id() { return static_cast<long>(getpid()); }

namespace {

// A process that has ended but whose parent has not collected it yet: it
// holds nothing any more (no socket, no file), only its entry.
bool is_zombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // "pid (name) S ...": the name may hold spaces and parentheses.
  const auto close = stat.rfind(')');
  // The state letter stands two places after the last parenthesis: in "42 (a) b) Z 1" that
  // parenthesis is at index 8 and the Z at 10.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Closes every descriptor from `first` on except `keep`.
void close_descriptors_from(int first, int keep) {
  auto close_span = [](int from, int to) {  // [from, to]
    if (from > to) return;
    if (close_range(static_cast<unsigned>(from), static_cast<unsigned>(to), 0) == 0) return;
    // Reached when close_range fails, as on a kernel without it. The descriptor limit, or 65536
    // when none is known, bounds the loop, which would otherwise run up to INT_MAX.
    const long max = sysconf(_SC_OPEN_MAX);
    for (long fd = from; fd <= std::min<long>(to, max > 0 ? max : 65536); ++fd) close(static_cast<int>(fd));
  };
  // Two spans leave a gap at `keep`: with first 3 and keep 7 they are 3 to 6 and 8 upwards. When
  // keep equals first, the lower span is empty and returns at once.
  close_span(first, keep - 1);
  close_span(keep + 1, INT_MAX);
}

}  // namespace

bool wait_for_process_exit(long pid, int timeout_ms) {
  // Zero and negative numbers mean process groups or any child to waitpid and kill, so they must
  // not get that far.
  if (pid <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // A child of ours is reaped here; anyone else's is only watched.
    if (waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == pid) return true;
    // Signal 0 only probes. Only ESRCH means gone; a refusal for lack of permission proves that
    // the process exists.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    if (is_zombie(static_cast<pid_t>(pid))) return true;
    // Tested after the checks, so even a time of 0 gets one full look.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(20000);
  }
}

// Forks twice and waits for the verdict on the exec. True means that the program's image was
// started in the requested folder, not that it went on to work.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& work_dir) {
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  const std::string path = program.string();
  const std::string dir = work_dir.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The grandchild reports a failed exec through this pipe; a successful
  // exec closes it without a word.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (middle == 0) {
    // The middle process ends at once, so that init adopts the program and
    // no one of ours has to collect it.
    setsid();
    // This second fork also leaves the program without the rank of session leader, so opening a
    // terminal cannot make that its controlling one.
    const pid_t child = fork();
    if (child != 0) _exit(child < 0 ? 1 : 0);
    int err = 0;
    // The signal mask survives exec. After hold_stop_requests the program would otherwise start
    // with SIGINT and SIGTERM blocked; an ignored SIGPIPE would be passed on in the same way.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    close_descriptors_from(3, report[1]);
    if (!dir.empty() && chdir(dir.c_str()) != 0) err = errno;
    if (err == 0) {
      execv(path.c_str(), argv.data());
      err = errno;
    }
    [[maybe_unused]] ssize_t n = write(report[1], &err, sizeof err);
    _exit(127);
  }
  // Our own writing end must be closed before the read below, which otherwise would never see the
  // end of the pipe after a successful exec.
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // An empty pipe alone does not prove success: if the second fork fails, nobody writes an error
  // either. The middle process's exit status tells the two apart.
  const bool middle_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return middle_ok && got == 0;
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::tm local_time(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

namespace {
// One set for both blocking and waiting: sigwait is defined only for signals that are blocked, so
// the two must not drift apart.
sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

// Blocked in every thread, the signals wait for sigwait in the one that asks.
void hold_stop_requests() {
  const sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_stop_request() {
  const sigset_t set = stop_signal_set();
  int sig = 0;
  sigwait(&set, &sig);
}

#endif

#ifdef _WIN32
bool set_native_window_owner(std::uintptr_t window, std::uintptr_t owner, std::string* error) {
  // The call returns the previous owner, which is 0 both for a window that had none and on
  // failure. Only the error code tells these apart, so any stale one is cleared first.
  SetLastError(0);
  SetWindowLongPtrW(reinterpret_cast<HWND>(window), GWLP_HWNDPARENT, static_cast<LONG_PTR>(owner));
  if (const DWORD code = GetLastError()) {
    if (error) *error = "SetWindowLongPtr " + std::to_string(code);
    return false;
  }
  return true;
}
#endif

void keep_socket_from_children(std::uintptr_t handle) {
#ifdef _WIN32
  // run_command starts its children with handle inheritance switched on, so the socket itself has
  // to be marked.
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
#else
  const int fd = static_cast<int>(handle);
  // The current flags are read first so that adding FD_CLOEXEC keeps the others; if reading fails,
  // the descriptor is left as it was.
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
#endif
}

void return_large_blocks_to_system() {
#ifdef __GLIBC__
  // A fixed threshold also turns off glibc's raising of it.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

std::filesystem::path app_data_base(AppFolder folder, const EnvLookup& env, bool windows) {
  // An empty variable counts as unset, so the search moves on to the next candidate.
  auto set = [&](const char* name) -> std::optional<std::filesystem::path> {
    auto v = env(name);
    if (v && !v->empty()) return *v;
    return std::nullopt;
  };
  if (windows) {
    const std::vector<const char*> chain =
        folder == AppFolder::local_data ? std::vector<const char*>{"LOCALAPPDATA", "APPDATA", "USERPROFILE"}
                                        : std::vector<const char*>{"APPDATA", "USERPROFILE"};
    for (const char* name : chain)
      if (auto p = set(name)) return *p;
  } else {
    const bool data = folder == AppFolder::local_data;
    // A relative XDG path is ignored: with XDG_DATA_HOME=data and HOME=/home/u the answer is
    // /home/u/.local/share.
    if (auto p = set(data ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME"); p && p->is_absolute()) return *p;
    if (auto home = set("HOME")) return data ? *home / ".local" / "share" : *home / ".config";
  }
  // Last resort when no variable helps. With the error code passed in, failure gives an empty path
  // and no exception.
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

std::filesystem::path app_data_base(AppFolder folder) {
#ifdef _WIN32
  // The wide variables: a narrow getenv would mangle non-ASCII user names.
  EnvLookup env = [](const char* name) -> std::optional<std::filesystem::path> {
    // Widens byte by byte, which is right only for ASCII names, such as those app_data_base asks
    // for.
    std::wstring wname(name, name + std::strlen(name));
    const wchar_t* v = _wgetenv(wname.c_str());
    if (!v) return std::nullopt;
    return std::filesystem::path(v);
  };
#else
  EnvLookup env = [](const char* name) -> std::optional<std::filesystem::path> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::filesystem::path>(v) : std::nullopt;
  };
#endif
  return app_data_base(folder, env, is_windows());
}

namespace {

// Turns " Win7\r\n" into "win7". Only A to Z are lowered, whatever the locale, and an all-blank
// value becomes empty.
std::string lower_trimmed(std::string v) {
  const auto first = v.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  v = v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
  for (char& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v;
}

std::optional<std::pair<int, int>> running_windows_version() {
#ifdef _WIN32
  // GetVersionEx answers what the manifest allows; RtlGetVersion tells the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  // Through void(*)(), the one cast between function types compilers accept
  // without a warning.
  auto fn =
      reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!fn) return std::nullopt;
  RTL_OSVERSIONINFOW info{};
  // RtlGetVersion reads this size to learn which structure it was given, so it must be set before
  // the call.
  info.dwOSVersionInfoSize = sizeof info;
  if (fn(&info) != 0) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(info.dwMajorVersion), static_cast<int>(info.dwMinorVersion));
#else
  return std::nullopt;
#endif
}

}  // namespace

// Each signal can only say yes: TAMSU_WIN7=0 does not overrule a marker file or an old version
// number.
bool is_win7_client(const Win7Signals& s) {
  if (s.env) {
    const std::string v = lower_trimmed(*s.env);
    if (v == "1" || v == "true" || v == "yes" || v == "win7") return true;
  }
  if (s.marker) return true;
  if (s.windows_version) {
    const auto [major, minor] = *s.windows_version;
    // The minor number matters only under major 6: 5.1 and 6.1 qualify, 6.2 and 10.0 do not.
    if (major < 6 || (major == 6 && minor <= 1)) return true;
  }
  return false;
}

bool is_win7_client() {
  Win7Signals s;
  if (const char* v = std::getenv("TAMSU_WIN7")) s.env = v;
  const auto exe = executable_path();
  if (!exe.empty()) {
    std::error_code ec;
    const auto dir = exe.parent_path();
    // With the error code passed in, a folder that cannot be read counts as having no marker and
    // raises no exception.
    s.marker = std::filesystem::exists(dir / "win7.mode", ec) ||
               std::filesystem::exists(dir / "resources" / "win7.mode", ec);
  }
  s.windows_version = running_windows_version();
  return is_win7_client(s);
}

std::filesystem::path roaming_app_data_dir() { return app_data_base(AppFolder::roaming_settings); }

std::vector<std::string> cjk_font_families() {
  if (is_windows()) return {"Microsoft YaHei UI", "Microsoft YaHei", "SimSun"};
  return {"Noto Sans CJK SC", "Noto Sans CJK", "Noto Sans SC", "WenQuanYi Micro Hei", "Droid Sans Fallback"};
}

}  // namespace tamsu::platform
