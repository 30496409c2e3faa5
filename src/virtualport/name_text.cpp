// Pair names cut short where a message box shows them.
#include "virtualport/name_text.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace virtualport {

QString name_for_box(const QString &name)
{
    // Cheap way out for the common case: fewer code units than the limit are fewer characters.
    if (name.size() <= kBoxNameLimit)
        return name;
    std::vector<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    for (qsizetype at = 0; at >= 0 && at < name.size(); at = finder.toNextBoundary())
        starts.push_back(at);
    const qsizetype count = static_cast<qsizetype>(starts.size());
    if (count <= kBoxNameLimit)
        return name;
    const qsizetype kept = (kBoxNameLimit - 1) / 2;
    const qsizetype head_end = starts[static_cast<size_t>(kept)];
    const qsizetype tail_start = starts[static_cast<size_t>(count - kept)];
    return name.left(head_end) + QChar(0x2026) + name.mid(tail_start);
}

} // namespace virtualport
