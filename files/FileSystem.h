#pragma once

#include "FileOps.h"
#include "IoError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The configuration file on the file system: one Save and one Read algorithm (FileSystem.cpp)
// over each platform's primitives (FilePrimitives.h). The name is followed to the file once,
// with the system's own protections and, on POSIX, one rule for links: only the user's own and
// root's are followed, anywhere on the way; later steps work through what was opened and the
// handle of that file's folder (on Windows, which has no calls relative to a folder, through
// the folder's path, checked against the opened file's id), and a link stays a link.

// Far above the largest configuration file (MaxConfigFileSize).
inline constexpr std::uint64_t MaxInPlaceFileSize = std::uint64_t(16) << 20;

// Reads what the name stands for, opened for reading only: anything that is not a plain file
// is refused, and so is a file that the user may not write, or only append to ("File access
// denied"), as the driver's own tools refuse it and as a Save would. Reads at most limit bytes,
// waiting a little (two seconds) for a Save that writes the file itself, or for whoever else holds
// a lock in the way, then failing with "I/O error n".
std::optional<IoError> ReadWholeFile(const char *name, std::size_t limit, std::string &bytes,
                                     FileOps &ops);

// Makes the file hold exactly bytes. A failure shown with one of the table's texts ("Disk
// full", "File access denied", ...) means that the file still holds its old bytes (or that
// there is still no file). Two failures are numbered instead, "I/O error n" with the system's
// own number: the folder's flush after the new file took the old one's place (the file
// holds the new bytes, though a crash soon after could still bring the old ones back; a
// folder that may not be read is flushed with the whole file system that holds it), and
// old bytes that could not be written back into a file rewritten in place.
//
// The new content is written into a new file beside the old one, private to its owner until
// complete, flushed, given the old file's owner, group, extended attributes and ACL, inode
// flags, project and mode (all exactly the old file's), and then put in the old one's place
// by one rename. Where a new file could not be the same file (other names share it, a file
// mounted on its own, an owner that has no number here, a folder that gives up no name or
// takes no new file, a file that this user may not replace there, a rename that a security
// module or another project's folder refuses, flags or attributes a new file cannot have, a
// name too long for the new file's), the file itself is rewritten: the
// room checked and reserved first, the old bytes kept and written back if a later step
// fails, other writers and readers waiting on a lock meanwhile. Only then can a crash in the
// middle leave the file mixed. Where nothing has the name yet, the new file gets it only
// once its bytes are in it.
//
// A Save that finds the file replaced by another Save under it, or gone, or made by another
// first Save, starts once more, as often as the layer's patience (two seconds) allows: Saves
// that meet each other take their turns. What Saves left beside the file (TempNames.h) is
// removed, a few each time, when no running Save owns it.
//
// The file itself is rewritten only when it is at most MaxInPlaceFileSize bytes long, since its
// old bytes are kept in memory meanwhile: a larger one is refused as it is, "I/O error n".
// Nothing is thrown: memory that runs out is a failure too.
std::optional<IoError> ReplaceWholeFile(const char *name, std::string_view bytes, FileOps &ops);
