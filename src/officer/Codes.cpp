/*
 * Builds, once, the lists of values that registration columns store together with what each value
 * means. Most lists come from the entry pick lists, either by position or by the code that opens
 * each entry; sex is fixed, and the states' names come from a table here. listFor finds the list
 * for a column, and meaning looks up a value through a hash index built on its first call from the
 * same lists.
 */
#include "officer/Codes.h"

#include "entry/PickLists.h"

#include <QHash>

namespace Codes {

namespace {

// The list positions a registration stores for race, status, organisation type and
// jurisdiction.
std::vector<Code> byPosition(PickListId list)
{
    // Each entry's value is its position as decimal text, so the third entry is stored as "2".
    std::vector<Code> codes;
    const QStringList &entries = pickListEntries(list);
    for (int i = 0; i < entries.size(); ++i)
        codes.push_back({QString::number(i), entries.at(i)});
    return codes;
}

// Position entries begin with their three-digit code and a blank: the code is stored.
std::vector<Code> byLeadingCode(PickListId list)
{
    std::vector<Code> codes;
    for (const QString &entry : pickListEntries(list))
        codes.push_back({entry.left(3), entry.mid(4)});
    return codes;
}

// The states' list holds the postal codes themselves; their names say what the less familiar
// ones stand for.
std::vector<Code> states()
{
    // Built once and only read; the codes themselves come from the pick list, so a name here whose
    // code is not in that list is never used.
    static const QHash<QString, QString> names = {
        {QStringLiteral("AA"), QStringLiteral("Armed Forces Americas")},
        {QStringLiteral("AE"), QStringLiteral("Armed Forces Europe")},
        {QStringLiteral("AK"), QStringLiteral("Alaska")},
        {QStringLiteral("AL"), QStringLiteral("Alabama")},
        {QStringLiteral("AP"), QStringLiteral("Armed Forces Pacific")},
        {QStringLiteral("AR"), QStringLiteral("Arkansas")},
        {QStringLiteral("AS"), QStringLiteral("American Samoa")},
        {QStringLiteral("AZ"), QStringLiteral("Arizona")},
        {QStringLiteral("CA"), QStringLiteral("California")},
        {QStringLiteral("CM"), QStringLiteral("Northern Mariana Islands (former code)")},
        {QStringLiteral("CO"), QStringLiteral("Colorado")},
        {QStringLiteral("CT"), QStringLiteral("Connecticut")},
        {QStringLiteral("DC"), QStringLiteral("District of Columbia")},
        {QStringLiteral("DE"), QStringLiteral("Delaware")},
        {QStringLiteral("FL"), QStringLiteral("Florida")},
        {QStringLiteral("GA"), QStringLiteral("Georgia")},
        {QStringLiteral("GU"), QStringLiteral("Guam")},
        {QStringLiteral("HI"), QStringLiteral("Hawaii")},
        {QStringLiteral("IA"), QStringLiteral("Iowa")},
        {QStringLiteral("ID"), QStringLiteral("Idaho")},
        {QStringLiteral("IL"), QStringLiteral("Illinois")},
        {QStringLiteral("IN"), QStringLiteral("Indiana")},
        {QStringLiteral("KS"), QStringLiteral("Kansas")},
        {QStringLiteral("KY"), QStringLiteral("Kentucky")},
        {QStringLiteral("LA"), QStringLiteral("Louisiana")},
        {QStringLiteral("MA"), QStringLiteral("Massachusetts")},
        {QStringLiteral("MD"), QStringLiteral("Maryland")},
        {QStringLiteral("ME"), QStringLiteral("Maine")},
        {QStringLiteral("MI"), QStringLiteral("Michigan")},
        {QStringLiteral("MN"), QStringLiteral("Minnesota")},
        {QStringLiteral("MO"), QStringLiteral("Missouri")},
        {QStringLiteral("MP"), QStringLiteral("Northern Mariana Islands")},
        {QStringLiteral("MS"), QStringLiteral("Mississippi")},
        {QStringLiteral("MT"), QStringLiteral("Montana")},
        {QStringLiteral("NC"), QStringLiteral("North Carolina")},
        {QStringLiteral("ND"), QStringLiteral("North Dakota")},
        {QStringLiteral("NE"), QStringLiteral("Nebraska")},
        {QStringLiteral("NH"), QStringLiteral("New Hampshire")},
        {QStringLiteral("NJ"), QStringLiteral("New Jersey")},
        {QStringLiteral("NM"), QStringLiteral("New Mexico")},
        {QStringLiteral("NV"), QStringLiteral("Nevada")},
        {QStringLiteral("NY"), QStringLiteral("New York")},
        {QStringLiteral("OH"), QStringLiteral("Ohio")},
        {QStringLiteral("OK"), QStringLiteral("Oklahoma")},
        {QStringLiteral("OR"), QStringLiteral("Oregon")},
        {QStringLiteral("PA"), QStringLiteral("Pennsylvania")},
        {QStringLiteral("PR"), QStringLiteral("Puerto Rico")},
        {QStringLiteral("RI"), QStringLiteral("Rhode Island")},
        {QStringLiteral("SC"), QStringLiteral("South Carolina")},
        {QStringLiteral("SD"), QStringLiteral("South Dakota")},
        {QStringLiteral("TN"), QStringLiteral("Tennessee")},
        {QStringLiteral("TT"), QStringLiteral("Trust Territory of the Pacific Islands")},
        {QStringLiteral("TX"), QStringLiteral("Texas")},
        {QStringLiteral("UT"), QStringLiteral("Utah")},
        {QStringLiteral("VA"), QStringLiteral("Virginia")},
        {QStringLiteral("VI"), QStringLiteral("U.S. Virgin Islands")},
        {QStringLiteral("VT"), QStringLiteral("Vermont")},
        {QStringLiteral("WA"), QStringLiteral("Washington")},
        {QStringLiteral("WI"), QStringLiteral("Wisconsin")},
        {QStringLiteral("WV"), QStringLiteral("West Virginia")},
        {QStringLiteral("WY"), QStringLiteral("Wyoming")},
    };
    std::vector<Code> codes;
    for (const QString &entry : pickListEntries(PickListId::State)) {
        // A code whose name we do not know stands for itself rather than for a guess.
        codes.push_back({entry, names.value(entry, entry)});
    }
    return codes;
}

std::vector<CodeList> build()
{
    // Each list holds its name, a label, the columns that store it and its codes; the state list
    // serves both h_st and o_st.
    return {
        {QStringLiteral("juris"),
         QStringLiteral("jurisdiction"),
         {QStringLiteral("juris")},
         byPosition(PickListId::Juris)},
        {QStringLiteral("ty_org"),
         QStringLiteral("organisation type"),
         {QStringLiteral("ty_org")},
         byPosition(PickListId::TyOrg)},
        {QStringLiteral("cur_pos"),
         QStringLiteral("position"),
         {QStringLiteral("cur_pos")},
         byLeadingCode(PickListId::CurPos)},
        {QStringLiteral("stat"), QStringLiteral("status"), {QStringLiteral("stat")}, byPosition(PickListId::Stat)},
        {QStringLiteral("race"), QStringLiteral("race"), {QStringLiteral("race")}, byPosition(PickListId::Race)},
        {QStringLiteral("sex"),
         QStringLiteral("sex"),
         {QStringLiteral("sex")},
         {{QStringLiteral("M"), QStringLiteral("Male")}, {QStringLiteral("F"), QStringLiteral("Female")}}},
        {QStringLiteral("state"), QStringLiteral("state"), {QStringLiteral("h_st"), QStringLiteral("o_st")}, states()},
    };
}

}  // namespace

const std::vector<CodeList> &lists()
{
    // The function-local static is built on the first call, and C++ makes that initialisation run
    // once even across threads; the pointers listFor returns stay valid for the rest of the
    // program.
    static const std::vector<CodeList> all = build();
    return all;
}

const CodeList *listFor(const QString &column)
{
    for (const CodeList &list : lists()) {
        // The first list in build's order whose name or one of whose columns matches is returned,
        // so "o_st" gives the state list; with no match the result is nullptr.
        if (list.name == column || list.columns.contains(column))
            return &list;
    }
    return nullptr;
}

std::optional<QString> meaning(const QString &column, const QString &value)
{
    // The index maps each list's name and each of its columns to the same value-to-meaning hash;
    // QHash::insert replaces, so a value that appears twice in a list keeps its later meaning, and
    // a key that several lists share keeps the last of them.
    static const auto index = [] {
        QHash<QString, QHash<QString, QString>> byColumn;
        for (const CodeList &list : lists()) {
            QHash<QString, QString> meanings;
            for (const Code &code : list.codes)
                meanings.insert(code.value, code.meaning);
            byColumn.insert(list.name, meanings);
            for (const QString &c : list.columns)
                byColumn.insert(c, meanings);
        }
        return byColumn;
    }();
    // An unknown column and an unknown value both give nullopt rather than an empty text, so a
    // caller can tell a missing code from one that has a meaning; meaning("o_st", "CA") gives
    // "California" when the state list holds "CA".
    const auto list = index.constFind(column);
    if (list == index.constEnd())
        return std::nullopt;
    const auto found = list->constFind(value);
    if (found == list->constEnd())
        return std::nullopt;
    return *found;
}

}  // namespace Codes
