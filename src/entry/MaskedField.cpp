#include "entry/MaskedField.h"

#include <QFocusEvent>
#include <QPointer>
#include <QTimer>

MaskedField::MaskedField(const QString &designMask, QWidget *parent) : QLineEdit(parent), m_designMask(designMask)
{
    setInputMask(qtInputMask(designMask));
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

void MaskedField::setMaskedText(const QString &text)
{
    if (text == displayText())
        return;
    setText(text);
    setCursorPosition(0);  // show the start of a field too narrow for its whole text
}

void MaskedField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    selectAllOnFocus(this, event->reason());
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
