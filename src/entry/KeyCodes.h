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

// The character code of a key press, by the character the key produces; 0 for a key that
// produces none (arrows, Delete, Home), which no filter may swallow. Keys of the typing block
// keep their text, control characters included (Ctrl+V is 22).
char16_t characterCode(const QKeyEvent &event);

bool isEnter(const QKeyEvent &event);

}  // namespace KeyCodes
