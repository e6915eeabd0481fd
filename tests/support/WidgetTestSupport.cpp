/*
 * Drives the usrLogin control as a user would, for widget tests. ScriptedMessageBox stands in for
 * the control's message boxes and answers from a script. ShownControl hosts the control in a
 * shown, active window; it finds, reads, types into and clicks the control's children by object
 * name, and after each click it waits while the control's store is busy. The Keys functions turn
 * text into key press and release events, carrying the key codes and text that X11 reports.
 */
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

MessageBoxInterface::Answer ScriptedMessageBox::show(QWidget *, const QString &title, const QString &text, Icon icon,
                                                     Buttons buttons)
{
    // Every box is recorded first, and onShow sees it before an answer is chosen, so a test can
    // inspect it or change the script from there.
    shown.append({title, text, icon, buttons});
    if (onShow)
        onShow(shown.last());
    // A box with only Ok is answered Ok without using a scripted answer. Otherwise answers are
    // taken in order, and a box beyond the script counts as unexpected and gets No.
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
    // Disabled takes precedence over read-only; an enabled combo box without a line edit, or any
    // other widget that is not a line edit, counts as editable.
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
    // Not fatal: the test goes on, and typeRegistration() activates the window again when it is
    // not active.
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("the test window did not become active");
}

ShownControl::~ShownControl()
{
    // The control is given no box again, so it keeps no pointer to the scripted box once this
    // object goes.
    if (control)
        control->setMessageBox(nullptr);
}

void ShownControl::enterNumber(const QString &number)
{
    auto *field = child<QLineEdit>(QStringLiteral("mskSocial"));
    field->setFocus(Qt::TabFocusReason);
    // The text is set directly rather than typed, then the OK button is clicked, which also waits
    // for the store's answer.
    field->setText(number);
    click(QStringLiteral("cmdOKSocial"));
}

void ShownControl::typeRegistration(const QString &first, const QString &last, const QString &city)
{
    const QList<std::pair<const char *, QString>> entries{
        {"txtfirst_name", first}, {"txtlast_name", last},      {"txtbirth_date", "01051964"},
        {"txtsex", "m"},          {"txth_addr1", "1 Main St"}, {"txth_city", city},
        {"txth_st", "v"},         {"txth_zip", "22150"},       {"txth_phone", "7035550100"},
    };
    if (!window.isActiveWindow()) {
        window.activateWindow();
        // On failure QVERIFY returns from this function, leaving every field untouched.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    for (const auto &[name, keys] : entries) {
        QWidget *w = child(QString::fromLatin1(name));
        w->setFocus(Qt::OtherFocusReason);
        // A masked field has its text selected so the typed keys replace the mask's blanks; a
        // plain field is emptied; any other widget gets the keys as they are.
        if (auto *edit = qobject_cast<QLineEdit *>(w); edit && !edit->inputMask().isEmpty())
            edit->selectAll();
        else if (auto *plain = qobject_cast<QLineEdit *>(w))
            plain->clear();
        Keys::type(keys);
    }
}

QString ShownControl::screen() const
{
    // The checks run in this order and the first visible picture decides; "?" means none of the
    // known screens is shown.
    if (visible("pctSocial"))
        return QStringLiteral("number");
    if (visible("pctNewStudent"))
        return QStringLiteral("new");
    if (visible("pctRegStudent"))
        return visible("cmdViewReg") ? QStringLiteral("registered") : QStringLiteral("finished");
    if (visible("pctInner")) {
        if (visible("cmdQuit"))
            return QStringLiteral("new form");
        if (visible("cmdEditRegistration"))
            return QStringLiteral("viewing");
        if (visible("cmdCancel"))
            return QStringLiteral("editing");
    }
    return QStringLiteral("?");
}

void ShownControl::click(const QString &button)
{
    auto *b = child<QPushButton>(button);
    if (!b)
        qFatal("no button %s", qPrintable(button));
    // A hidden button is still clicked, with only a warning.
    if (!b->isVisibleTo(control))
        qWarning("clicking the hidden button %s", qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
    waitWhileBusy(control);
}

void waitWhileBusy(usrLogin *control)
{
    // The store answers on its own thread; the answer is applied by the event loop.
    QDeadlineTimer limit(120000);
    // Polls every 2 ms so the event loop can deliver the store's answer, for at most 120 seconds;
    // after that the test goes on with only a warning.
    while (control && control->isBusy() && !limit.hasExpired())
        QTest::qWait(2);
    if (control && control->isBusy())
        qWarning("the control's store did not answer");
}

QString ShownControl::fieldText(const QString &name) const
{
    QWidget *w = child(name);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentText();
    // Any widget other than a combo box is treated as a QLineEdit; displayText() includes the
    // input mask's blanks.
    return static_cast<QLineEdit *>(w)->displayText();
}

bool ShownControl::visible(const QString &name) const
{
    QWidget *w = child(name);
    // Visibility is judged relative to the control, so the result does not depend on whether the
    // window itself is shown; a missing child counts as hidden.
    return w && w->isVisibleTo(control);
}

namespace Keys {

QString platformText(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const char16_t letter = char16_t(key - Qt::Key_A);
        // With Ctrl the text is the control code; for example, Ctrl+C has letter 2 and so gives
        // U+0003.
        if (modifiers & Qt::ControlModifier)
            return QString(QChar(char16_t(letter + 1)));
        return QString(QChar(char16_t(letter + ((modifiers & Qt::ShiftModifier) ? u'A' : u'a'))));
    }
    // The key codes for digits and space equal their ASCII codes.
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
        // Any other key sends no text.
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
    // The release goes to whichever widget has the focus after the press, since the press may move
    // the focus (Tab, for example).
    QWidget *released = QApplication::focusWidget() ? QApplication::focusWidget() : pressed;
    QTest::sendKeyEvent(QTest::Release, released, key, text, modifiers);
}

void type(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            enter();
            continue;
        }
        if (c == QLatin1Char('\b')) {
            click(Qt::Key_Backspace);
            continue;
        }
        // One character, a surrogate pair included.
        char32_t code = c.unicode();
        QString typed(c);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text.at(i + 1));
            typed += text.at(++i);
        }
        // For example, 'v' is sent as Qt::Key_V with the text "v", and 'V' as the same key with
        // Shift.
        if (QChar::isLetter(code)) {
            // As X11 reports a letter of any script: the key is its upper case, the text the
            // letter itself, Shift held for a capital.
            click(Qt::Key(QChar::toUpper(code)), typed, QChar::isUpper(code) ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (code >= U'0' && code <= U'9') {
            click(Qt::Key(Qt::Key_0 + (code - U'0')), typed);
        } else if (code == U' ') {
            click(Qt::Key_Space, QStringLiteral(" "));
        } else {
            // Any other character uses its code point as the key, and its own text.
            click(Qt::Key(code), typed);
        }
    }
}

void enter()
{
    click(Qt::Key_Return);
}

}  // namespace Keys
