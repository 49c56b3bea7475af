// Files that survive a crash: every write goes to a temporary file created
// exclusively beside its target, is flushed to disk, and only then takes the
// target's name (and the folder is flushed too). A reader therefore sees the
// old file or the whole new one, never a part.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tamsu::files {

// The whole file; throws std::runtime_error when it cannot be read.
std::string read_all(const std::filesystem::path& path);

// Replaces (or creates) `path` with `data`, durably. Throws std::runtime_error
// and leaves `path` as it was when anything fails.
void write_durably(const std::filesystem::path& path, std::string_view data);

// Writes `data` durably under a name that no file in `dir` has: `stem` +
// `suffix`, else `stem` + "_2" + `suffix`, "_3", … An existing file is never
// replaced, also when another writer picks the same name at the same moment.
// Returns the name chosen. Throws std::runtime_error.
std::string write_new(const std::filesystem::path& dir, const std::string& stem, const std::string& suffix,
                      std::string_view data);

// Flushes a folder's entries (new, renamed and removed names) to disk.
void sync_dir(const std::filesystem::path& dir);

// Whether `name` is a temporary file of the two writers above.
bool is_partial(const std::string& name);
// Removes temporary files that a crashed writer left in `dir`; errors ignored.
void remove_partials(const std::filesystem::path& dir);

}  // namespace tamsu::files
