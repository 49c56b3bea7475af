// The start-up entry that opens the program when the user logs on, so that
// the computer serving the office brings its service up with it. Windows: a
// shortcut `塔穗系统.lnk` in the user's Startup folder, else a batch file
// `塔穗系统.bat` there (GBK, CR LF); elsewhere an XDG autostart entry
// `塔穗系统.desktop`. Every path is written as data (shell-link fields,
// quoted and escaped file lines), never pasted into a command line.
// Failures come back as (false, message), never as exceptions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tamsu::platform {

struct AutostartResult {
  bool ok = false;
  std::string message;
};

struct AutostartPlace {
  std::filesystem::path folder;   // the Startup folder, or the XDG autostart folder
  std::filesystem::path program;  // the program to start
  bool windows = false;
};
// This user's place and this program.
AutostartPlace autostart_place();
// The folder by each system's rule: %APPDATA%\Microsoft\Windows\Start
// Menu\Programs\Startup (AppData\Roaming under the profile without
// APPDATA); $XDG_CONFIG_HOME/autostart (~/.config/autostart).
std::filesystem::path autostart_folder(const EnvLookup& env, bool windows);

// The entry's files that may exist: the shortcut and the batch file, or the
// desktop entry.
std::vector<std::filesystem::path> autostart_files(const AutostartPlace& place);
// Enabled when any of them exists.
bool autostart_enabled(const AutostartPlace& place);
AutostartResult enable_autostart(const AutostartPlace& place);
AutostartResult disable_autostart(const AutostartPlace& place);
AutostartResult set_autostart(const AutostartPlace& place, bool on);

// The batch file: "@echo off", "cd /d "<folder>"", "start "" "<program>""
// in GBK with CR LF (a "%" doubled, as batch files need). None when the path
// cannot be written so that it still names the program: a character GBK
// lacks, a quote or a line break.
std::optional<std::string> startup_batch_bytes(const std::string& program_utf8);
// The desktop entry (UTF-8), its Exec quoted and escaped by the Desktop
// Entry rules; none for a path with a line break or other control character.
std::optional<std::string> desktop_entry_text(const std::string& program_utf8);
// UTF-8 to GBK (code page 936); none when a character has no GBK form.
std::optional<std::string> utf8_to_gbk(const std::string& utf8);

}  // namespace tamsu::platform
