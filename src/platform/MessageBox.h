#pragma once

#include <prjDaro/prjdaro_export.h>

#include <QString>

class QWidget;

// The control's modal message boxes go through this interface, so that a host or a test
// can answer them. The default shows a real QMessageBox.
class PRJDARO_EXPORT MessageBoxInterface
{
public:
    enum class Icon { Information, Question, Exclamation };
    enum class Buttons { Ok, YesNo };  // YesNo: Yes is the default button
    enum class Answer { Ok, Yes, No };

    virtual ~MessageBoxInterface() = default;
    virtual Answer show(QWidget *parent, const QString &title, const QString &text, Icon icon, Buttons buttons) = 0;
};

// A modal QMessageBox with the given title, text, icon and buttons.
class PRJDARO_EXPORT QtMessageBox : public MessageBoxInterface
{
public:
    Answer show(QWidget *parent, const QString &title, const QString &text, Icon icon, Buttons buttons) override;
};
