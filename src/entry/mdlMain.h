#pragma once

#include "entry/FieldTable.h"
#include "entry/PickList.h"

#include <QtGlobal>

// Key codes of key releases, as the completion counts them.
namespace KeyCode {
constexpr qint16 Backspace = 8;
constexpr qint16 Enter = 13;
constexpr qint16 Shift = 16;
constexpr qint16 Space = 32;
constexpr qint16 Digit0 = 48;  // 48-57: the digit keys of the main block
constexpr qint16 LetterA = 65;  // 65-90: the letter keys
constexpr qint16 Keypad0 = 96;  // 96-105: the digits of the numeric keypad, which never complete
}  // namespace KeyCode

// Mode that the two state lists pass: turns on the whole-entry rule.
constexpr qint16 kStateListMode = 201;

namespace mdlMain {

// Completes the list's text to the first entry, in list order, that begins with it (case
// ignored) and selects the part not typed. Only digit and letter keys complete.
void CompleteFromList(PickList &list, qint16 &keyCode, qint16 &mode);

}  // namespace mdlMain

// The key-release handler of a pick list: completion, the trim step and taking back a
// keystroke that fits no entry. Meant for the release of a key whose press typed a character:
// the control runs it for no other key (arrows, Home, End, Delete, Backspace, Escape, Enter,
// Shift, shortcuts with Ctrl), which therefore never take back a letter.
void pickListKeyUp(PickList &list, Field field, qint16 keyCode, qint16 shift);

// Text put into a pick list by other means than typing (a paste, a drop, an input method): it
// replaces the selection, each of its characters is kept only when the text up to it still
// begins an entry (case ignored) and left out otherwise, as a typed character would be taken
// back; the text after the insertion stays only when the whole still begins an entry. What
// remains is completed as after a typed letter, with nothing taken back. A list therefore
// never holds more than its longest entry through a paste.
void pickListInsert(PickList &list, Field field, const QString &inserted);

// The focus-lost handler of a pick list: clears a fragment too short to be an entry.
void pickListLostFocus(PickList &list, Field field);
