// Completion in the seven pick lists, driven by random key sequences: key presses change the text
// as the edit box would, then, after a key that typed a character, the key-release handler runs
// (as the control runs it: keys that type nothing, Backspace included, take nothing back); pastes,
// focus changes, the record loader's call and direct calls with any key code and mode are mixed in.
//
// After every step the list must be sane (selection inside the text, position -1 or an entry,
// repainting resumed), and every call of CompleteFromList must give exactly the documented result,
// leave its key code and mode alone and write to the list only while repainting is suspended. A
// key that types nothing changes the text only by its own editing; a paste gives exactly the
// documented result (each character kept only while the text still begins an entry, then the
// completion), and from a text that begins an entry it never leaves one that begins none or is
// longer than the longest entry.
//
// Input: byte 0 chooses the list; then one operation per byte, with its own argument bytes.

#include "FuzzSupport.h"

#include "entry/FieldTable.h"
#include "entry/PickLists.h"
#include "entry/mdlMain.h"
#include "support/RecordingPickList.h"
#include "validation/mdlDataValid.h"

#include <array>

namespace {

using FuzzSupport::show;

constexpr std::array kLists{Field::race, Field::h_st,   Field::o_st, Field::cur_pos,
                            Field::stat, Field::ty_org, Field::juris};

class Bytes
{
public:
    Bytes(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) { }
    bool atEnd() const { return m_pos >= m_size; }
    std::uint8_t next() { return atEnd() ? 0 : m_data[m_pos++]; }
    qint16 next16()
    {
        const int low = next();
        return qint16(quint16(low | (next() << 8)));
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

struct State
{
    QString text;
    int selStart;
    int selLength;
    int listIndex;

    bool operator==(const State &) const = default;
};

State stateOf(const PickList &list)
{
    return {list.text(), list.selStart(), list.selLength(), list.listIndex()};
}

QByteArray show(const State &s)
{
    return show(s.text) + " sel " + QByteArray::number(s.selStart) + "+" + QByteArray::number(s.selLength) + " index "
        + QByteArray::number(s.listIndex);
}

void checkSane(const PickListValue &list, const char *after)
{
    const int size = int(list.text().size());
    FUZZ_CHECK(list.selStart() >= 0 && list.selLength() >= 0 && list.selStart() + list.selLength() <= size,
               QByteArray("selection outside the text after ") + after + ": " + show(stateOf(list)));
    FUZZ_CHECK(list.listIndex() >= -1 && list.listIndex() < list.listCount(),
               QByteArray("position outside the list after ") + after + ": " + show(stateOf(list)));
    FUZZ_CHECK(list.redrawDepth() == 0,
               QByteArray("repainting left suspended after ") + after + ": " + QByteArray::number(list.redrawDepth()));
}

bool completes(qint16 keyCode)
{
    return (keyCode >= 48 && keyCode <= 57) || (keyCode >= 65 && keyCode <= 90);
}

// The documented outcome of CompleteFromList on a list in state `before`.
State expectedCompletion(const PickListValue &list, const State &before, qint16 keyCode, qint16 mode)
{
    if (!completes(keyCode))
        return before;
    const QString &s = before.text;
    const int typed = int(s.size());
    for (int i = 0; i < list.listCount(); ++i) {
        const QString entry = list.list(i);
        const int length = int(entry.size());
        if (mode == kStateListMode && entry.toUpper() == s.toUpper())
            return {entry, qMin(1, length), qMin(1, length - qMin(1, length)), before.listIndex};
        // "Begins with, case ignored", as the rule states it: the typed text followed by the rest
        // of the entry, upper-cased, is the entry upper-cased.
        if ((s + entry.mid(typed)).toUpper() == entry.toUpper())
            return {entry, typed, length - typed, i};
    }
    if (list.listCount() == 0)
        return before;
    return {s, typed, 0, before.listIndex};
}

void complete(RecordingPickList &list, qint16 keyCode, qint16 mode)
{
    const State before = stateOf(list);
    const State expected = expectedCompletion(list, before, keyCode, mode);
    const qint16 keyCodeBefore = keyCode;
    const qint16 modeBefore = mode;
    list.resetCounts();
    mdlMain::CompleteFromList(list, keyCode, mode);
    const QByteArray call = "CompleteFromList(" + show(before) + ", key " + QByteArray::number(keyCodeBefore)
        + ", mode " + QByteArray::number(modeBefore) + ")";
    FUZZ_CHECK(keyCode == keyCodeBefore && mode == modeBefore, call + " changed its key code or mode");
    FUZZ_CHECK(stateOf(list) == expected, call + " gave " + show(stateOf(list)) + ", expected " + show(expected));
    const int pairs = completes(keyCodeBefore) ? 1 : 0;
    FUZZ_CHECK(list.suspends() == pairs && list.resumes() == pairs,
               call + " suspended " + QByteArray::number(list.suspends()) + " and resumed "
                   + QByteArray::number(list.resumes()) + " times");
    FUZZ_CHECK(list.writesWhileDrawn() == 0, call + " wrote while repainting");
    checkSane(list, "CompleteFromList");
}

// The key release, with the outcome worked out from its three steps.
void keyUp(RecordingPickList &list, Field field, qint16 keyCode, qint16 shift)
{
    const bool stateList = field == Field::h_st || field == Field::o_st;
    const State before = stateOf(list);

    PickListValue model = list;
    const State completed = expectedCompletion(list, before, keyCode, stateList ? kStateListMode : shift);
    model.setState(completed.text, completed.selStart, completed.selLength);
    if (completed.listIndex != before.listIndex) {
        model.setListIndex(completed.listIndex);
        model.setState(completed.text, completed.selStart, completed.selLength);
    }
    if (field != Field::h_st)
        model.setText(mdlDataValid::trimSpaces(model.text()));
    // A whole entry typed to its very end stays; otherwise, nothing selected takes the last
    // character back.
    bool wholeEntry = false;
    for (int i = 0; i < model.listCount() && !model.text().isEmpty(); ++i)
        wholeEntry = wholeEntry || model.list(i) == model.text();
    if (model.selLength() == 0 && !wholeEntry) {
        const QString text = model.text();
        if (text.size() <= 1) {
            model.setText(QString());
        } else {
            model.setText(text.left(text.size() - 1));
            model.setSelStart(int(text.size()) - 1);
        }
    }

    pickListKeyUp(list, field, keyCode, shift);
    FUZZ_CHECK(stateOf(list) == stateOf(model),
               "key " + QByteArray::number(keyCode) + " released in " + fieldSpec(field).objectName + " on "
                   + show(before) + " gave " + show(stateOf(list)) + ", expected " + show(stateOf(model)));
    checkSane(list, "the key release");
}

// What a key press does before its release: a character replaces the selection or goes in at the caret.
void insertChar(PickListValue &list, QChar ch)
{
    QString text = list.text();
    const int start = list.selStart();
    text.replace(start, list.selLength(), ch);
    list.setState(text, start + 1, 0);
}

void removeAt(PickListValue &list, bool backward)
{
    QString text = list.text();
    int start = list.selStart();
    int length = list.selLength();
    if (length == 0) {
        if (backward && start > 0) {
            --start;
            length = 1;
        } else if (!backward && start < text.size()) {
            length = 1;
        }
    }
    text.remove(start, length);
    list.setState(text, start, 0);
}

void typeCharacter(RecordingPickList &list, Field field, std::uint8_t byte)
{
    // Mostly printable ASCII; the upper half of the byte range gives Latin-1 letters, whose case
    // mappings differ from ASCII (ß, ÿ, µ).
    const QChar ch = byte < 0x80 ? QChar(char16_t(0x20 + byte % 0x5F)) : QChar(char16_t(byte));
    if (!charSetAccepts(fieldSpec(field).charSet, ch.unicode()))
        return;
    const char16_t c = ch.unicode();
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool capital = letter && c <= u'Z';
    insertChar(list, ch);
    checkSane(list, "a key press");
    keyUp(list, field, qint16(letter ? (c & ~0x20) : (c < 0x80 ? c : 0)), capital ? 1 : 0);
    // The Shift released after a capital types nothing: no rule runs.
}

// Any UTF-16 code unit (lone surrogates, characters whose upper case is longer, as "\uFB00" gives
// "FF"), typed with a letter key as a keyboard layout may give it, or with a key that does not complete.
void typeAnyCharacter(RecordingPickList &list, Field field, Bytes &bytes)
{
    const QChar ch(char16_t(bytes.next16()));
    const std::uint8_t key = bytes.next();
    insertChar(list, ch);
    checkSane(list, "a key press");
    keyUp(list, field, key < 26 * 4 ? qint16(KeyCode::LetterA + key % 26) : 0, 0);
}

// Keys that type no character: each does its own editing, and no key-release rule runs.
void namedKey(RecordingPickList &list, std::uint8_t which)
{
    const int size = int(list.text().size());
    const int start = list.selStart();
    const int end = start + list.selLength();
    const QString before = list.text();
    switch (which % 7) {
    case 0:  // Enter (in the list that ends the chain), Shift, Escape, Ctrl, Alt: nothing at all
        break;
    case 1:
        list.setSelStart(0);  // Home
        break;
    case 2:
        list.setSelStart(size);  // End
        break;
    case 3:
        list.setSelStart(end > start ? start : qMax(0, start - 1));  // Left
        break;
    case 4:
        list.setSelStart(end > start ? end : qMin(size, start + 1));  // Right
        break;
    case 5:
        list.setState(list.text(), 0, size);  // Ctrl+A
        break;
    default:
        removeAt(list, false);  // Delete
        FUZZ_CHECK(list.text().size() <= before.size(), "Delete made " + show(before) + " into " + show(list.text()));
        checkSane(list, "Delete");
        return;
    }
    FUZZ_CHECK(list.text() == before,
               "a key that types nothing changed " + show(before) + " into " + show(list.text()));
    checkSane(list, "a key that types nothing");
}

// A keypad digit types a digit but never completes.
void keypadDigit(RecordingPickList &list, Field field, std::uint8_t which)
{
    const int digit = which % 10;
    insertChar(list, QChar(char16_t(u'0' + digit)));
    keyUp(list, field, qint16(KeyCode::Keypad0 + digit), 0);
}

bool beginsAnEntry(const QStringList &entries, const QString &text)
{
    for (const QString &entry : entries) {
        if ((text + entry.mid(text.size())).toUpper() == entry.toUpper())
            return true;
    }
    return false;
}

// A paste, as documented: it replaces the selection; each character (a surrogate pair as one) is
// kept when the text up to it still begins an entry; the text after the insertion stays when the
// whole still does; a text left is completed as after a typed letter.
State expectedPaste(const PickListValue &list, Field field, const State &before, const QString &pasted)
{
    QString kept = before.text.left(before.selStart);
    const QString after = before.text.mid(before.selStart + before.selLength);
    // Upper-casing never shortens a text, so once the kept text is as long as the longest entry
    // (all ASCII) nothing more can begin one.
    qsizetype longest = 0;
    for (const QString &entry : list.entries())
        longest = qMax(longest, entry.size());
    for (qsizetype i = 0; i < pasted.size() && kept.size() < longest; ++i) {
        qsizetype units = 1;
        if (pasted.at(i).isHighSurrogate() && i + 1 < pasted.size() && pasted.at(i + 1).isLowSurrogate())
            units = 2;
        if (beginsAnEntry(list.entries(), kept + pasted.mid(i, units)))
            kept += pasted.mid(i, units);
        i += units - 1;
    }
    const int caret = int(kept.size());
    if (!after.isEmpty() && beginsAnEntry(list.entries(), kept + after))
        kept += after;
    const State typed{kept, caret, 0, before.listIndex};
    if (kept.isEmpty())
        return typed;
    const bool stateList = field == Field::h_st || field == Field::o_st;
    return expectedCompletion(list, typed, KeyCode::LetterA, stateList ? kStateListMode : qint16(0));
}

void paste(RecordingPickList &list, Field field, Bytes &bytes)
{
    // Mostly printable ASCII, sometimes any code units, now and then a paste longer than any entry
    // (64 characters, to keep the runs fast; the unit tests paste 32,767).
    const std::uint8_t how = bytes.next();
    const int length = bytes.next() % 24;
    QString pasted;
    for (int i = 0; i < length; ++i) {
        if (how & 1)
            pasted += QChar(char16_t(bytes.next16()));
        else
            pasted += QChar(char16_t(0x20 + bytes.next() % 0x5F));
    }
    if (how & 2)
        pasted += QString(64 - pasted.size(), pasted.isEmpty() ? QChar(u'X') : pasted.back());

    const State before = stateOf(list);
    const State expected = expectedPaste(list, field, before, pasted);
    list.resetCounts();
    pickListInsert(list, field, pasted);
    const QByteArray call = "pasting " + show(pasted.left(64)) + (pasted.size() > 64 ? "..." : "") + " into "
        + fieldSpec(field).objectName + " holding " + show(before);
    FUZZ_CHECK(stateOf(list) == expected, call + " gave " + show(stateOf(list)) + ", expected " + show(expected));
    FUZZ_CHECK(list.writesWhileDrawn() == 0, call + " wrote while repainting");
    checkSane(list, "a paste");
    if (beginsAnEntry(list.entries(), before.text.left(before.selStart))) {
        qsizetype longest = 0;
        for (const QString &entry : list.entries())
            longest = qMax(longest, entry.size());
        FUZZ_CHECK(beginsAnEntry(list.entries(), list.text()) && list.text().size() <= longest,
                   call + " left " + show(list.text()));
    }
}

// Focus lost: a fragment too short to be an entry is cleared; then the focus comes back with the
// whole text selected.
void leaveAndReturn(RecordingPickList &list, Field field)
{
    const QString before = list.text();
    pickListLostFocus(list, field);
    const qsizetype length = mdlDataValid::trimSpaces(before).size();
    const bool clears = field == Field::cur_pos ? length < 4 : length == 1;
    FUZZ_CHECK(list.text() == (clears ? QString() : before),
               "leaving " + QByteArray(fieldSpec(field).objectName) + " with " + show(before) + " left "
                   + show(list.text()));
    checkSane(list, "the focus loss");
    list.setState(list.text(), 0, int(list.text().size()));
}

// The record loader: a stored text or position is set, then completed as if A had been released.
void load(RecordingPickList &list, Bytes &bytes)
{
    const std::uint8_t how = bytes.next();
    if (how & 1) {
        list.setListIndex(int(qint8(bytes.next())));
    } else {
        const QStringList &entries = list.entries();
        QString text = entries.value(quint16(bytes.next16()) % qMax(1, int(entries.size())));
        text.truncate(bytes.next() % 32);
        if (how & 2)
            text = text.toLower();
        if (how & 4)
            text += QChar(char16_t(bytes.next16()));
        list.setState(text, 0, 0);
    }
    checkSane(list, "the loader's setting");
    complete(list, 65, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Bytes bytes(data, size);
    const Field field = kLists[bytes.next() % kLists.size()];
    RecordingPickList list(pickListEntries(*fieldSpec(field).list));

    for (int step = 0; step < 256 && !bytes.atEnd(); ++step) {
        const std::uint8_t op = bytes.next();
        switch (op % 8) {
        case 0:
            typeCharacter(list, field, bytes.next());
            break;
        case 1:
            if (op & 0x80)
                typeAnyCharacter(list, field, bytes);
            else
                typeCharacter(list, field, bytes.next());
            break;
        case 2:
            // Backspace: its own editing only.
            removeAt(list, true);
            checkSane(list, "Backspace");
            break;
        case 3:
            if (op & 0x80)
                paste(list, field, bytes);
            else if (op & 0x40)
                keypadDigit(list, field, bytes.next());
            else
                namedKey(list, bytes.next());
            break;
        case 4:
            leaveAndReturn(list, field);
            break;
        case 5:
            load(list, bytes);
            break;
        case 6: {
            // Any key code and any mode, on the list as it stands; or the key-release rule with
            // any key code, which the control runs only after a typed character.
            const qint16 keyCode = bytes.next16();
            if (op & 0x80)
                keyUp(list, field, keyCode, qint16(bytes.next() % 8));
            else
                complete(list, keyCode, bytes.next16());
            break;
        }
        default: {
            // A selection made with the mouse; out-of-range values are clamped by the list.
            const int start = bytes.next() % 40;
            list.setState(list.text(), start, bytes.next() % 40);
            checkSane(list, "a selection");
            break;
        }
        }
    }
    return 0;
}
