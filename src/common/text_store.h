// TextStore: append-mostly text kept as UTF-8 in small chunks, with its greedy wrap into rows.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace text_store {

// The UTF-8 form of text as a text edit's insert takes it: every CR LF pair, lone CR, LF, U+2028,
// U+2029, U+FDD0 and U+FDD1 is one line break, stored as LF (so a CR that ends one piece and an
// LF that starts the next are two breaks); a lone surrogate becomes U+FFFD.
QByteArray normalized_utf8(QStringView text);

// The text of UTF-8 bytes, NULs included (QString::fromUtf8 of a byte array stops at the first).
inline QString decoded(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8.constData(), int(utf8.size()));
}

// UTF-16 code units of the UTF-8 bytes [data, data + size) (whole code points).
int utf16_length(const char *data, qint64 size);
// Bytes of the first units UTF-16 code units of the UTF-8 bytes [data, data + size).
qint64 utf8_length_of_units(const char *data, qint64 size, int units);

} // namespace text_store

// How wide each character is, in 1/64 pixel, and how wide a row may be.
struct TextMetrics {
    // Advance of each ASCII character; tab and LF are handled apart.
    std::array<qint32, 128> ascii {};
    // Advance of any other code point (asked once per code point, then cached).
    std::function<qint32(char32_t)> other;
    qint32 tab = 64 * 80;
    // Row width; a row always holds at least one character.
    qint64 width = 64 * 640;
    // A row breaks after this many characters whatever their width, so that a run of zero-width
    // characters (NUL, combining marks) never makes one endless row.
    int max_row_chars = 1024;
};

// Text as UTF-8 in chunks of about kChunk bytes, each chunk starting on a code point; chunks behind
// the last few are kept packed with zlib. Appending costs the bytes appended; an edit costs its
// chunk. The wrap into rows is greedy, one pass: a character that does not fit the row's width
// starts the next row at the row's last break (after a blank or tab; a blank itself may hang past
// the edge), or right before it when the row has no break; every LF ends its row. The row state at
// the start of every chunk is kept, so any row is found by scanning one chunk at most.
class TextStore
{
public:
    static constexpr int kChunk = 16 * 1024;

    TextStore();

    qint64 size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }

    // text must be normalized UTF-8 (normalized_utf8).
    void append(const QByteArray &utf8);
    void insert(qint64 pos, const QByteArray &utf8);
    void remove(qint64 pos, qint64 count);
    void clear();

    QByteArray bytes(qint64 pos, qint64 count) const;
    QString text(qint64 pos, qint64 count) const { return text_store::decoded(bytes(pos, count)); }
    QString to_string() const { return text(0, size_); }
    unsigned char byte_at(qint64 pos) const;
    // Writes every byte; false with the device's error if a write fails.
    bool write_to(QIODevice *device) const;

    // Code point boundaries around pos (clamped to the text).
    qint64 next_char(qint64 pos) const;
    qint64 previous_char(qint64 pos) const;
    qint64 line_start(qint64 pos) const;
    qint64 line_end(qint64 pos) const;

    // The wrap. Changing the metrics lays out again, lazily, at the next question.
    void set_metrics(const TextMetrics &metrics);
    const TextMetrics &metrics() const { return metrics_; }
    void set_width(qint64 width);
    qint64 row_count();
    // First byte of row (row_count() and beyond: size()).
    qint64 row_start(qint64 row);
    // The row that holds pos; a position where a wrapped row ends belongs to the next row.
    qint64 row_of(qint64 pos);
    // End of the row that starts at start (before its LF, if it has one) and the start of the next.
    void row_bounds(qint64 start, qint64 *end, qint64 *next);

    int chunk_count() const { return int(chunks_.size()); }
    // Packs chunks that have gone cold for at most budget_us; true when none is left to pack.
    // Appending packs for kPackBudgetUs at most, so a flood leaves some for later calls.
    bool pack_cold(int budget_us);
    static constexpr int kPackBudgetUs = 2000;
    // Chunks held packed, and the bytes they take so.
    int packed_count() const;
    qint64 packed_bytes() const;

private:
    struct RowState {
        qint64 row = 0;
        qint64 x = 0;
        int chars = 0;
        // The row's last break (after a blank or tab): bytes back from here, -1 for none; the x and
        // characters of the row up to it.
        qint64 brk_back = -1;
        qint64 brk_x = 0;
        int brk_chars = 0;
        // The same state but for the row number: the text ahead wraps the same way.
        bool same_wrap_ahead(const RowState &o) const
        {
            return x == o.x && chars == o.chars && brk_back == o.brk_back
                   && (brk_back < 0 || (brk_x == o.brk_x && brk_chars == o.brk_chars));
        }
    };

    int chunk_of(qint64 pos) const;
    void lay_out();
    void relay_after_edit(int first, int last);
    qint32 advance(char32_t cp);
    // Scans chunk c from byte from (state s there) to byte to; on every new row calls
    // on_row(start of the new row) and stops if it returns true. Returns the state at the stop.
    template <typename F> RowState scan(int c, int from, int to, RowState s, F &&on_row, int *stopped_at);
    void split_if_large(int c);
    void recount_starts(int from);
    // The bytes of chunk c, unpacked if need be (the last few unpacked chunks are kept).
    QByteArray data(int c) const;
    // Chunk c's bytes to change in place, unpacked for good.
    QByteArray &plain(int c);
    void forget_unpacked();

    // A chunk holds its bytes plain, or packed with zlib once it is older than the last
    // kHotChunks (text and its HEX form pack to a third or less); an edit unpacks it again.
    struct Chunk {
        QByteArray plain;
        QByteArray packed;
        int size = 0;
        bool tried = false; // packing was tried and did not pay
    };
    struct Unpacked {
        int chunk = -1;
        QByteArray bytes;
    };
    static constexpr int kHotChunks = 4;

    std::vector<Chunk> chunks_;
    mutable std::array<Unpacked, 4> unpacked_;
    mutable int unpacked_next_ = 0;
    int packed_until_ = 0; // chunks below it were packed or tried
    std::vector<qint64> starts_;  // starts_[i]: offset of chunk i
    std::vector<RowState> state_; // state_[i]: row state at the start of chunk i; state_[n]: at the end
    int clean_ = 0;               // state_[0..clean_] are up to date
    qint64 size_ = 0;
    TextMetrics metrics_;
    std::unordered_map<char32_t, qint32> other_cache_;
};
