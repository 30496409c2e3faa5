// long_line_wrap: switching a text edit's wrap mode by the length of its paragraphs.
#include "common/long_line_wrap.h"

#include <QObject>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>

namespace long_line_wrap {

namespace {

// Lives as a child of the edit, so it goes with it.
class Watcher : public QObject
{
public:
    explicit Watcher(QTextEdit *edit)
        : QObject(edit)
        , edit_(edit)
    {
        connect(edit->document(), &QTextDocument::contentsChange, this, &Watcher::changed);
        changed(0, 0, edit->document()->characterCount());
    }

private:
    void changed(int position, int, int added)
    {
        const QTextDocument *document = edit_->document();
        if (edit_->wordWrapMode() == QTextOption::WrapAnywhere) {
            if (document->characterCount() - 1 <= kLongParagraph)
                edit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            return;
        }
        // Runs before the layout hears of the change, so the long paragraph is laid out once, anywhere.
        const QTextBlock last = document->findBlock(position + added);
        for (QTextBlock block = document->findBlock(position); block.isValid(); block = block.next()) {
            if (block.length() - 1 > kLongParagraph) {
                edit_->setWordWrapMode(QTextOption::WrapAnywhere);
                return;
            }
            if (block == last)
                break;
        }
    }

    QTextEdit *edit_;
};

} // namespace

void install(QTextEdit *edit)
{
    new Watcher(edit);
}

} // namespace long_line_wrap
