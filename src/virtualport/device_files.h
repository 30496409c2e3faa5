// Checks of the virtual devices on disk: whether a path leads to something, whether it is a link.
#pragma once

#include <QString>

// Existence as the tool means it: through symbolic links, so a dangling link counts as absent.
bool exists_following_links(const QString &path);

// Whether the path itself is a symbolic link (dangling or not).
bool is_symlink(const QString &path);
