// Received bytes decoded as UTF-8, each invalid sequence one U+FFFD.
#pragma once

#include <QByteArray>
#include <QString>

namespace common {

// Bytes decoded as UTF-8 with each invalid sequence replaced by one U+FFFD: a maximal
// prefix of a well-formed sequence (a character cut at the end of a chunk, say) counts as one
// sequence, and every other byte that starts none counts as one on its own.
QString decode_utf8_replacing(const QByteArray &bytes);

} // namespace common
