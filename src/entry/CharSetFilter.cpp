/*
 * Keeps a line edit to one character set by acting both as its validator and as an event filter on
 * it. The constructor copies the edit's text and refreshes that copy on every textChanged, so
 * validate() can compare each new string with the last accepted one and filter only the stretch
 * that changed. Paste keys and the context menu are caught in eventFilter() and sent through
 * paste(), which filters the clipboard text before inserting it. setTextAsIs() raises m_asIs
 * around setText() so that the program's own values skip filtering.
 */
#include "entry/CharSetFilter.h"

#include "entry/MaskedField.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>

CharSetFilter::CharSetFilter(QLineEdit *edit, CharSet set) : QValidator(edit), m_edit(edit), m_set(set)
{
    m_accepted = edit->text();
    // This runs after each accepted change, so on the next validate() m_accepted holds the text as
    // it was before that edit.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString &text) { m_accepted = text; });
    edit->installEventFilter(this);
}

CharSetFilter *CharSetFilter::attach(QLineEdit *edit, CharSet set)
{
    auto *filter = new CharSetFilter(edit, set);
    edit->setValidator(filter);
    return filter;
}

void CharSetFilter::setTextAsIs(QLineEdit *edit, const QString &text)
{
    // validator() returns a const pointer, hence the cast that lets m_asIs be set; with another
    // validator or none, this is just a plain setText().
    auto *filter = qobject_cast<CharSetFilter *>(const_cast<QValidator *>(edit->validator()));
    if (filter)
        filter->m_asIs = true;
    edit->setText(text);
    if (filter)
        filter->m_asIs = false;
}

// The change replaced a stretch of the text before it; only that stretch is filtered.
QValidator::State CharSetFilter::validate(QString &input, int &pos) const
{
    if (m_asIs)
        return Acceptable;
    const QString &before = m_accepted;
    const qsizetype shorter = qMin(before.size(), input.size());
    qsizetype head = 0;
    // Example: before "ab", input "a12b": head stops at 1 and tail at 1, so the stretch is "12".
    // Capping tail at shorter - head keeps the two ends from overlapping when a repeated character
    // is typed.
    while (head < shorter && before.at(head) == input.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == input.at(input.size() - 1 - tail))
        ++tail;
    // A surrogate pair is cut neither at the head nor at the tail of the stretch.
    if (head > 0 && input.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && input.at(input.size() - tail).isLowSurrogate())
        --tail;
    const QStringView inserted = QStringView(input).mid(head, input.size() - head - tail);
    const QString kept = acceptedPart(m_set, inserted);
    // Validation never refuses a change: rejected characters are dropped, and the rest of the
    // change stands.
    if (kept.size() == inserted.size())
        return Acceptable;

    const qsizetype end = head + inserted.size();
    // A cursor at or after the stretch moves back by the number of units dropped. Example: set
    // Digits, head 0, inserted "1a2", pos 3 becomes 2. A cursor inside the stretch lands after the
    // kept part of what precedes it.
    if (pos >= end)
        pos -= int(inserted.size() - kept.size());
    else if (pos > head)
        pos = int(head + acceptedPart(m_set, inserted.left(pos - head)).size());
    input = input.left(head) + kept + input.right(tail);
    return Acceptable;
}

void CharSetFilter::paste(bool selection)
{
    if (m_edit->isReadOnly())
        return;
    const QString kept = acceptedPart(m_set, clipboardText(selection));
    // Nothing the field takes: the field stays as it was, its selection included.
    if (!kept.isEmpty())
        insertAsOneStep(m_edit, kept);
}

bool CharSetFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit)
        return false;
    if (event->type() == QEvent::ContextMenu) {
        EditActions actions;
        actions.paste = [this] { paste(false); };
        showContextMenu(m_edit, static_cast<QContextMenuEvent *>(event)->globalPos(), actions);
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!key->matches(QKeySequence::Paste))
        return false;
    // As the line edit pastes: Ctrl+Shift+Insert takes the X11 selection.
    paste(key->key() == Qt::Key_Insert && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier));
    return true;
}
