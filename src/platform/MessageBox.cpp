#include "platform/MessageBox.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Speech reads a carriage return as no space at all, so "'Save'.\rClick" would be one word
// ("save dot click"): a screen reader is given the text with each line break as a space.
QString spokenForm(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*[\\r\\n]+[ \\t]*"));
    return text.trimmed().replace(breaks, QStringLiteral(" "));
}

}  // namespace

MessageBoxInterface::Answer QtMessageBox::show(QWidget *parent, const QString &title, const QString &text, Icon icon,
                                               Buttons buttons)
{
    // On the heap: the host may destroy the parent, and with it the box, while the box is open.
    QPointer<QMessageBox> guard = new QMessageBox(parent);
    QMessageBox &box = *guard;
    box.setWindowTitle(title);
    box.setText(text);
    // The box shows the text as given; a screen reader reads its spoken form.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        label->setAccessibleName(spokenForm(text));
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    const int result = box.exec();
    // A box destroyed with its parent answers No (or OK): nothing goes ahead on its account.
    if (!guard)
        return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
    delete guard.data();
    if (buttons == Buttons::YesNo)
        return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
    return Answer::Ok;
}
