// TextStore: chunked UTF-8 text, its edits and its greedy wrap into rows.
#include "common/text_store.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace text_store {

QByteArray normalized_utf8(QStringView text)
{
    QByteArray out;
    out.reserve(int(text.size()));
    const QChar *p = text.data();
    const QChar *const end = p + text.size();
    while (p < end) {
        const char16_t u = p->unicode();
        if (u < 0x80) {
            if (u == '\r') {
                out += '\n';
                if (p + 1 < end && p[1].unicode() == '\n')
                    ++p;
            } else {
                out += char(u);
            }
            ++p;
            continue;
        }
        char32_t cp = u;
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

bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

} // namespace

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

void TextStore::clear()
{
    chunks_.assign(1, QByteArray());
    chunks_[0].reserve(kChunk);
    starts_.assign(1, 0);
    state_.assign(2, RowState());
    clean_ = 1;
    size_ = 0;
}

int TextStore::chunk_of(qint64 pos) const
{
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    const int c = int(it - starts_.begin()) - 1;
    return std::max(0, std::min(c, int(chunks_.size()) - 1));
}

void TextStore::recount_starts(int from)
{
    for (size_t i = size_t(std::max(1, from)); i < chunks_.size(); ++i)
        starts_[i] = starts_[i - 1] + chunks_[i - 1].size();
}

void TextStore::append(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return;
    const int n = int(chunks_.size());
    const bool laid = clean_ == n;
    if (!laid)
        clean_ = std::min(clean_, n - 1);
    int from = 0;
    while (from < int(utf8.size())) {
        QByteArray &last = chunks_.back();
        const int room = kChunk - last.size();
        int take = std::min(room, int(utf8.size()) - from);
        // A chunk ends on a code point boundary.
        if (take > 0 && from + take < int(utf8.size()))
            while (take > 0 && is_continuation(static_cast<unsigned char>(utf8.at(from + take))))
                --take;
        if (take <= 0) {
            QByteArray fresh;
            fresh.reserve(kChunk);
            starts_.push_back(starts_.back() + last.size());
            chunks_.push_back(std::move(fresh));
            state_.push_back(state_.back());
            continue;
        }
        const int old_size = int(last.size());
        last.append(utf8.constData() + from, take);
        from += take;
        size_ += take;
        if (laid) {
            const int c = int(chunks_.size()) - 1;
            int stopped = 0;
            state_[size_t(c) + 1] =
                scan(c, old_size, int(last.size()), state_[size_t(c) + 1], [](qint64, qint64) { return false; }, &stopped);
        }
    }
    if (laid)
        clean_ = int(chunks_.size());
}

void TextStore::insert(qint64 pos, const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return;
    if (pos >= size_) {
        append(utf8);
        return;
    }
    pos = std::max<qint64>(0, pos);
    const bool laid = clean_ == int(chunks_.size());
    const int c = chunk_of(pos);
    chunks_[size_t(c)].insert(int(pos - starts_[size_t(c)]), utf8);
    size_ += utf8.size();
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
    QByteArray whole = chunks_[size_t(c)];
    const int total = int(whole.size());
    if (total <= kChunk + kChunk / 2)
        return;
    std::vector<QByteArray> pieces;
    int from = 0;
    while (from < total) {
        int take = std::min(kChunk, total - from);
        if (from + take < total)
            while (take > 1 && is_continuation(static_cast<unsigned char>(whole.at(from + take))))
                --take;
        pieces.push_back(whole.mid(from, take));
        from += take;
    }
    chunks_[size_t(c)] = pieces.front();
    chunks_.insert(chunks_.begin() + c + 1, pieces.begin() + 1, pieces.end());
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
    const int c1 = chunk_of(pos + count - 1);
    const qint64 cut0 = pos - starts_[size_t(c0)];
    if (c0 == c1) {
        chunks_[size_t(c0)].remove(int(cut0), int(count));
    } else {
        chunks_[size_t(c0)].truncate(int(cut0));
        chunks_[size_t(c1)].remove(0, int(pos + count - starts_[size_t(c1)]));
        // The states at the erased chunks' starts go; the one at c0's start stays right.
        chunks_.erase(chunks_.begin() + c0 + 1, chunks_.begin() + c1);
        starts_.erase(starts_.begin() + c0 + 1, starts_.begin() + c1);
        state_.erase(state_.begin() + c0 + 1, state_.begin() + c1);
    }
    size_ -= count;
    // Empty chunks go (one stays); the state kept is the one at their start.
    int first = c0;
    int last = std::min(c0 + 1, chunk_count() - 1);
    for (int k = std::min(c0 + 1, chunk_count() - 1); k >= c0; --k) {
        if (chunk_count() > 1 && chunks_[size_t(k)].isEmpty()) {
            chunks_.erase(chunks_.begin() + k);
            starts_.erase(starts_.begin() + k);
            state_.erase(state_.begin() + k + 1);
            --last;
        }
    }
    first = std::min(first, chunk_count() - 1);
    last = std::max(first, std::min(last, chunk_count() - 1));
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
        const QByteArray &chunk = chunks_[size_t(c)];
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
    if (pos < 0 || pos >= size_)
        return 0;
    const int c = chunk_of(pos);
    return static_cast<unsigned char>(chunks_[size_t(c)].at(int(pos - starts_[size_t(c)])));
}

bool TextStore::write_to(QIODevice *device) const
{
    for (const QByteArray &chunk : chunks_)
        if (!chunk.isEmpty() && device->write(chunk) != chunk.size())
            return false;
    return true;
}

qint64 TextStore::next_char(qint64 pos) const
{
    if (pos >= size_)
        return size_;
    if (pos < 0)
        return 0;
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
        const QByteArray &chunk = chunks_[size_t(c)];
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
        const QByteArray &chunk = chunks_[size_t(c)];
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
    other_cache_.clear();
    clean_ = 0;
}

void TextStore::set_width(qint64 width)
{
    if (width == metrics_.width)
        return;
    metrics_.width = width;
    clean_ = 0;
}

qint32 TextStore::advance(char32_t cp)
{
    const auto it = other_cache_.find(cp);
    if (it != other_cache_.end())
        return it->second;
    const qint32 w = metrics_.other ? std::max<qint32>(0, metrics_.other(cp)) : metrics_.ascii[' '];
    other_cache_.emplace(cp, w);
    return w;
}

template <typename F>
TextStore::RowState TextStore::scan(int c, int from, int to, RowState s, F &&on_row, int *stopped_at)
{
    const auto *d = reinterpret_cast<const unsigned char *>(chunks_[size_t(c)].constData());
    const qint64 base = starts_[size_t(c)];
    const qint64 width = metrics_.width;
    const qint32 tab = std::max<qint32>(1, metrics_.tab);
    const int max_chars = std::max(1, metrics_.max_row_chars);
    int i = from;
    while (i < to) {
        const unsigned char b = d[i];
        if (b == '\n') {
            ++s.row;
            s.x = 0;
            s.chars = 0;
            ++i;
            if (on_row(base + i, s.row)) {
                *stopped_at = i;
                return s;
            }
            continue;
        }
        qint64 w;
        int len = 1;
        if (b < 0x80) {
            w = b == '\t' ? tab - s.x % tab : metrics_.ascii[b];
        } else {
            len = sequence_length(b);
            char32_t cp = b & (0xFF >> (len + 1));
            for (int k = 1; k < len && i + k < to; ++k)
                cp = (cp << 6) | (d[i + k] & 0x3F);
            w = advance(cp);
        }
        if (s.chars > 0 && (s.x + w > width || s.chars >= max_chars)) {
            ++s.row;
            s.x = 0;
            s.chars = 0;
            if (b == '\t')
                w = tab;
            if (on_row(base + i, s.row)) {
                *stopped_at = i;
                return s;
            }
        }
        s.x += w;
        ++s.chars;
        i += len;
    }
    *stopped_at = std::min(i, to);
    return s;
}

void TextStore::lay_out()
{
    const int n = chunk_count();
    for (int i = clean_; i < n; ++i) {
        int stopped = 0;
        state_[size_t(i) + 1] = scan(i, 0, int(chunks_[size_t(i)].size()), state_[size_t(i)],
                                     [](qint64, qint64) { return false; }, &stopped);
    }
    clean_ = n;
}

void TextStore::relay_after_edit(int first, int last)
{
    const int n = chunk_count();
    for (int i = first; i < n; ++i) {
        int stopped = 0;
        const RowState s = scan(i, 0, int(chunks_[size_t(i)].size()), state_[size_t(i)], [](qint64, qint64) { return false; },
                                &stopped);
        RowState &old = state_[size_t(i) + 1];
        // From an unchanged chunk on, the same state at its start means the same wrap after it.
        if (i >= last && s.x == old.x && s.chars == old.chars) {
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
        if (state_[size_t(mid) + 1].row >= row)
            hi = mid;
        else
            lo = mid + 1;
    }
    qint64 found = size_;
    int stopped = 0;
    scan(lo, 0, int(chunks_[size_t(lo)].size()), state_[size_t(lo)],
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
    const int c = chunk_of(pos);
    const int offset = int(pos - starts_[size_t(c)]);
    int stopped = 0;
    // Scanning one character past pos tells whether pos itself starts a new row.
    const int to = std::min(int(chunks_[size_t(c)].size()), offset + 4);
    qint64 row = state_[size_t(c)].row;
    scan(c, 0, to, state_[size_t(c)],
         [&](qint64 start, qint64 r) {
             if (start > pos)
                 return true;
             row = r;
             return false;
         },
         &stopped);
    return row;
}

void TextStore::row_bounds(qint64 start, qint64 *end, qint64 *next)
{
    start = std::max<qint64>(0, std::min(start, size_));
    qint64 found = size_;
    bool done = false;
    RowState s;
    for (int c = chunk_of(start); c < chunk_count() && !done; ++c) {
        const int from = int(std::max<qint64>(0, start - starts_[size_t(c)]));
        int stopped = 0;
        s = scan(c, from, int(chunks_[size_t(c)].size()), s,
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
