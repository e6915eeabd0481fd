#pragma once

#include <QChar>
#include <QString>

#include <array>
#include <optional>

// The 23 entry fields of the registration form, in the order of the Enter chain.
enum class Field {
    first_name,
    last_name,
    birth_date,
    sex,
    race,
    h_addr1,
    h_city,
    h_st,
    h_zip,
    h_phone,
    f_phone,
    email,
    o_name,
    o_addr1,
    o_city,
    o_st,
    o_zip,
    o_phone,
    cur_pos,
    cur_years,
    stat,
    ty_org,
    juris,
};

constexpr int kFieldCount = 23;

enum class FieldKind { TextBox, Masked, PickList };

// Which characters a field takes, typed or pasted. Backspace, a key rather than a character,
// is taken by every set.
enum class CharSet {
    Letters,  // names and cities: letters of any script and their accents, space, ' (and U+2019), -, .
    SexCode,  // m, M, f, F, space
    Digits,  // 0-9
    All,  // no filter
    Mask,  // the masked field decides
};

// Which fixed list of entries a pick list offers.
enum class PickListId { Race, State, CurPos, Stat, TyOrg, Juris };

struct FieldSpec
{
    Field field;
    const char *objectName;  // "txtfirst_name", ...
    FieldKind kind;
    int maxLength;  // text boxes; 0 otherwise
    const char *mask;  // masked fields, in the design's form ("##/##/####"); nullptr otherwise
    CharSet charSet;
    std::optional<Field> enterTarget;  // nullopt: Enter moves the focus nowhere
    std::optional<PickListId> list;  // pick lists only
};

const std::array<FieldSpec, kFieldCount> &fieldSpecs();
const FieldSpec &fieldSpec(Field field);
std::optional<Field> fieldByObjectName(const QString &objectName);

// True when the character `ch` (a code point) may stand in a field with this character set.
bool charSetAccepts(CharSet set, char32_t ch);
// The text with every character the set refuses left out, the rest kept in order: what a paste
// puts in. A surrogate pair counts as the one character it encodes.
QString acceptedPart(CharSet set, QStringView text);
// True when every character of `text` is one the set takes.
bool charSetTakes(CharSet set, QStringView text);

// One text per field, indexed by Field: a snapshot of what the form shows.
using FormTexts = std::array<QString, kFieldCount>;

inline QString &at(FormTexts &texts, Field f)
{
    return texts[static_cast<int>(f)];
}
inline const QString &at(const FormTexts &texts, Field f)
{
    return texts[static_cast<int>(f)];
}
