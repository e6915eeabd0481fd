#pragma once

#include "support/TestSupport.h"

#include <prjDaro/MessageBox.h>
#include <prjDaro/usrLogin.h>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

// Answers the control's message boxes from a script and records every box shown.
class ScriptedMessageBox : public MessageBoxInterface
{
public:
    struct Shown
    {
        QString title;
        QString text;
        Icon icon;
        Buttons buttons;
    };

    // Answers for Yes/No boxes, in order; OK boxes need none. A Yes/No box with no answer
    // left is answered No and counted as unexpected.
    QList<Answer> answers;
    QList<Shown> shown;
    int unexpected = 0;
    // Called while a box is "open", to see the screen as the trainee sees it then.
    std::function<void(const Shown &)> onShow;

    Answer show(QWidget *parent, const QString &title, const QString &text, Icon icon, Buttons buttons) override;
};

// A control shown in its own active window, with scripted message boxes.
struct ShownControl
{
    ShownControl();
    ~ShownControl();

    QWidget window;
    QPointer<usrLogin> control;
    ScriptedMessageBox boxes;

    template<typename T = QWidget> T *child(const QString &name) const { return control->findChild<T *>(name); }
    // Types the number into mskSocial and presses OK.
    void enterNumber(const QString &number);
    void click(const QString &button);
    // Types a complete, valid registration with real keys, field by field (the window made
    // active first: a message box closed just before may have left it inactive).
    void typeRegistration(const QString &first, const QString &last,
                          const QString &city = QStringLiteral("Springfield"));
    // What a field shows: a masked field in its mask form, a pick list its text.
    QString fieldText(const QString &name) const;
    // The screen shown: "number", "new", "registered", "finished", "new form", "viewing",
    // "editing", or "?".
    QString screen() const;
    // A screen is visible when its panel is (the form: pctInner).
    bool visible(const QString &name) const;
};

// Lets the event loop run until the control's store has answered the command under way.
void waitWhileBusy(usrLogin *control);

// A form field as the trainee finds it: "disabled", "read-only" (reached by Tab and read, not
// changed) or "editable".
QString fieldState(const QWidget *field);

namespace Keys {

// The text an X11 key event carries for `key`: Delete is U+007F, Backspace "\b", Ctrl with a
// letter its control character (Ctrl+V is 22); arrows, Home, End and Shift carry none. Qt's
// test library would send an empty text for Delete, which no X server does.
QString platformText(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Sends a key press to `target` (the focus widget when null) and its release to whichever
// widget has the focus after the press was handled, as a real keyboard does. Without a text,
// the event carries the platform's text for the key.
void click(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget *target = nullptr);
void click(Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           QWidget *target = nullptr);
// Types each character of `text` into the focus widget, with the key and text X11 gives it (a
// letter of any script under its upper-case key); "\b" is Backspace, "\r" Enter.
void type(const QString &text);
void enter();

}  // namespace Keys
