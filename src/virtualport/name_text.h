// Pair names cut short where a message box shows them.
#pragma once

#include <QString>

namespace virtualport {

// Longest name, in characters as a reader counts them (grapheme clusters), that a box shows whole.
constexpr int kBoxNameLimit = 80;

// The name as a box's text shows it: whole up to kBoxNameLimit characters; longer, its head and
// its tail (which holds the end's letter and the time of creation) around an ellipsis, so that
// the box stays the size of an ordinary one. No character is split.
QString name_for_box(const QString &name);

} // namespace virtualport
