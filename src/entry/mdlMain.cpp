#include "entry/mdlMain.h"

#include "validation/mdlDataValid.h"

#include <optional>

namespace {

// How the key-release and focus-lost handlers differ between the seven lists.
struct PickListRules
{
    bool stateList;  // completes with the whole-entry rule, which keeps a typed state code selected
    bool trims;  // all but the home state, where a typed space is taken back like any character
    bool codeList;  // a position is at least its three-digit code and a blank
};

std::optional<PickListRules> rulesFor(Field field)
{
    switch (field) {
    case Field::race:
    case Field::stat:
    case Field::ty_org:
    case Field::juris:
        return PickListRules{false, true, false};
    case Field::h_st:
        return PickListRules{true, false, false};
    case Field::o_st:
        return PickListRules{true, true, false};
    case Field::cur_pos:
        return PickListRules{false, true, true};
    default:
        return std::nullopt;
    }
}

bool completes(qint16 keyCode)
{
    return (keyCode >= KeyCode::Digit0 && keyCode <= KeyCode::Digit0 + 9)
        || (keyCode >= KeyCode::LetterA && keyCode <= KeyCode::LetterA + 25);
}

// The scan compares the typed text with up to 288 entries on every key release, so the
// comparisons below make no copies. The lists' entries are plain ASCII; for them the upper case
// of a prefix is found character by character. Any other entry takes the general way.
bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// `upper` equals the upper case of `ascii`, a text of ASCII characters.
bool equalsUpperOfAscii(QStringView upper, QStringView ascii)
{
    if (upper.size() != ascii.size())
        return false;
    for (qsizetype k = 0; k < ascii.size(); ++k) {
        const char16_t c = ascii[k].unicode();
        if (upper[k].unicode() != (c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c))
            return false;
    }
    return true;
}

// The entry, upper-cased, equals the typed text upper-cased.
bool sameUpper(const QString &entry, const QString &typedUpper)
{
    return isAscii(entry) ? equalsUpperOfAscii(typedUpper, entry) : entry.toUpper() == typedUpper;
}

// The typed text with the rest of the entry appended gives the entry, case ignored:
// (typed + entry.mid(typedLength)).toUpper() == entry.toUpper(). Upper-casing works character
// by character, so both sides share the upper case of the appended rest, and what remains to
// compare is the typed text with the entry's first typedLength characters (the whole entry
// when it is shorter).
bool completesTo(const QString &typed, const QString &typedUpper, const QString &entry)
{
    const qsizetype length = typed.size();
    const QStringView head = QStringView(entry).left(length);
    // The general way where the prefix is not ASCII or the cut would split a surrogate pair.
    if (!isAscii(head) || (length < entry.size() && entry.at(length).isLowSurrogate()))
        return (typed + entry.mid(length)).toUpper() == entry.toUpper();
    return equalsUpperOfAscii(typedUpper, head);
}

// The scan rewrites the text once per entry passed over; only its final state may be drawn.
class RedrawSuspension
{
public:
    explicit RedrawSuspension(PickList &list) : m_list(list) { m_list.setRedraw(false); }
    ~RedrawSuspension() { m_list.setRedraw(true); }
    RedrawSuspension(const RedrawSuspension &) = delete;
    RedrawSuspension &operator=(const RedrawSuspension &) = delete;

private:
    PickList &m_list;
};

}  // namespace

void mdlMain::CompleteFromList(PickList &list, qint16 &keyCode, qint16 &mode)
{
    if (!completes(keyCode))
        return;

    const QString typed = list.text();
    const QString typedUpper = typed.toUpper();
    const int typedLength = int(typed.size());

    RedrawSuspension suspension(list);
    const int count = list.listCount();
    for (int i = 0; i < count; ++i) {
        const QString entry = list.list(i);
        if (mode == kStateListMode && sameUpper(entry, typedUpper)) {
            // A state code typed out stays an entry: its second letter is selected, so that
            // the next letter replaces it instead of being taken back.
            list.setText(entry);
            list.setSelStart(1);
            list.setSelLength(1);
            return;
        }
        // The typed text with the rest of the entry appended must give the entry; a typed
        // text as long as the entry or longer therefore has to be the entry itself.
        if (completesTo(typed, typedUpper, entry)) {
            list.setListIndex(i);
            list.setText(entry);
            list.setSelStart(typedLength);
            list.setSelLength(int(entry.size()) - typedLength);
            return;
        }
    }
    // Each entry passed over rewrites the typed text and puts the caret after it. A match
    // overwrites all of that, and with drawing suspended only the last rewrite could ever
    // show, so without a match it is made once, after the scan.
    if (count > 0) {
        list.setText(typed);
        list.setSelStart(typedLength);
    }
}

namespace {

bool isEntry(const PickList &list, const QString &text)
{
    if (text.isEmpty())
        return false;
    for (int i = 0; i < list.listCount(); ++i) {
        if (list.list(i) == text)
            return true;
    }
    return false;
}

}  // namespace

void pickListKeyUp(PickList &list, Field field, qint16 keyCode, qint16 shift)
{
    const std::optional<PickListRules> rules = rulesFor(field);
    Q_ASSERT_X(rules.has_value(), "pickListKeyUp", "field is not a pick list");
    if (!rules)
        return;

    qint16 mode = rules->stateList ? kStateListMode : shift;
    mdlMain::CompleteFromList(list, keyCode, mode);

    if (rules->trims)
        list.setText(mdlDataValid::trimSpaces(list.text()));

    // Nothing selected means no entry took the keystroke: the last character goes again. A text
    // that is a whole entry (typed to its very end) stays: nothing was left to complete.
    if (list.selLength() == 0 && !isEntry(list, list.text())) {
        const QString text = list.text();
        if (text.size() <= 1) {
            list.setText(QString());
        } else {
            list.setText(text.left(text.size() - 1));
            list.setSelStart(int(text.size()) - 1);
        }
    }
}

namespace {

// Some entry begins with `text`, case ignored (the empty text begins every entry).
bool beginsAnEntry(const PickList &list, const QString &text)
{
    const QString upper = text.toUpper();
    for (int i = 0; i < list.listCount(); ++i) {
        if (completesTo(text, upper, list.list(i)))
            return true;
    }
    return false;
}

}  // namespace

void pickListInsert(PickList &list, Field field, const QString &inserted)
{
    const std::optional<PickListRules> rules = rulesFor(field);
    Q_ASSERT_X(rules.has_value(), "pickListInsert", "field is not a pick list");
    if (!rules)
        return;

    const QString text = list.text();
    const int start = list.selStart();
    QString kept = text.left(start);
    const QString after = text.mid(start + list.selLength());
    // No text longer than every entry begins one: a paste of any length ends there.
    qsizetype longest = 0;
    for (int i = 0; i < list.listCount(); ++i)
        longest = qMax(longest, list.list(i).size());
    for (qsizetype i = 0; i < inserted.size() && kept.size() < longest; ++i) {
        // A surrogate pair is one character.
        qsizetype units = 1;
        if (inserted.at(i).isHighSurrogate() && i + 1 < inserted.size() && inserted.at(i + 1).isLowSurrogate())
            units = 2;
        const QString candidate = kept + inserted.mid(i, units);
        if (beginsAnEntry(list, candidate))
            kept = candidate;
        i += units - 1;
    }
    const qsizetype caret = kept.size();
    if (!after.isEmpty() && beginsAnEntry(list, kept + after))
        kept += after;

    RedrawSuspension suspension(list);
    list.setText(kept);
    list.setSelStart(int(caret));
    // Completed as after a typed letter; an empty text stays empty rather than offer the first
    // entry.
    if (!kept.isEmpty()) {
        qint16 keyCode = KeyCode::LetterA;
        qint16 mode = rules->stateList ? kStateListMode : qint16(0);
        mdlMain::CompleteFromList(list, keyCode, mode);
    }
}

void pickListLostFocus(PickList &list, Field field)
{
    const std::optional<PickListRules> rules = rulesFor(field);
    Q_ASSERT_X(rules.has_value(), "pickListLostFocus", "field is not a pick list");
    if (!rules)
        return;

    const qsizetype length = mdlDataValid::trimSpaces(list.text()).size();
    if (rules->codeList ? length < 4 : length == 1)
        list.setText(QString());
}
