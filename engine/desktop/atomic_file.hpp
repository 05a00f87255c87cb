#pragma once
#include <optional>
#include <string>

namespace engine::desktop {

// Writes text to folder/name so that a crash leaves either the old file or the new one:
// a temporary file in the same folder, fsync, rename over the old one, fsync of the folder.
// The new file is readable and writable by its owner only. On failure the old file is
// untouched, no temporary file is left, and *error (when given) says why.
bool writeFileAtomically(const std::string& folder, const std::string& name, const std::string& text,
                         std::string* error = nullptr);

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Flushes a folder's entries (after a rename or unlink) to the disk.
bool syncFolder(const std::string& folder);

// Creates the folder and its parents (new ones user-only). False when it is not a folder after.
bool makeFolders(const std::string& folder, std::string* error = nullptr);

}  // namespace engine::desktop
