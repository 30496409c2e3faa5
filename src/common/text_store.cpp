// TextStore: chunked UTF-8 text, its edits and its greedy wrap into rows.
#include "common/text_store.h"

#include <QElapsedTimer>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace text_store {

// Turns inserted text into UTF-8 with LF line breaks, keeps it in chunks and computes how it wraps
// into rows. An edit finds its chunk by offset, changes the plain bytes, then repairs the parallel
// vectors chunks_, starts_ and state_; state_ holds one entry more than the other two, the state
// at the text's end. Readers take bytes through data, which unpacks cold chunks into a small
// shared cache. row_count, row_start and row_of first call lay_out, which rescans from clean_ on,
// while edits to an already laid out text update the wrap at once. Character lengths come from
// lead bytes alone, so stored text must be normalized and positions given to edits must be code
// point boundaries.
QByteArray normalized_utf8(QStringView text)
{
    // Most pieces hold no CR, separator or stray surrogate: Qt's own encoder is the fast way then.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\r' || u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || QChar::isSurrogate(u)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text.toUtf8();
    QByteArray out;
    out.reserve(int(text.size()));
    const QChar *p = text.data();
    const QChar *const end = p + text.size();
    while (p < end) {
        const char16_t u = p->unicode();
        if (u < 0x80) {
            if (u == '\r') {
                out += '\n';
                // The LF of a pair is skipped here and the CR by the shared step below, so
                // "a\r\nb" gives three bytes.
                if (p + 1 < end && p[1].unicode() == '\n')
                    ++p;
            } else {
                out += char(u);
            }
            ++p;
            continue;
        }
        char32_t cp = u;
        // A pair takes two steps of p, one here and one below. D83D DE00 joins to U+1F600 and is
        // written as F0 9F 98 80.
        if (QChar::isHighSurrogate(u) && p + 1 < end && QChar::isLowSurrogate(p[1].unicode())) {
            cp = QChar::surrogateToUcs4(u, p[1].unicode());
            ++p;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD;
        } else if (u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) {
            out += '\n';
            ++p;
            continue;
        }
        ++p;
        // The limits are the largest values that two and three bytes can carry. U+00E9 takes the
        // first branch: 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
        if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

namespace {

// Judges by the lead byte alone, so the caller must stand on a character's first byte; a
// continuation byte would also give 2.
int sequence_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    return 2;
}

// Continuation bytes have the form 10xxxxxx. A cut whose following byte is one would split a
// character, so the chunking code moves such cuts back.
bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

} // namespace

// A four-byte sequence is a surrogate pair in UTF-16 and counts as two units; shorter ones count
// as one. One ASCII letter, one two-byte and one four-byte character are 7 bytes and 4 units.
int utf16_length(const char *data, qint64 size)
{
    int units = 0;
    for (qint64 i = 0; i < size;) {
        const int len = sequence_length(static_cast<unsigned char>(data[i]));
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

// A count that ends inside a surrogate pair takes in the whole character: 1 unit of a four-byte
// character gives 4 bytes, with units ending at -1.
qint64 utf8_length_of_units(const char *data, qint64 size, int units)
{
    qint64 i = 0;
    while (i < size && units > 0) {
        const int len = sequence_length(static_cast<unsigned char>(data[i]));
        units -= len == 4 ? 2 : 1;
        i += len;
    }
    return std::min(i, size);
}

} // namespace text_store

using text_store::is_continuation;
using text_store::sequence_length;

TextStore::TextStore()
{
    clear();
}

// Leaves one empty chunk, not none, because the other methods use chunks_.back() and starts_[0]
// without a check. The metrics and cached advances stay.
void TextStore::clear()
{
    chunks_.assign(1, Chunk());
    chunks_[0].plain.reserve(kChunk);
    starts_.assign(1, 0);
    // Start and end state of the one empty chunk are both row 0, so the empty text counts as laid
    // out and has one row.
    state_.assign(2, RowState());
    clean_ = 1;
    packed_until_ = 0;
    size_ = 0;
    forget_unpacked();
}

// Takes the last chunk that starts at or before pos. With starts 0 and 16384, position 16384
// belongs to chunk 1; the text's end falls in the last chunk, and the clamp brings negative
// positions to chunk 0.
int TextStore::chunk_of(qint64 pos) const
{
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    const int c = int(it - starts_.begin()) - 1;
    return std::max(0, std::min(c, int(chunks_.size()) - 1));
}

// Each start builds on the one before, so the entry at from - 1 and the chunk sizes must be right
// already. Entry 0 is not written.
void TextStore::recount_starts(int from)
{
    for (size_t i = size_t(std::max(1, from)); i < chunks_.size(); ++i)
        starts_[i] = starts_[i - 1] + chunks_[i - 1].size;
}

QByteArray TextStore::data(int c) const
{
    const Chunk &chunk = chunks_[size_t(c)];
    // An empty packed array is the mark of a plain chunk.
    if (chunk.packed.isEmpty())
        return chunk.plain;
    for (const Unpacked &u : unpacked_)
        if (u.chunk == c)
            return u.bytes;
    Unpacked &slot = unpacked_[size_t(unpacked_next_)];
    // The slots are refilled in turn, whichever was read last. A caller's array keeps its bytes
    // after its slot is reused, since QByteArray shares its data by reference count.
    unpacked_next_ = (unpacked_next_ + 1) % int(unpacked_.size());
    slot.chunk = c;
    slot.bytes = qUncompress(chunk.packed);
    return slot.bytes;
}

// The reference points into chunks_, so it must not be used after chunks are added or erased. The
// caller has to set the chunk's size after changing the bytes.
QByteArray &TextStore::plain(int c)
{
    Chunk &chunk = chunks_[size_t(c)];
    if (!chunk.packed.isEmpty()) {
        chunk.plain = qUncompress(chunk.packed);
        chunk.packed = QByteArray();
    }
    // Changed bytes may compress differently, so the chunk becomes a candidate again, and
    // packed_until_ moves back for pack_cold to reach it.
    chunk.tried = false;
    forget_unpacked();
    packed_until_ = std::min(packed_until_, c);
    return chunk.plain;
}

void TextStore::forget_unpacked()
{
    for (Unpacked &u : unpacked_) {
        u.chunk = -1;
        u.bytes = QByteArray();
    }
}

// Goes on from packed_until_, so repeated calls do not start over. With 10 chunks, indexes 0 to 5
// are cold; with four or fewer there is nothing to do. The clock is read between chunks, so the
// last one may overrun the budget.
bool TextStore::pack_cold(int budget_us)
{
    QElapsedTimer clock;
    clock.start();
    const int cold = chunk_count() - kHotChunks;
    for (; packed_until_ < cold; ++packed_until_) {
        if (clock.nsecsElapsed() > qint64(budget_us) * 1000)
            return false;
        Chunk &chunk = chunks_[size_t(packed_until_)];
        // A chunk under half size is passed over without being marked as tried; it stays plain
        // until an edit moves packed_until_ back to it.
        if (!chunk.packed.isEmpty() || chunk.tried || chunk.size < kChunk / 2)
            continue;
        chunk.tried = true;
        // Level 1 is zlib's fastest. For a chunk of 16384 bytes the result is kept up to 12288
        // bytes.
        const QByteArray packed = qCompress(chunk.plain, 1);
        // Kept only where it saves a quarter at least (HEX and text do; noise would not).
        if (packed.size() * 4 > chunk.plain.size() * 3)
            continue;
        // A copy of exactly its size: a buffer shrunk in place would leave holes that no chunk fits.
        chunk.packed = QByteArray(packed.constData(), packed.size());
        // The size field stays as it is, so offsets can be computed without unpacking.
        chunk.plain = QByteArray();
    }
    return true;
}

int TextStore::packed_count() const
{
    return int(std::count_if(chunks_.begin(), chunks_.end(), [](const Chunk &c) { return !c.packed.isEmpty(); }));
}

qint64 TextStore::packed_bytes() const
{
    qint64 total = 0;
    for (const Chunk &c : chunks_)
        total += c.packed.size();
    return total;
}

void TextStore::append(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return;
    const int n = int(chunks_.size());
    // When the wrap is current to the end, the new bytes are scanned from the old end state alone;
    // otherwise the layout is left to the next row question.
    const bool laid = clean_ == n;
    if (!laid)
        clean_ = std::min(clean_, n - 1);
    int from = 0;
    while (from < int(utf8.size())) {
        const int c = int(chunks_.size()) - 1;
        // This is negative when inserts have grown the last chunk past kChunk; the text then goes
        // on in a new chunk.
        const int room = kChunk - chunks_.back().size;
        int take = std::min(room, int(utf8.size()) - from);
        // A chunk ends on a code point boundary.
        if (take > 0 && from + take < int(utf8.size()))
            while (take > 0 && is_continuation(static_cast<unsigned char>(utf8.at(from + take))))
                --take;
        // Reached when the chunk is full or the next character does not fit. With room for 2 bytes
        // and a three-byte character next, take falls from 2 to 0.
        if (take <= 0) {
            Chunk fresh;
            fresh.plain.reserve(kChunk);
            // The new start must be computed while back() is still the old last chunk.
            starts_.push_back(starts_.back() + chunks_.back().size);
            chunks_.push_back(std::move(fresh));
            // An empty chunk ends in the state it starts in, so the old end state serves as both.
            state_.push_back(state_.back());
            continue;
        }
        QByteArray &last = plain(c);
        const int old_size = int(last.size());
        last.append(utf8.constData() + from, take);
        chunks_.back().size = int(last.size());
        from += take;
        size_ += take;
        if (laid) {
            int stopped = 0;
            // The entry is input and output: the end state before these bytes goes in, the one
            // after them replaces it.
            state_[size_t(c) + 1] = scan(c, old_size, chunks_.back().size, state_[size_t(c) + 1],
                                         [](qint64, qint64) { return false; }, &stopped);
        }
    }
    if (laid)
        clean_ = int(chunks_.size());
    pack_cold(kPackBudgetUs);
}

void TextStore::insert(qint64 pos, const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return;
    // Text at the end goes through append, which can extend the wrap without rescanning the chunk.
    if (pos >= size_) {
        append(utf8);
        return;
    }
    pos = std::max<qint64>(0, pos);
    // Read before the split, which changes the chunk count that clean_ is compared with.
    const bool laid = clean_ == int(chunks_.size());
    const int c = chunk_of(pos);
    QByteArray &bytes = plain(c);
    bytes.insert(int(pos - starts_[size_t(c)]), utf8);
    chunks_[size_t(c)].size = int(bytes.size());
    size_ += utf8.size();
    // The last chunk whose content changed. 20000 bytes put into a chunk of 16384 make 36384,
    // split into 16384, 16384 and 3616 when no character straddles a cut, so last is c + 2. The
    // reference bytes is not used from here on, as the split may move the chunks.
    const int last = c + [this, c] {
        const int before = chunk_count();
        split_if_large(c);
        return chunk_count() - before;
    }();
    recount_starts(c + 1);
    if (laid)
        relay_after_edit(c, last);
    else
        clean_ = std::min(clean_, c);
}

void TextStore::split_if_large(int c)
{
    const QByteArray whole = data(c);
    const int total = int(whole.size());
    // The limit is 24576 bytes, half a chunk above the target, so a full chunk takes many small
    // inserts before it splits.
    if (total <= kChunk + kChunk / 2)
        return;
    std::vector<Chunk> pieces;
    int from = 0;
    while (from < total) {
        int take = std::min(kChunk, total - from);
        // Stops at 1, not 0 as in append, so that each round moves forward.
        if (from + take < total)
            while (take > 1 && is_continuation(static_cast<unsigned char>(whole.at(from + take))))
                --take;
        Chunk piece;
        piece.plain = whole.mid(from, take);
        piece.size = take;
        pieces.push_back(std::move(piece));
        from += take;
    }
    // Cache slots are keyed by chunk index, and the indexes after c are about to shift.
    forget_unpacked();
    chunks_[size_t(c)] = pieces.front();
    chunks_.insert(chunks_.begin() + c + 1, pieces.begin() + 1, pieces.end());
    // The zeros are placeholders for recount_starts. The blank states below lie above the caller's
    // clean_ or are filled by its relay; the old end state of c moves behind them, where the relay
    // compares with it.
    starts_.insert(starts_.begin() + c + 1, pieces.size() - 1, 0);
    state_.insert(state_.begin() + c + 1, pieces.size() - 1, RowState());
    recount_starts(c + 1);
}

void TextStore::remove(qint64 pos, qint64 count)
{
    pos = std::max<qint64>(0, pos);
    count = std::min(count, size_ - pos);
    if (count <= 0)
        return;
    const bool laid = clean_ == int(chunks_.size());
    const int c0 = chunk_of(pos);
    // Looked up by the last removed byte, so a removal that ends exactly at a chunk's end leaves
    // the next chunk alone.
    const int c1 = chunk_of(pos + count - 1);
    const qint64 cut0 = pos - starts_[size_t(c0)];
    if (c0 == c1) {
        QByteArray &bytes = plain(c0);
        bytes.remove(int(cut0), int(count));
        chunks_[size_t(c0)].size = int(bytes.size());
    } else {
        QByteArray &head = plain(c0);
        head.truncate(int(cut0));
        chunks_[size_t(c0)].size = int(head.size());
        QByteArray &tail = plain(c1);
        // starts_ still holds the offsets from before the removal, which pos and count refer to.
        tail.remove(0, int(pos + count - starts_[size_t(c1)]));
        chunks_[size_t(c1)].size = int(tail.size());
        // The states at the erased chunks' starts go; the one at c0's start stays right.
        chunks_.erase(chunks_.begin() + c0 + 1, chunks_.begin() + c1);
        starts_.erase(starts_.begin() + c0 + 1, starts_.begin() + c1);
        state_.erase(state_.begin() + c0 + 1, state_.begin() + c1);
    }
    forget_unpacked();
    size_ -= count;
    // Empty chunks go (one stays); the state kept is the one at their start.
    int first = c0;
    // After the erase above, only c0 and the chunk right behind it can have changed or become
    // empty.
    int last = std::min(c0 + 1, chunk_count() - 1);
    // Runs backwards so that erasing one chunk does not shift the index still to be visited.
    for (int k = std::min(c0 + 1, chunk_count() - 1); k >= c0; --k) {
        if (chunk_count() > 1 && chunks_[size_t(k)].size == 0) {
            chunks_.erase(chunks_.begin() + k);
            starts_.erase(starts_.begin() + k);
            state_.erase(state_.begin() + k + 1);
            --last;
        }
    }
    // If the text's last chunk was erased, the rescan begins at the chunk before it.
    first = std::min(first, chunk_count() - 1);
    last = std::max(first, std::min(last, chunk_count() - 1));
    packed_until_ = std::min(packed_until_, first);
    // When chunk 0 was erased, its successor's old offset moved into this entry, and
    // recount_starts does not touch entry 0.
    starts_[0] = 0;
    recount_starts(1);
    if (laid)
        relay_after_edit(first, last);
    else
        clean_ = std::min(clean_, first);
}

QByteArray TextStore::bytes(qint64 pos, qint64 count) const
{
    pos = std::max<qint64>(0, pos);
    count = std::min(count, size_ - pos);
    QByteArray out;
    if (count <= 0)
        return out;
    out.reserve(int(count));
    for (int c = chunk_of(pos); c < chunk_count() && count > 0; ++c) {
        const QByteArray chunk = data(c);
        // pos advances with each copy, so the offset is 0 in the chunks after the first.
        const qint64 offset = pos - starts_[size_t(c)];
        const qint64 take = std::min<qint64>(count, qint64(chunk.size()) - offset);
        if (take > 0) {
            out.append(chunk.constData() + offset, int(take));
            count -= take;
            pos += take;
        }
    }
    return out;
}

unsigned char TextStore::byte_at(qint64 pos) const
{
    // The 0 returned outside the text looks the same as a stored NUL; callers that must tell them
    // apart check the position.
    if (pos < 0 || pos >= size_)
        return 0;
    const int c = chunk_of(pos);
    return static_cast<unsigned char>(data(c).at(int(pos - starts_[size_t(c)])));
}

bool TextStore::write_to(QIODevice *device) const
{
    for (int c = 0; c < chunk_count(); ++c) {
        const QByteArray chunk = data(c);
        // A short write counts as a failure. Chunks written before it stay written.
        if (!chunk.isEmpty() && device->write(chunk) != chunk.size())
            return false;
    }
    return true;
}

qint64 TextStore::next_char(qint64 pos) const
{
    if (pos >= size_)
        return size_;
    if (pos < 0)
        return 0;
    // Counts from a lead byte, so pos must be a code point boundary.
    return std::min(size_, pos + sequence_length(byte_at(pos)));
}

qint64 TextStore::previous_char(qint64 pos) const
{
    pos = std::min(pos, size_);
    if (pos <= 0)
        return 0;
    --pos;
    while (pos > 0 && is_continuation(byte_at(pos)))
        --pos;
    return pos;
}

qint64 TextStore::line_start(qint64 pos) const
{
    pos = std::max<qint64>(0, std::min(pos, size_));
    for (int c = chunk_of(pos); c >= 0; --c) {
        const QByteArray chunk = data(c);
        // In pos's own chunk only the bytes before pos are searched, in earlier ones the whole
        // chunk. In "ab\ncd", position 4 gives 3, and position 2, the LF itself, gives 0.
        const qint64 limit = std::min<qint64>(qint64(chunk.size()), pos - starts_[size_t(c)]);
        if (limit > 0) {
            const void *hit = memrchr(chunk.constData(), '\n', size_t(limit));
            if (hit)
                return starts_[size_t(c)] + (static_cast<const char *>(hit) - chunk.constData()) + 1;
        }
    }
    return 0;
}

qint64 TextStore::line_end(qint64 pos) const
{
    pos = std::max<qint64>(0, std::min(pos, size_));
    for (int c = chunk_of(pos); c < chunk_count(); ++c) {
        const QByteArray chunk = data(c);
        // The LF at pos itself counts: in "ab\ncd", position 2 gives 2. Position 4 finds none and
        // gives the text's size.
        const qint64 offset = std::max<qint64>(0, pos - starts_[size_t(c)]);
        if (offset < qint64(chunk.size())) {
            const void *hit = std::memchr(chunk.constData() + offset, '\n', size_t(chunk.size() - offset));
            if (hit)
                return starts_[size_t(c)] + (static_cast<const char *>(hit) - chunk.constData());
        }
    }
    return size_;
}

void TextStore::set_metrics(const TextMetrics &metrics)
{
    metrics_ = metrics;
    // The cached advances came from the old callback and would give wrong widths under the new
    // metrics.
    other_cache_.clear();
    clean_ = 0;
}

void TextStore::set_width(qint64 width)
{
    if (width == metrics_.width)
        return;
    // Advances do not depend on the row width, so their cache is kept.
    metrics_.width = width;
    clean_ = 0;
}

qint32 TextStore::advance(char32_t cp)
{
    const auto it = other_cache_.find(cp);
    if (it != other_cache_.end())
        return it->second;
    // A negative advance becomes 0, so a row's x does not shrink. Without a callback the width of
    // a blank stands in.
    const qint32 w = metrics_.other ? std::max<qint32>(0, metrics_.other(cp)) : metrics_.ascii[' '];
    other_cache_.emplace(cp, w);
    return w;
}

// The one place where the wrap rules are applied; s must be the state exactly at from. Row starts
// are reported as offsets in the whole text and can lie before chunk c, when the break was in an
// earlier chunk.
template <typename F>
TextStore::RowState TextStore::scan(int c, int from, int to, RowState s, F &&on_row, int *stopped_at)
{
    const QByteArray chunk = data(c);
    const auto *d = reinterpret_cast<const unsigned char *>(chunk.constData());
    const qint64 base = starts_[size_t(c)];
    const qint64 width = metrics_.width;
    const qint32 tab = std::max<qint32>(1, metrics_.tab);
    const int max_chars = std::max(1, metrics_.max_row_chars);
    // Where the current row may break: after its last blank or tab (-1: nowhere yet).
    qint64 brk = s.brk_back >= 0 ? base + from - s.brk_back : -1;
    // The break goes back to a distance from the stop, so a saved state still holds when edits
    // earlier in the text shift the offsets.
    const auto stop = [&](int at) {
        *stopped_at = at;
        s.brk_back = brk >= 0 ? base + at - brk : -1;
        return s;
    };
    // The remembered break belonged to the row that ended, so it is dropped. x and chars describe
    // what has already moved down to the new row.
    const auto new_row = [&](qint64 start, qint64 x, int chars) {
        ++s.row;
        s.x = x;
        s.chars = chars;
        brk = -1;
        return on_row(start, s.row);
    };
    int i = from;
    while (i < to) {
        const unsigned char b = d[i];
        // The LF adds no width or character, and the next row starts behind it, so "a\n" has two
        // rows.
        if (b == '\n') {
            ++i;
            if (new_row(base + i, 0, 0))
                return stop(i);
            continue;
        }
        qint64 w;
        int len = 1;
        if (b < 0x80) {
            // A tab reaches to the next multiple of tab: at x 6000 with stops every 5120 it is
            // 4240 wide and ends at 10240.
            w = b == '\t' ? tab - s.x % tab : metrics_.ascii[b];
        } else {
            len = sequence_length(b);
            // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four
            // bytes.
            char32_t cp = b & (0xFF >> (len + 1));
            for (int k = 1; k < len && i + k < to; ++k)
                cp = (cp << 6) | (d[i + k] & 0x3F);
            w = advance(cp);
        }
        // A blank may hang past the edge; anything else that does not fit starts a row, at the
        // row's last break if it has one (the characters after it move down), else right here.
        const bool blank = b == ' ';
        // The chars > 0 test lets a character wider than the row stand alone instead of starting
        // rows forever. Blanks are exempt from the width but not from the character count.
        const auto too_long = [&] { return (s.chars > 0 && s.x + w > width && !blank) || s.chars >= max_chars; };
        if (too_long()) {
            if (brk >= 0) {
                const qint64 start = brk;
                // With one unit per character and width 10, "aaaa bbbbbbb" overflows at the sixth
                // b: the new row starts at byte 5 with x 10 - 5 = 5, and that b then fits.
                if (new_row(start, s.x - s.brk_x, s.chars - s.brk_chars))
                    return stop(i);
                // The characters before the tab now sit at another x, so its distance to the next
                // stop has changed.
                if (b == '\t')
                    w = tab - s.x % tab;
            }
            // Asked again because the part moved down may still leave no room. The break is used
            // up by then, so the row starts at this character.
            if (too_long()) {
                if (new_row(base + i, 0, 0))
                    return stop(i);
                if (b == '\t')
                    w = tab;
            }
        }
        s.x += w;
        ++s.chars;
        i += len;
        if (blank || b == '\t') {
            // The break lies behind the blank, which stays on the old row. x and chars are saved
            // to be subtracted if the row breaks here.
            brk = base + i;
            s.brk_x = s.x;
            s.brk_chars = s.chars;
        }
    }
    // The last character may reach past to, since row_of can set its limit inside one.
    return stop(std::min(i, to));
}

void TextStore::lay_out()
{
    const int n = chunk_count();
    // Each chunk's end state is the next one's start state, so the chunks must go in order.
    // Nothing runs when clean_ is already n.
    for (int i = clean_; i < n; ++i) {
        int stopped = 0;
        state_[size_t(i) + 1] = scan(i, 0, chunks_[size_t(i)].size, state_[size_t(i)],
                                     [](qint64, qint64) { return false; }, &stopped);
    }
    clean_ = n;
}

// The state at first's start depends only on the text before it, so it still holds and the rescan
// can begin there.
void TextStore::relay_after_edit(int first, int last)
{
    const int n = chunk_count();
    for (int i = first; i < n; ++i) {
        int stopped = 0;
        const RowState s = scan(i, 0, chunks_[size_t(i)].size, state_[size_t(i)], [](qint64, qint64) { return false; },
                                &stopped);
        RowState &old = state_[size_t(i) + 1];
        // From an unchanged chunk on, the same state at its start means the same wrap after it.
        if (i >= last && s.same_wrap_ahead(old)) {
            // An added LF may leave the later wrap as it was but one row further down; the saved
            // states then need only their row numbers raised by 1.
            const qint64 shift = s.row - old.row;
            if (shift != 0)
                for (size_t j = size_t(i) + 1; j < state_.size(); ++j)
                    state_[j].row += shift;
            clean_ = n;
            return;
        }
        old = s;
    }
    clean_ = n;
}

qint64 TextStore::row_count()
{
    lay_out();
    // Rows count from 0, so the row at the text's end is one less than their number.
    return state_.back().row + 1;
}

qint64 TextStore::row_start(qint64 row)
{
    lay_out();
    if (row <= 0)
        return 0;
    if (row > state_.back().row)
        return size_;
    // The first chunk at whose end the row has begun.
    int lo = 0;
    int hi = chunk_count() - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // Row numbers do not fall from chunk to chunk, which allows the binary search. It ends at
        // the chunk that starts in an earlier row and ends in this one or a later one.
        if (state_[size_t(mid) + 1].row >= row)
            hi = mid;
        else
            lo = mid + 1;
    }
    qint64 found = size_;
    int stopped = 0;
    scan(lo, 0, chunks_[size_t(lo)].size, state_[size_t(lo)],
         [&](qint64 pos, qint64 r) {
             if (r < row)
                 return false;
             found = pos;
             return true;
         },
         &stopped);
    return found;
}

qint64 TextStore::row_of(qint64 pos)
{
    lay_out();
    pos = std::max<qint64>(0, std::min(pos, size_));
    int c = chunk_of(pos);
    // The row at the chunk's start is the base; each row start reported at or before pos raises
    // it. In "aaaa bbbbbbb" with width 10, position 7 counts as row 0 until the sixth b fails to
    // fit and moves the start of row 1 to byte 5.
    qint64 row = state_[size_t(c)].row;
    // A row may start at a break before pos once a character up to a row's length after pos does not
    // fit, so the scan goes on that far (or until a row starts after pos).
    const qint64 until = std::min(size_, pos + 4 * qint64(std::max(1, metrics_.max_row_chars)) + 4);
    RowState s = state_[size_t(c)];
    bool done = false;
    for (; c < chunk_count() && !done && starts_[size_t(c)] < until + 1; ++c) {
        const int to = int(std::min<qint64>(chunks_[size_t(c)].size, until - starts_[size_t(c)] + 4));
        int stopped = 0;
        s = scan(c, 0, std::max(0, to), s,
                 [&](qint64 start, qint64 r) {
                     if (start > pos) {
                         done = true;
                         return true;
                     }
                     row = r;
                     return false;
                 },
                 &stopped);
        // The limit lay inside this chunk, so what follows cannot change the answer.
        if (to < chunks_[size_t(c)].size)
            break;
    }
    return row;
}

// start must be the start of a row, because the scan begins with a blank state. That also makes
// lay_out unnecessary here. For "ab\ncd" from 0, next is 3 and end is 2; for the last row both are
// the text's size.
void TextStore::row_bounds(qint64 start, qint64 *end, qint64 *next)
{
    start = std::max<qint64>(0, std::min(start, size_));
    qint64 found = size_;
    bool done = false;
    RowState s;
    for (int c = chunk_of(start); c < chunk_count() && !done; ++c) {
        // Only the first chunk is entered at an offset; later ones go on from byte 0 with the
        // state carried over.
        const int from = int(std::max<qint64>(0, start - starts_[size_t(c)]));
        int stopped = 0;
        s = scan(c, from, chunks_[size_t(c)].size, s,
                 [&](qint64 pos, qint64) {
                     found = pos;
                     done = true;
                     return true;
                 },
                 &stopped);
    }
    *next = found;
    *end = found > start && found <= size_ && done && byte_at(found - 1) == '\n' ? found - 1 : found;
}
