// Writing a copy of a document to a place a client named, through
// descriptors only.
//
// The target's folder is opened without following a symbolic link anywhere
// on its path, the file in it with O_NOFOLLOW, and every decision after that
// is taken on the open descriptors (fstat), never on the path again: a
// folder or the name swapped for a link after the rules were checked makes
// the copy fail instead of writing wherever the link points.
#ifndef YM_COPY_FILE_H
#define YM_COPY_FILE_H

#include <string>

// Opens the folder dir (an absolute path) as an O_PATH descriptor without
// following a link on the way: openat2 with RESOLVE_NO_SYMLINKS when the
// kernel has it and useOpenat2 is true, else one component at a time from
// "/" with O_NOFOLLOW. -1 with errno otherwise: ELOOP when a component is a
// link, ENOTDIR when it is no folder, EINVAL for a relative path or a "."
// or ".." component. The caller closes the descriptor.
int ymOpenFolderNoLinks(const std::string& dir, bool useOpenat2 = true);

// Copies the regular file source (not followed when it is a link) to the
// file name in the folder dir, both opened as above. A new file gets the
// source's permission bits (as the umask allows); an existing one is
// emptied and rewritten in place. Refused, with nothing written: a name
// that is a link or no regular file, an existing file with other names
// (hard links, one of which may be a document whose text the copy would
// replace), an existing executable file, and the source itself. Returns ""
// on success, else the reason in words for the client. A copy that fails
// while writing leaves no file it created behind.
std::string ymCopyFile(const std::string& source, const std::string& dir, const std::string& name,
                       bool useOpenat2 = true);

#endif
