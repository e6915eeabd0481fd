#pragma once

#include <QtGlobal>

class QKeyEvent;

// Qt key events as the field rules count them, translated in this one place.
namespace KeyCodes {

// The key code of a key release: letters 65-90 whatever the case, main-block digits 48-57,
// keypad digits 96-105, Backspace 8, Enter 13, Shift 16, Space 32; other keys a code that
// is neither a letter nor a digit.
qint16 keyCode(const QKeyEvent &event);

// The shift state: 1 Shift, 2 Ctrl, 4 Alt.
qint16 shiftState(const QKeyEvent &event);

// Whether the key event types a character into a line edit: a printable text and no Ctrl
// (Ctrl+A, Ctrl+V are shortcuts; on X11 their text is a control character). Arrows, Home, End,
// Delete (whose X11 text is U+007F), Backspace, Escape and Enter type none.
bool typesCharacter(const QKeyEvent &event);

// The character code of a key press, by the character the key produces (a whole code point,
// also beyond the Basic Multilingual Plane): Enter 13 and Backspace 8; 0 for a key that types
// nothing (arrows, Delete, Home, Escape, Ctrl+V), which no filter may swallow.
char32_t characterCode(const QKeyEvent &event);

bool isEnter(const QKeyEvent &event);

}  // namespace KeyCodes
