#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class MessageBoxInterface;

// The login and registration control. A host places one on its window; the control then
// runs the whole dialogue with the trainee by itself (number entry, look-up, registration
// or viewing, saving) and raises no events. The host reads the outcome from the four
// public members, as fields or as Qt properties of the same names. Booleans are 16-bit,
// true = -1, false = 0.
//
// Every child widget carries its design name as objectName ("mskSocial", "cmdOKSocial",
// "txtfirst_name", ...), so hosts and tests can find it with findChild().
class usrLogin : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString mstrSocialNumber MEMBER mstrSocialNumber)
    Q_PROPERTY(qint16 mblnGo MEMBER mblnGo)
    Q_PROPERTY(qint16 mblnExam MEMBER mblnExam)
    Q_PROPERTY(QString mstrLoginName MEMBER mstrLoginName)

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
