#include "entry/PickListBox.h"

#include "entry/MaskedField.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScrollBar>

PickListBox::PickListBox(const QStringList &entries, QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    addItems(entries);
    setCurrentIndex(-1);
    lineEdit()->clear();
    // An entry chosen with the arrow keys or from the drop-down shows wholly selected, so the
    // key release that follows takes nothing back.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (hasFocus())
            lineEdit()->selectAll();
    });
}

void PickListBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        selectAllOnFocus(lineEdit(), event->reason());
}

void PickListBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Opening the drop-down or switching windows does not leave the list.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        showStart();
}

void PickListBox::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        showStart();
}

void PickListBox::showStart()
{
    QLineEdit *edit = lineEdit();
    if (edit->hasSelectedText() || edit->cursorPosition() != 0)
        edit->home(false);
}

// The open list is as wide as its longest entry (Qt's default, the box's own width, cuts long
// entries in the middle).
void PickListBox::showPopup()
{
    QAbstractItemView *list = view();
    const int widest = list->sizeHintForColumn(0);
    const int frame = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(qMax(width(), widest + frame));
    QComboBox::showPopup();
}

// --- ComboPickList -------------------------------------------------------------------------

ComboPickList::ComboPickList(QComboBox *combo, QStringList entries) : m_combo(combo), m_stage(std::move(entries)) { }

void ComboPickList::snapshot() const
{
    if (m_depth > 0 || !m_combo)
        return;
    const QLineEdit *edit = m_combo->lineEdit();
    const int index = m_combo->currentIndex();
    m_stage.setListIndex(index);
    if (edit->hasSelectedText())
        m_stage.setState(edit->text(), edit->selectionStart(), edit->selectionLength());
    else
        m_stage.setState(edit->text(), edit->cursorPosition(), 0);
}

void ComboPickList::applyIfLive()
{
    if (m_depth == 0)
        apply();
}

void ComboPickList::apply()
{
    if (!m_combo)
        return;
    QLineEdit *edit = m_combo->lineEdit();
    if (m_stage.listIndex() != m_combo->currentIndex())
        m_combo->setCurrentIndex(m_stage.listIndex());
    if (edit->text() != m_stage.text())
        edit->setText(m_stage.text());
    const int start = m_stage.selStart();
    const int length = m_stage.selLength();
    if (length > 0) {
        if (!edit->hasSelectedText() || edit->selectionStart() != start || edit->selectionLength() != length)
            edit->setSelection(start, length);
    } else if (edit->hasSelectedText() || edit->cursorPosition() != start) {
        edit->setCursorPosition(start);
    }
    // Filled while the trainee is elsewhere (a load): show the start of the text.
    // (The window's focus widget, not hasFocus(): a window that is not active keeps its
    // focus widget, and typing there must keep the offered tail selected.)
    QWidget *focus = m_combo->window()->focusWidget();
    if (focus != m_combo && focus != edit) {
        if (auto *box = qobject_cast<PickListBox *>(m_combo.data()))
            box->showStart();
    }
}

QString ComboPickList::text() const
{
    snapshot();
    return m_stage.text();
}

void ComboPickList::setText(const QString &text)
{
    snapshot();
    m_stage.setText(text);
    applyIfLive();
}

int ComboPickList::selStart() const
{
    snapshot();
    return m_stage.selStart();
}

void ComboPickList::setSelStart(int start)
{
    snapshot();
    m_stage.setSelStart(start);
    applyIfLive();
}

int ComboPickList::selLength() const
{
    snapshot();
    return m_stage.selLength();
}

void ComboPickList::setSelLength(int length)
{
    snapshot();
    m_stage.setSelLength(length);
    applyIfLive();
}

int ComboPickList::listIndex() const
{
    snapshot();
    return m_stage.listIndex();
}

void ComboPickList::setListIndex(int index)
{
    snapshot();
    m_stage.setListIndex(index);
    applyIfLive();
}

void ComboPickList::setRedraw(bool on)
{
    if (!on) {
        snapshot();
        ++m_depth;
        return;
    }
    if (m_depth > 0 && --m_depth == 0)
        apply();
}
