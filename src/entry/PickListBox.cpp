#include "entry/PickListBox.h"

#include "entry/MaskedField.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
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
    lineEdit()->setAcceptDrops(false);
    lineEdit()->installEventFilter(this);
}

void PickListBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste)) {
        if (!lineEdit()->isReadOnly())
            emit insertRequested(clipboardText(event->key() == Qt::Key_Insert
                                               && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)));
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// The composing text stays the input method's; what it commits goes in by the list's rule.
void PickListBox::inputMethodEvent(QInputMethodEvent *event)
{
    const QString committed = event->commitString();
    if (committed.isEmpty()) {
        QComboBox::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent composing(event->preeditString(), event->attributes());
    QComboBox::inputMethodEvent(&composing);
    emit insertRequested(committed);
    event->accept();
}

void PickListBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

bool PickListBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != lineEdit())
        return QComboBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ContextMenu: {
        EditActions actions;
        actions.paste = [this] { emit insertRequested(clipboardText()); };
        showContextMenu(lineEdit(), static_cast<QContextMenuEvent *>(event)->globalPos(), actions);
        return true;
    }
    case QEvent::MouseButtonRelease:
        // X11 pastes its selection with the middle button.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton) {
            if (!lineEdit()->isReadOnly())
                emit insertRequested(clipboardText(true));
            return true;
        }
        return false;
    default:
        return false;
    }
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
    const QLineEdit *edit = lineEdit();
    m_beforePopup
        = Before{edit->text(), edit->selectionStart(), edit->selectionLength(), edit->cursorPosition(), currentIndex()};
    QComboBox::showPopup();
}

// A choice from the list comes after the list has closed and puts its entry in then; without
// one, the text is as before the list opened.
void PickListBox::hidePopup()
{
    QComboBox::hidePopup();
    const std::optional<Before> before = std::exchange(m_beforePopup, std::nullopt);
    if (!before)
        return;
    QLineEdit *edit = lineEdit();
    if (currentIndex() != before->index)
        setCurrentIndex(before->index);
    if (edit->text() != before->text)
        edit->setText(before->text);
    if (before->selLength > 0)
        edit->setSelection(before->selStart, before->selLength);
    else
        edit->setCursorPosition(before->cursor);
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
