// Keeps a text edit fast with very long lines: they wrap anywhere instead of at word boundaries.
#pragma once

class QTextEdit;

namespace long_line_wrap {

// A paragraph longer than this wraps anywhere. Qt's word-boundary wrap looks for a break point to
// the end of the paragraph on every visual line it makes, so one long run without blanks costs
// the square of its length (a 512 KB line took 52 s); below this length that costs nothing.
constexpr int kLongParagraph = 4096;

// From now on, while any paragraph of edit is longer than kLongParagraph, edit wraps its lines
// anywhere (between any two characters); once the whole text is that short again, at word
// boundaries as before. Only the changed paragraphs are looked at.
void install(QTextEdit *edit);

} // namespace long_line_wrap
