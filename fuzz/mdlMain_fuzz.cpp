// Completion in the seven pick lists, driven by random key sequences: key presses change the text
// as the edit box would, then the key-release handler runs; focus changes, the record loader's
// call and direct calls with any key code and mode are mixed in.
//
// After every step the list must be sane (selection inside the text, position -1 or an entry,
// repainting resumed), and every call of CompleteFromList must give exactly the documented result,
// leave its key code and mode alone and write to the list only while repainting is suspended.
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

// Key codes of keys that do not type a character.
constexpr qint16 kKeyEnd = 35;
constexpr qint16 kKeyHome = 36;
constexpr qint16 kKeyLeft = 37;
constexpr qint16 kKeyRight = 39;
constexpr qint16 kKeyDelete = 46;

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
    if (model.selLength() == 0) {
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
    if (!charSetAccepts(fieldSpec(field).charSet, ch))
        return;
    const char16_t c = ch.unicode();
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool capital = letter && c <= u'Z';
    insertChar(list, ch);
    checkSane(list, "a key press");
    keyUp(list, field, qint16(letter ? (c & ~0x20) : (c < 0x80 ? c : 0)), capital ? 1 : 0);
    if (capital)
        keyUp(list, field, KeyCode::Shift, 0);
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

void namedKey(RecordingPickList &list, Field field, std::uint8_t which)
{
    const int size = int(list.text().size());
    const int start = list.selStart();
    const int end = start + list.selLength();
    switch (which % 8) {
    case 0:
        keyUp(list, field, KeyCode::Enter, 0);
        break;
    case 1:
        list.setSelStart(0);
        keyUp(list, field, kKeyHome, 0);
        break;
    case 2:
        list.setSelStart(size);
        keyUp(list, field, kKeyEnd, 0);
        break;
    case 3:
        list.setSelStart(end > start ? start : qMax(0, start - 1));
        keyUp(list, field, kKeyLeft, 0);
        break;
    case 4:
        list.setSelStart(end > start ? end : qMin(size, start + 1));
        keyUp(list, field, kKeyRight, 0);
        break;
    case 5:
        removeAt(list, false);
        keyUp(list, field, kKeyDelete, 0);
        break;
    case 6: {
        // A keypad digit types a digit but never completes.
        const int digit = (which >> 3) % 10;
        insertChar(list, QChar(char16_t(u'0' + digit)));
        keyUp(list, field, qint16(KeyCode::Keypad0 + digit), 0);
        break;
    }
    default:
        keyUp(list, field, KeyCode::Shift, 0);
        break;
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
            removeAt(list, true);
            keyUp(list, field, KeyCode::Backspace, 0);
            break;
        case 3:
            namedKey(list, field, bytes.next());
            break;
        case 4:
            leaveAndReturn(list, field);
            break;
        case 5:
            load(list, bytes);
            break;
        case 6: {
            // Any key code and any mode, on the list as it stands.
            const qint16 keyCode = bytes.next16();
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
