#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

MessageBoxInterface::Answer ScriptedMessageBox::show(QWidget *, const QString &title, const QString &text, Icon icon,
                                                     Buttons buttons)
{
    shown.append({title, text, icon, buttons});
    if (onShow)
        onShow(shown.last());
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    if (answers.isEmpty()) {
        ++unexpected;
        return Answer::No;
    }
    return answers.takeFirst();
}

QString fieldState(const QWidget *field)
{
    if (!field->isEnabled())
        return QStringLiteral("disabled");
    const auto *combo = qobject_cast<const QComboBox *>(field);
    const auto *edit = combo ? combo->lineEdit() : qobject_cast<const QLineEdit *>(field);
    return edit && edit->isReadOnly() ? QStringLiteral("read-only") : QStringLiteral("editable");
}

ShownControl::ShownControl()
{
    auto *layout = new QVBoxLayout(&window);
    control = new usrLogin(&window);
    layout->addWidget(control);
    control->setMessageBox(&boxes);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("the test window did not become active");
}

ShownControl::~ShownControl()
{
    if (control)
        control->setMessageBox(nullptr);
}

void ShownControl::enterNumber(const QString &number)
{
    auto *field = child<QLineEdit>(QStringLiteral("mskSocial"));
    field->setFocus(Qt::TabFocusReason);
    field->setText(number);
    click(QStringLiteral("cmdOKSocial"));
}

void ShownControl::click(const QString &button)
{
    auto *b = child<QPushButton>(button);
    if (!b)
        qFatal("no button %s", qPrintable(button));
    if (!b->isVisibleTo(control))
        qWarning("clicking the hidden button %s", qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
}

QString ShownControl::fieldText(const QString &name) const
{
    QWidget *w = child(name);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    return static_cast<QLineEdit *>(w)->displayText();
}

bool ShownControl::visible(const QString &name) const
{
    QWidget *w = child(name);
    return w && w->isVisibleTo(control);
}

namespace Keys {

QString platformText(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const char16_t letter = char16_t(key - Qt::Key_A);
        if (modifiers & Qt::ControlModifier)
            return QString(QChar(char16_t(letter + 1)));
        return QString(QChar(char16_t(letter + ((modifiers & Qt::ShiftModifier) ? u'A' : u'a'))));
    }
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return QString(QChar(char16_t(key)));
    switch (key) {
    case Qt::Key_Delete:
        return QStringLiteral("\x7f");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Escape:
        return QStringLiteral("\x1b");
    default:
        return QString();
    }
}

void click(Qt::Key key, Qt::KeyboardModifiers modifiers, QWidget *target)
{
    click(key, platformText(key, modifiers), modifiers, target);
}

void click(Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers, QWidget *target)
{
    QWidget *pressed = target ? target : QApplication::focusWidget();
    if (!pressed)
        qFatal("no widget has the focus");
    QTest::sendKeyEvent(QTest::Press, pressed, key, text, modifiers);
    QWidget *released = QApplication::focusWidget() ? QApplication::focusWidget() : pressed;
    QTest::sendKeyEvent(QTest::Release, released, key, text, modifiers);
}

void type(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\r')) {
            enter();
        } else if (c == QLatin1Char('\b')) {
            click(Qt::Key_Backspace);
        } else if (c.isLetter() && c.unicode() < 128) {
            const Qt::Key key = Qt::Key(Qt::Key_A + (c.toUpper().unicode() - u'A'));
            click(key, QString(c), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (c.isDigit()) {
            click(Qt::Key(Qt::Key_0 + (c.unicode() - u'0')), QString(c));
        } else if (c == QLatin1Char(' ')) {
            click(Qt::Key_Space, QStringLiteral(" "));
        } else {
            click(Qt::Key(c.unicode()), QString(c));
        }
    }
}

void enter()
{
    click(Qt::Key_Return);
}

}  // namespace Keys
