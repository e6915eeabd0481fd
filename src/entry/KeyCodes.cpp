/*
 * Translates Qt key events into the numbers the field rules compare: key codes, shift-state bits
 * and character codes. keyCode goes by the physical key and the keypad modifier, while
 * characterCode goes by the text the event produces, using typesCharacter and isEnter to decide
 * what counts. No function keeps any state, so they can be called in any order.
 */
#include "entry/KeyCodes.h"

#include "entry/mdlMain.h"

#include <QKeyEvent>

namespace KeyCodes {

qint16 keyCode(const QKeyEvent &event)
{
    const int key = event.key();
    // Main-block and keypad digits share Qt::Key_0..Key_9; only KeypadModifier tells them apart,
    // so keypad 7 gives Keypad0 + 7.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const int digit = key - Qt::Key_0;
        return qint16((event.modifiers() & Qt::KeypadModifier) ? KeyCode::Keypad0 + digit : KeyCode::Digit0 + digit);
    }
    // Qt reports a letter by its uppercase key whatever Shift does, so "a" and "A" both return the
    // value of Qt::Key_A.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return qint16(key);
    switch (key) {
    case Qt::Key_Backspace:
        return KeyCode::Backspace;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyCode::Enter;
    case Qt::Key_Shift:
        return KeyCode::Shift;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Space:
        return KeyCode::Space;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

qint16 shiftState(const QKeyEvent &event)
{
    qint16 state = 0;
    if (event.modifiers() & Qt::ShiftModifier)
        state |= 1;
    if (event.modifiers() & Qt::ControlModifier)
        state |= 2;
    if (event.modifiers() & Qt::AltModifier)
        state |= 4;
    return state;
}

bool typesCharacter(const QKeyEvent &event)
{
    // As a line edit decides whether a key inserts its text.
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    // KeypadModifier is dropped so that Ctrl with a keypad key still counts as a shortcut. Ctrl
    // with Alt (AltGr on some layouts) still types.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    const QChar first = text.at(0);
    return first.isPrint() || (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

char32_t characterCode(const QKeyEvent &event)
{
    // Enter and Backspace are tested before typesCharacter, which refuses their text, so they
    // would otherwise yield 0.
    if (isEnter(event))
        return 13;
    if (event.key() == Qt::Key_Backspace)
        return 8;
    if (!typesCharacter(event))
        return 0;
    const QString text = event.text();
    const QChar first = text.at(0);
    // typesCharacter has already checked the low surrogate, so the pair joins into one code point
    // above U+FFFF.
    if (first.isHighSurrogate() && text.size() > 1)
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

bool isEnter(const QKeyEvent &event)
{
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

}  // namespace KeyCodes
