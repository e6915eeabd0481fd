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
            click(Qt::Key_Backspace, QStringLiteral("\b"));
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

void enter() { click(Qt::Key_Return, QStringLiteral("\r")); }

}  // namespace Keys
