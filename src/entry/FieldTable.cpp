/*
 * Describes every entry field in one constant table and answers character-set questions for the
 * entry code. Each row pairs a Field with its object name, kind, a length, a mask, a character
 * set, the next field in the Enter chain and a pick list. fieldSpec() indexes the table directly,
 * and fieldByObjectName() searches it row by row. acceptedPart() and charSetTakes() walk text by
 * code point, so a surrogate pair is judged and kept or dropped as a whole.
 */
#include "entry/FieldTable.h"

namespace {

using F = Field;
using K = FieldKind;
using C = CharSet;

// The Enter chain: each field names the next; `juris` ends it.
// clang-format off
const std::array<FieldSpec, kFieldCount> kSpecs{{
    {F::first_name, "txtfirst_name", K::TextBox, 20, nullptr, C::Letters, F::last_name, {}},
    {F::last_name, "txtlast_name", K::TextBox, 20, nullptr, C::Letters, F::birth_date, {}},
    {F::birth_date, "txtbirth_date", K::Masked, 0, "##/##/####", C::Mask, F::sex, {}},
    {F::sex, "txtsex", K::TextBox, 1, nullptr, C::SexCode, F::race, {}},
    {F::race, "txtrace", K::PickList, 0, nullptr, C::All, F::h_addr1, PickListId::Race},
    {F::h_addr1, "txth_addr1", K::TextBox, 25, nullptr, C::All, F::h_city, {}},
    {F::h_city, "txth_city", K::TextBox, 21, nullptr, C::Letters, F::h_st, {}},
    {F::h_st, "txth_st", K::PickList, 0, nullptr, C::All, F::h_zip, PickListId::State},
    {F::h_zip, "txth_zip", K::Masked, 0, "#####-####", C::Mask, F::h_phone, {}},
    {F::h_phone, "txth_phone", K::Masked, 0, "### ###-####", C::Mask, F::f_phone, {}},
    {F::f_phone, "txtf_phone", K::Masked, 0, "### ###-####", C::Mask, F::email, {}},
    {F::email, "txtemail", K::TextBox, 35, nullptr, C::All, F::o_name, {}},
    {F::o_name, "txto_name", K::TextBox, 35, nullptr, C::All, F::o_addr1, {}},
    {F::o_addr1, "txto_addr1", K::TextBox, 25, nullptr, C::All, F::o_city, {}},
    {F::o_city, "txto_city", K::TextBox, 21, nullptr, C::Letters, F::o_st, {}},
    {F::o_st, "txto_st", K::PickList, 0, nullptr, C::All, F::o_zip, PickListId::State},
    {F::o_zip, "txto_zip", K::Masked, 0, "#####-####", C::Mask, F::o_phone, {}},
    {F::o_phone, "txto_phone", K::Masked, 0, "### ###-####", C::Mask, F::cur_pos, {}},
    {F::cur_pos, "txtcur_pos", K::PickList, 0, nullptr, C::All, F::cur_years, PickListId::CurPos},
    {F::cur_years, "txtcur_years", K::TextBox, 2, nullptr, C::Digits, F::stat, {}},
    {F::stat, "txtstat", K::PickList, 0, nullptr, C::All, F::ty_org, PickListId::Stat},
    {F::ty_org, "txtty_org", K::PickList, 0, nullptr, C::All, F::juris, PickListId::TyOrg},
    {F::juris, "txtjuris", K::PickList, 0, nullptr, C::All, {}, PickListId::Juris},
}};
// clang-format on

// Names as people write them: O'Brien (also with the typographic apostrophe a paste brings),
// Mary-Jane, St. Louis, Zoë, Ødegård, and names in any other script, accents typed as combining
// marks included.
bool isNameCharacter(char32_t c)
{
    // Digits, symbols and other punctuation are rejected, so "J4ne" or "A&B" would lose the '4' or
    // the '&'.
    return QChar::isLetter(c) || QChar::isMark(c) || c == U' ' || c == U'\'' || c == U'\u2019' || c == U'-'
        || c == U'.';
}

// Calls `each` with every code point of the text; a lone surrogate stands for itself.
template<typename Each> void forEachCodePoint(QStringView text, Each each)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Example: a character outside the BMP arrives as two units and is passed once, with a
        // two-unit view, so acceptedPart() copies both units or neither.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            each(QChar::surrogateToUcs4(c, text.at(i + 1)), text.mid(i, 2));
            ++i;
        } else {
            each(char32_t(c.unicode()), text.mid(i, 1));
        }
    }
}

}  // namespace

const std::array<FieldSpec, kFieldCount> &fieldSpecs()
{
    return kSpecs;
}

const FieldSpec &fieldSpec(Field field)
{
    // Relies on row i describing the Field whose value is i, so the rows must stay in the enum's
    // order.
    return kSpecs[static_cast<int>(field)];
}

std::optional<Field> fieldByObjectName(const QString &objectName)
{
    // The first row whose object name matches wins; an unknown name gives nullopt.
    for (const FieldSpec &spec : kSpecs) {
        if (objectName == QLatin1String(spec.objectName))
            return spec.field;
    }
    return std::nullopt;
}

bool charSetAccepts(CharSet set, char32_t c)
{
    switch (set) {
    case CharSet::Letters:
        return isNameCharacter(c);
    case CharSet::SexCode:
        // Both cases of M and F are accepted, and so is a space.
        return c == U'M' || c == U'm' || c == U'F' || c == U'f' || c == U' ';
    case CharSet::Digits:
        return c >= U'0' && c <= U'9';
    case CharSet::All:
    // Mask places no limit on characters here.
    case CharSet::Mask:
        return true;
    }
    // Reached only for a value outside the listed enumerators, and such a value accepts
    // everything.
    return true;
}

QString acceptedPart(CharSet set, QStringView text)
{
    QString kept;
    // The kept text is never longer than the input, so this one reservation is enough.
    kept.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c, QStringView units) {
        if (charSetAccepts(set, c))
            kept += units;
    });
    return kept;
}

bool charSetTakes(CharSet set, QStringView text)
{
    bool takes = true;
    // Every code point is still visited after a rejection; the && only holds the result at false.
    // Empty text gives true.
    forEachCodePoint(text, [&](char32_t c, QStringView) { takes = takes && charSetAccepts(set, c); });
    return takes;
}
