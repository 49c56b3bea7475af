// What differs between Windows and the other systems, in one small layer:
// protected storage for remembered passwords, the firewall rule, the path of
// the running program. Everything else in the service is portable.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamsu::platform {

bool is_windows();

// Protects a secret for the current user and returns the blob a caller keeps
// in its file. Windows: the secret itself protected by the data-protection
// API (the given description, no extra entropy, no prompt). Linux: the
// secret goes to the session's Secret Service (libsecret) and the blob only
// names it. Nothing where no such store is reachable: callers then keep
// nothing, never the secret in clear text.
std::optional<std::string> protect_for_user(const std::string& plain, const std::string& description);
// The reverse; nothing when unavailable or when anything fails.
std::optional<std::string> unprotect_for_user(const std::string& blob);
// Drops what a blob stands for in the store (the Secret Service's item; a
// Windows blob holds all there is). Call it when the blob's file is removed
// or replaced. Failures ignored.
void forget_protected(const std::string& blob);
// Whether protect_for_user can keep anything on this computer now.
bool has_protected_store();

struct CommandResult {
  bool ran = false;  // false: could not start, or the time limit passed
  int exit_code = -1;
  std::string output;
};
// Runs a program with an argument list (no shell), without a console window,
// capturing its output, within a time limit.
CommandResult run_command(const std::vector<std::string>& argv, int timeout_seconds);

// Makes sure an inbound firewall rule admits TCP on the port. Returns the note
// to show the user: "" when the rule is in place or nothing is needed.
std::string ensure_firewall_rule(int port);

// Font families that carry Chinese glyphs, best first: the Windows UI font
// there, the installed CJK families elsewhere.
std::vector<std::string> cjk_font_families();

// This process's id.
long current_process_id();
// Waits until the process `pid` has ended (true) or the time passes (false).
// A process that is not there counts as ended.
bool wait_for_process_exit(long pid, int timeout_ms);

// The calendar fields of `t` in this computer's time zone.
std::tm local_time(std::time_t t);

// Sets an environment variable for the rest of the process (UTF-8 on every
// system: Windows takes the wide form, so that non-ASCII paths survive).
void set_env(const char* name, const std::string& value);

// The request to stop a program that serves until asked: Ctrl+C or SIGTERM
// elsewhere; Ctrl+C, Ctrl+Break, closing the console or the end of the
// session on Windows. Call hold_stop_requests() before any thread starts, so
// that none of them is interrupted, then wait_for_stop_request() where the
// program waits.
void hold_stop_requests();
void wait_for_stop_request();
// Starts `program` with `args` in `work_dir`, on its own: it outlives this
// process and is handed nothing of it but the standard input, output and
// error (no socket, database file or pipe of ours stays open in it). False
// when it could not be started.
bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& work_dir);

// Memory blocks of a megabyte and more (a workbook being answered, a backup)
// come from the system and go back to it when freed. glibc otherwise raises
// its threshold after the first such block and keeps the later ones in the
// thread's own heap, so each worker that once sent a large answer holds
// that much for good. Called once at start, before the threads.
void return_large_blocks_to_system();

// Programs this process starts (a restarted client, the browser host, a
// firewall command) must not inherit a socket of ours: a listening socket
// left open in a child holds the port after this process has ended. The
// handle is the socket's native one (a descriptor, or a Windows SOCKET).
void keep_socket_from_children(std::uintptr_t handle);

#ifdef _WIN32
// Makes the top-level window `owner` (another process's) the owner of
// `window`, so that it stays above it and minimises with it. False, with the
// system's code in `error`, when refused. Elsewhere the Qt layer does this
// with a transient-for hint (platform/gui/).
bool set_native_window_owner(std::uintptr_t window, std::uintptr_t owner, std::string* error);
#endif

// The running program's own file, or empty when unknown.
std::filesystem::path executable_path();

// The per-user folders our files go under, by each system's desktop
// conventions: Windows keeps data in %LOCALAPPDATA% (then %APPDATA%, then the
// profile) and roaming settings in %APPDATA%; elsewhere data goes to
// $XDG_DATA_HOME (~/.local/share) and settings to $XDG_CONFIG_HOME
// (~/.config). The program's folder "塔穗系统" goes below either.
enum class AppFolder { local_data, roaming_settings };
std::filesystem::path app_data_base(AppFolder folder);
// The same rule over a given environment, for each system.
using EnvLookup = std::function<std::optional<std::filesystem::path>(const char* name)>;
std::filesystem::path app_data_base(AppFolder folder, const EnvLookup& env, bool windows);

// The Windows 7 edition, which has no medical-insurance check and takes the
// Windows 7 update packages: TAMSU_WIN7 (trimmed, any case) is "1", "true",
// "yes" or "win7"; or a marker file "win7.mode" stands beside the program or
// in its resource folder; or Windows reports version 6.1 or older.
bool is_win7_client();
struct Win7Signals {
  std::optional<std::string> env;                      // TAMSU_WIN7, when set
  bool marker = false;                                 // a win7.mode file was found
  std::optional<std::pair<int, int>> windows_version;  // major, minor; Windows only
};
bool is_win7_client(const Win7Signals& s);

// Where per-user settings roam: app_data_base(AppFolder::roaming_settings).
std::filesystem::path roaming_app_data_dir();

}  // namespace tamsu::platform
