#include "entry/MaskedField.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QValidator>

namespace {

// Qt's mask takes any Unicode decimal digit in a digit position (Arabic-Indic, full-width,
// ...); a position of ours takes 0-9 only, so that a field that looks complete is complete.
class AsciiDigitsValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        for (const QChar c : std::as_const(input)) {
            if (c.isDigit() && (c < QLatin1Char('0') || c > QLatin1Char('9')))
                return Invalid;
        }
        return Acceptable;
    }
};

}  // namespace

MaskedField::MaskedField(const QString &designMask, QWidget *parent) : QLineEdit(parent), m_designMask(designMask)
{
    setInputMask(qtInputMask(designMask));
    setValidator(new AsciiDigitsValidator(this));
}

QString MaskedField::qtInputMask(const QString &designMask)
{
    static const QString meta = QStringLiteral("AaNnXx90DdHhBb#><!{}[]\\;");
    QString mask;
    for (const QChar c : designMask) {
        if (c == QLatin1Char('#'))
            mask += QLatin1Char('0');
        else if (meta.contains(c))
            mask += QLatin1Char('\\') + c;
        else
            mask += c;
    }
    return mask + QStringLiteral(";#");
}

void MaskedField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    fitFontToMask();
}

void MaskedField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange && !m_fitting)
        fitFontToMask();
}

// The platform's sans-serif is wider than the font the field sizes were chosen for: narrow the
// letters just enough that the whole mask shows.
void MaskedField::fitFontToMask()
{
    QFont font = this->font();
    font.setStretch(QFont::Unstretched);
    const int needed = QFontMetrics(font).horizontalAdvance(m_designMask);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int available = contents.width() - 2 * 2;  // the line edit's own horizontal margin
    const int stretch = needed > available && needed > 0 ? qMax(60, available * 100 / needed) : int(QFont::Unstretched);
    if (this->font().stretch() == stretch)
        return;
    font.setStretch(stretch);
    m_fitting = true;
    setFont(font);
    m_fitting = false;
}

QString MaskedField::typedText() const
{
    const QString shown = displayText();
    qsizetype end = 0;
    for (qsizetype i = 0; i < m_designMask.size() && i < shown.size(); ++i) {
        if (m_designMask[i] == QLatin1Char('#') && shown[i] != QLatin1Char('#'))
            end = i + 1;
    }
    QString typed = shown.left(end);
    for (qsizetype i = 0; i < typed.size(); ++i) {
        if (m_designMask[i] == QLatin1Char('#') && typed[i] == QLatin1Char('#'))
            typed[i] = QLatin1Char(' ');
    }
    return typed;
}

void MaskedField::setMaskedText(const QString &text)
{
    if (text == displayText())
        return;
    setText(text);
    setCursorPosition(0);  // show the start of a field too narrow for its whole text
}

QString MaskedField::typedSelection() const
{
    if (!hasSelectedText())
        return {};
    QString text = displayText().mid(selectionStart(), selectionLength());
    text.remove(QLatin1Char('#'));
    // Literals before the first digit and after the last one frame nothing that was typed.
    qsizetype first = 0;
    while (first < text.size() && !text.at(first).isDigit())
        ++first;
    qsizetype last = text.size();
    while (last > first && !text.at(last - 1).isDigit())
        --last;
    return text.mid(first, last - first);
}

void MaskedField::copyTyped()
{
    const QString typed = typedSelection();
    if (!typed.isEmpty())
        QGuiApplication::clipboard()->setText(typed);
}

void MaskedField::cutTyped()
{
    if (isReadOnly() || !hasSelectedText())
        return;
    copyTyped();
    del();
}

// Only 0-9 take a position, as when typing; everything else in the pasted text is left out.
void MaskedField::pasteDigits(bool selection)
{
    if (isReadOnly())
        return;
    QString digits;
    for (const QChar c : clipboardText(selection)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (!digits.isEmpty())
        insertAsOneStep(this, digits);
}

void MaskedField::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copyTyped();
    } else if (event->matches(QKeySequence::Cut)) {
        cutTyped();
    } else if (event->matches(QKeySequence::Paste)) {
        pasteDigits(event->key() == Qt::Key_Insert && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier));
    } else {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MaskedField::contextMenuEvent(QContextMenuEvent *event)
{
    showContextMenu(this, event->globalPos(),
                    {[this] { cutTyped(); }, [this] { copyTyped(); }, [this] { pasteDigits(false); }});
    event->accept();
}

void showContextMenu(QLineEdit *edit, const QPoint &globalPos, const EditActions &actions)
{
    QPointer<QMenu> menu = edit->createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The entries are found by their caption, in the line edit's own translation (not every Qt
    // version gives them names).
    const auto retarget = [&](const QString &caption, const char *name, const std::function<void()> &handler) {
        if (!handler)
            return;
        for (QAction *action : menu->actions()) {
            if (action->objectName() != QLatin1String(name) && !action->text().startsWith(caption))
                continue;
            action->setObjectName(QLatin1String(name));
            action->disconnect(edit);
            QObject::connect(action, &QAction::triggered, edit, handler);
            return;
        }
    };
    retarget(QLineEdit::tr("Cu&t"), "edit-cut", actions.cut);
    retarget(QLineEdit::tr("&Copy"), "edit-copy", actions.copy);
    retarget(QLineEdit::tr("&Paste"), "edit-paste", actions.paste);
    menu->popup(globalPos);
}

namespace {

// A line edit starts a new undo step when its caret moves: move it away and back, keeping the
// selection.
void startUndoStep(QLineEdit *edit)
{
    const int cursor = edit->cursorPosition();
    const int size = int(edit->displayText().size());
    if (size == 0)
        return;
    const bool selected = edit->hasSelectedText();
    const int start = edit->selectionStart();
    const int length = int(edit->selectionLength());
    edit->setCursorPosition(cursor > 0 ? cursor - 1 : cursor + 1);
    if (!selected)
        edit->setCursorPosition(cursor);
    else if (cursor == start)
        edit->setSelection(start + length, -length);
    else
        edit->setSelection(start, length);
}

}  // namespace

void insertAsOneStep(QLineEdit *edit, const QString &text)
{
    startUndoStep(edit);
    edit->insert(text);
    startUndoStep(edit);
}

QString clipboardText(bool selection)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard->text(selection && clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
}

void MaskedField::focusInEvent(QFocusEvent *event)
{
    focusInSelectingAll(this, event, [this](QFocusEvent *e) { QLineEdit::focusInEvent(e); });
}

void TextBox::focusInEvent(QFocusEvent *event)
{
    // A text box selects its text only when Tab brought the focus, as Qt's line edit does.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
        focusInSelectingAll(this, event, [this](QFocusEvent *e) { QLineEdit::focusInEvent(e); });
        return;
    }
    QLineEdit::focusInEvent(event);
}

void focusInSelectingAll(QLineEdit *edit, QFocusEvent *event, const std::function<void(QFocusEvent *)> &base)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason) {
        base(event);
        selectAllOnFocus(edit, reason);
        return;
    }
    QFocusEvent neutral(QEvent::FocusIn, Qt::OtherFocusReason);
    base(&neutral);
    // Keys typed before the selection is made (a fast typist, queued key events) stay typed.
    QMetaObject::invokeMethod(
        edit,
        [edit, before = edit->displayText()] {
            if (edit->hasFocus() && edit->displayText() == before)
                edit->selectAll();
        },
        Qt::QueuedConnection);
}

void selectAllOnFocus(QLineEdit *edit, Qt::FocusReason reason)
{
    edit->selectAll();
    if (reason == Qt::MouseFocusReason) {
        QTimer::singleShot(0, edit, [edit] {
            if (edit->hasFocus())
                edit->selectAll();
        });
    }
}
