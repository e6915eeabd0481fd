#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace Accessibility {

// Installs, once, the accessible interfaces of the masked fields and of the announcer. Must
// run before the widgets are made: an interface is made once per object, at the first event.
void installInterfaces();

// Gives the built layout on `surface` what assistive technology needs: each field's caption
// as its buddy (where the caption is its sibling) and an accessible name taken from the
// caption, the masked fields' form in words as their description, names for the commands
// and the scroll bar, and descriptions for the error and message lines.
void describe(QWidget *surface);

// Tells assistive technology that `field` (a field of the form) may or may not be changed, as
// the viewing screen's fields may not.
void setReadOnly(QWidget *field, bool readOnly);

// Lists `container`'s children to assistive technology in reading order: row by row from the
// top, left to right in a row, whatever their stacking order. Must run before the container is
// first asked for its accessible interface, as installInterfaces() must.
void listInReadingOrder(QWidget *container);

// The format a masked field takes, in words ("nine digits, like 123-45-6789").
QString formatInWords(const QString &designMask);

// Tells a screen reader a message at the moment it appears. Screen readers ignore a label
// whose text changes; what they do announce is a notification that becomes showing, so each
// message is shown anew on this small, empty widget with the message as its name. Sighted
// trainees read the message where it is drawn; this widget draws nothing.
//
// The notification shows a moment after the message: a command that changes the screen sends
// a screen reader a burst of events, and Orca, flooded, drops all but the focus changes. The
// message then comes after the focus has settled, and is spoken last.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    void say(const QString &message);
    QString lastMessage() const { return m_message; }

    // How long after the message the notification shows.
    static constexpr int kDelayMs = 300;

private:
    void showMessage();

    QString m_message;
    QTimer m_delay;
};

}  // namespace Accessibility
