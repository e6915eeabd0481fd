#pragma once

#include <prjDaro/prjdaro_export.h>

#include <QString>
#include <QWidget>

#include <memory>

class MessageBoxInterface;

// The login and registration control. A host places one on its window; the control then
// runs the whole dialogue with the trainee by itself (number entry, look-up, registration
// or viewing, saving). The host reads the outcome from the four public members, as fields
// or as Qt properties of the same names. Booleans are 16-bit, true = -1, false = 0.
//
// Beside the members, the control tells a Qt host what happens: each property notifies
// when its value changes (through the control's commands or a setProperty() write; a host
// that assigns a field directly is not told), and finished(outcome) comes once, when the
// finished screen shows and the members hold their final values. A host that polls the
// members works as before.
//
// Every child widget carries its design name as objectName ("mskSocial", "cmdOKSocial",
// "txtfirst_name", ...), so hosts and tests can find it with findChild().
//
// The store is reached off the host's thread: while it works (busy) the host's window goes on,
// the control shows a busy cursor and takes no command. The host may delete the control or end
// the application meanwhile; nothing waits for the store. Return and Enter never leave the
// control (a dialog's default button is not pressed), and setFocus() on the control puts the
// keyboard in the first field or command of the screen shown.
class PRJDARO_EXPORT usrLogin : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString mstrSocialNumber MEMBER mstrSocialNumber NOTIFY mstrSocialNumberChanged DESIGNABLE false)
    Q_PROPERTY(qint16 mblnGo MEMBER mblnGo NOTIFY mblnGoChanged DESIGNABLE false)
    Q_PROPERTY(qint16 mblnExam MEMBER mblnExam NOTIFY mblnExamChanged DESIGNABLE false)
    Q_PROPERTY(QString mstrLoginName MEMBER mstrLoginName NOTIFY mstrLoginNameChanged DESIGNABLE false)
    Q_PROPERTY(bool busy READ isBusy DESIGNABLE false)

public:
    explicit usrLogin(QWidget *parent = nullptr);
    ~usrLogin() override;

    // The number as taken from the number field at the last press of its OK command.
    QString mstrSocialNumber;
    // True (-1) once the control has finished, whatever the outcome.
    qint16 mblnGo = 0;
    // True (-1) when the simulation may begin.
    qint16 mblnExam = 0;
    // The trainee's name as shown on the finished screen; set only when mblnExam is true.
    QString mstrLoginName;

    // Checks the registration form before it is saved: shows one message box for the
    // highest-ranked fault and returns 0, or returns -1 when the form may be saved.
    Q_INVOKABLE qint16 CheckData();

    // Routes the control's message boxes through `box` (not owned); nullptr restores the
    // default modal QMessageBox.
    void setMessageBox(MessageBoxInterface *box);

    // Whether the store is working on a command (a look-up or a save) for the control.
    bool isBusy() const;

Q_SIGNALS:
    void mstrSocialNumberChanged(const QString &mstrSocialNumber);
    void mblnGoChanged(qint16 mblnGo);
    void mblnExamChanged(qint16 mblnExam);
    void mstrLoginNameChanged(const QString &mstrLoginName);
    // The dialogue is over: 0 "Registration Complete.", 1 "Error in registering.",
    // 2 "Registration cancelled.". Emitted once per control, after the members hold their
    // final values; a slot may delete the control.
    void finished(qint16 outcome);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
