#include "entry/MaskedField.h"

#include <QFocusEvent>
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
