/*
 * Moves a registration between the entry form and a tblCandidate row. rowFromForm stores most pick
 * lists by position and the position list by its three-digit code. saveRegistration hands the row
 * to the store together with the row the station last read, so a save that another station
 * overtook comes back as Changed. loadRowIntoForm does the reverse: it cuts over-long values,
 * restores zip masks and list positions, and completes each list as if typed.
 */
#include "record/Registration.h"

#include "entry/PickLists.h"
#include "entry/mdlMain.h"
#include "record/clsDatabaseAccess.h"
#include "validation/mdlDataValid.h"

#include <limits>

using Col = CandidateSchema::Column;

// --- The form ------------------------------------------------------------------------------

FormTexts RegistrationForm::texts() const
{
    FormTexts texts;
    for (const FieldSpec &spec : fieldSpecs())
        at(texts, spec.field) = text(spec.field);
    return texts;
}

FormValues::FormValues()
{
    // Pick-list fields get a list object filled from their entries and no text slot of their own;
    // a masked field starts as its mask's characters, and any other field starts as an empty,
    // non-null text.
    for (const FieldSpec &spec : fieldSpecs()) {
        if (spec.kind == FieldKind::PickList)
            m_lists[static_cast<int>(spec.field)] = std::make_unique<PickListValue>(pickListEntries(*spec.list));
        else if (spec.kind == FieldKind::Masked)
            at(m_texts, spec.field) = QString::fromLatin1(spec.mask);
        else
            at(m_texts, spec.field) = QStringLiteral("");
    }
}

QString FormValues::text(Field field) const
{
    // A field with a list object is read and written through the list; m_texts serves only the
    // other fields.
    if (const auto &list = m_lists[static_cast<int>(field)])
        return list->text();
    return at(m_texts, field);
}

void FormValues::setText(Field field, const QString &text)
{
    if (const auto &list = m_lists[static_cast<int>(field)])
        list->setText(text);
    else
        at(m_texts, field) = text;
}

PickList &FormValues::pickList(Field field)
{
    // Only pick-list fields have a list object, so this may be called only for them; the assert
    // checks that in debug builds.
    Q_ASSERT(m_lists[static_cast<int>(field)]);
    return *m_lists[static_cast<int>(field)];
}

// --- Save ----------------------------------------------------------------------------------

namespace {

QString nonNull(const QString &text)
{
    // An unset field is stored as an empty text, never as null.
    return text.isNull() ? QStringLiteral("") : text;
}

// A list whose choice is stored as its position: a blank list is "0".
QString listPosition(const RegistrationForm &form, Field field)
{
    const QString text = form.text(field);
    // A blank or all-space text gives "0" without asking the list; otherwise the list's current
    // index is stored as a number.
    if (text.trimmed().isEmpty())
        return QStringLiteral("0");
    return QString::number(const_cast<RegistrationForm &>(form).pickList(field).listIndex());
}

// The position list stores the three-digit code that opens its entries.
QString positionCode(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("000");
    // Only the first three characters are kept, then trimmed again: " 173 Firefighter" gives
    // "173", and a blank text gives "000".
    return trimmed.left(3).trimmed();
}

}  // namespace

CandidateRow rowFromForm(const QString &socialNumber, const RegistrationForm &form)
{
    auto text = [&](Field f) { return QVariant(nonNull(form.text(f))); };
    CandidateRow row;
    row[Col::ss_no] = nonNull(socialNumber);
    row[Col::first_name] = text(Field::first_name);
    row[Col::last_name] = text(Field::last_name);
    row[Col::birth_date] = text(Field::birth_date);
    row[Col::sex] = text(Field::sex);
    row[Col::h_addr1] = text(Field::h_addr1);
    row[Col::h_city] = text(Field::h_city);
    row[Col::h_st] = text(Field::h_st);
    row[Col::h_zip] = text(Field::h_zip);
    row[Col::h_phone] = text(Field::h_phone);
    row[Col::f_phone] = text(Field::f_phone);
    row[Col::o_phone] = text(Field::o_phone);
    // race, juris, ty_org and stat are stored as list positions and cur_pos as its code; every
    // other column is the field's text as shown, mask characters included.
    row[Col::race] = listPosition(form, Field::race);
    row[Col::o_name] = text(Field::o_name);
    row[Col::o_addr1] = text(Field::o_addr1);
    row[Col::o_city] = text(Field::o_city);
    row[Col::o_st] = text(Field::o_st);
    row[Col::o_zip] = text(Field::o_zip);
    row[Col::cur_pos] = positionCode(form.text(Field::cur_pos));
    row[Col::juris] = listPosition(form, Field::juris);
    row[Col::ty_org] = listPosition(form, Field::ty_org);
    row[Col::stat] = listPosition(form, Field::stat);
    row[Col::cur_years] = text(Field::cur_years);
    row[Col::email] = text(Field::email);
    return row;
}

SaveOutcome saveRegistration(clsDatabaseAccess &store, const QString &socialNumber, const RegistrationForm &form)
{
    CandidateRow row;
    // Building the row reads the pick lists; an exception there counts as a failed save, and the
    // store is never called.
    try {
        row = rowFromForm(socialNumber, form);
    } catch (const std::exception &) {
        return SaveOutcome::Failed;
    }
    return saveRegistration(store, socialNumber, row);
}

SaveOutcome saveRegistration(clsDatabaseAccess &store, const QString &socialNumber, const CandidateRow &row)
{
    try {
        // A changed registration replaces the number's rows (the design removes them first when
        // EditExisting is set), a new one is added; either only if nobody else saved the number
        // since the station read it, else the later save would silently undo the earlier one.
        const std::optional<CandidateRow> expected
            = store.EditExisting() ? store.foundRow() : std::optional<CandidateRow>();
        switch (store.database().saveRow(socialNumber, row, expected)) {
        case dao::Database::SaveResult::Saved:
            return SaveOutcome::Saved;
        case dao::Database::SaveResult::Changed:
            return SaveOutcome::Changed;
        }
        return SaveOutcome::Failed;
    } catch (const dao::DaoError &error) {
        // A transient store error tells the caller to try again; every other error is final.
        return error.transient() ? SaveOutcome::Retry : SaveOutcome::Failed;
    } catch (const std::exception &) {
        return SaveOutcome::Failed;
    }
}

bool SaveRegistration(clsDatabaseAccess &store, const QString &socialNumber, const RegistrationForm &form)
{
    // Retry and Changed both read as false here, the same as Failed.
    return saveRegistration(store, socialNumber, form) == SaveOutcome::Saved;
}

// --- Load ----------------------------------------------------------------------------------

int leadingInteger(const QString &text)
{
    // A lenient integer parse: leading spaces and one sign are skipped, and digits are read up to
    // the first non-digit. No digits gives 0, " 12abc" gives 12, "-3" gives -3, and a magnitude
    // above int's maximum gives -1.
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - u'0');
        // The test runs after each digit, so the qint64 never overflows: before the test the value
        // is at most ten times int's maximum plus 9.
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return int(negative ? -value : value);
}

QString zipForMask(const QVariant &value)
{
    const QString text = value.toString();
    const QString t = text.trimmed();
    // A six-character zip such as "22150-" gets "####", and a five-character one such as "22150"
    // gets "-####", so both give "22150-####" for the mask; any other length is returned as
    // stored, untrimmed.
    if (t.size() == 6)
        return t + QStringLiteral("####");
    if (t.size() == 5)
        return t + QStringLiteral("-####");
    return text;
}

namespace {

bool nullOrEmpty(const QVariant &value)
{
    return value.isNull() || value.toString().isEmpty();
}

// As if the trainee had released the A key in the list.
void completeAsTyped(RegistrationForm &form, Field field)
{
    qint16 keyCode = KeyCode::LetterA;
    qint16 mode = 1;
    mdlMain::CompleteFromList(form.pickList(field), keyCode, mode);
}

void setListPosition(RegistrationForm &form, Field field, const QVariant &value)
{
    form.pickList(field).setListIndex(leadingInteger(value.toString()));
}

}  // namespace

void loadRowIntoForm(const CandidateRow &storedRow, RegistrationForm &form)
{
    // A row written by other means may hold more than a field takes: the form never gets
    // more than the column's length (a text of megabytes would stall the control).
    CandidateRow row = storedRow;
    for (int c = 0; c < CandidateSchema::kColumnCount; ++c) {
        const int most = CandidateSchema::maxLength(Col(c));
        // Lengths are counted in UTF-16 code units, and a null value stays null.
        if (!row[c].isNull() && row[c].toString().size() > most) {
            QString cut = row[c].toString().left(most);
            if (cut.back().isHighSurrogate())  // never half a character
                cut.chop(1);
            row[c] = cut;
        }
    }
    auto value = [&](Col c) { return row[c].toString(); };

    form.setText(Field::first_name, value(Col::first_name));
    form.setText(Field::last_name, value(Col::last_name));
    QString birth = value(Col::birth_date);
    form.setText(Field::birth_date, mdlDataValid::NormalizeDate(birth));
    form.setText(Field::sex, value(Col::sex));
    form.setText(Field::h_addr1, value(Col::h_addr1));
    form.setText(Field::h_city, value(Col::h_city));
    // The state lists take the stored text itself, not a position as the lists further down do.
    form.pickList(Field::h_st).setText(value(Col::h_st));
    form.setText(Field::h_zip, zipForMask(row[Col::h_zip]));
    form.setText(Field::h_phone, value(Col::h_phone));
    // A phone column with at most one non-space character leaves the field's present text in
    // place.
    if (value(Col::f_phone).trimmed().size() > 1)
        form.setText(Field::f_phone, value(Col::f_phone));
    if (value(Col::o_phone).trimmed().size() > 1)
        form.setText(Field::o_phone, value(Col::o_phone));
    form.setText(Field::email, value(Col::email));

    // An empty race leaves the list untouched; otherwise the stored number becomes the list's
    // index and the list is completed as if typed.
    if (!nullOrEmpty(row[Col::race])) {
        setListPosition(form, Field::race, row[Col::race]);
        completeAsTyped(form, Field::race);
    }

    // A registration without an organisation leaves that section as it is.
    if (value(Col::o_name).isEmpty())
        return;

    form.setText(Field::o_name, value(Col::o_name));
    form.setText(Field::o_addr1, value(Col::o_addr1));
    form.setText(Field::o_city, value(Col::o_city));
    form.pickList(Field::o_st).setText(value(Col::o_st));
    form.setText(Field::o_zip, zipForMask(row[Col::o_zip]));
    form.setText(Field::cur_years, value(Col::cur_years));

    // An empty position code is shown as "000", the same code a blank position is saved as, so
    // load and save agree.
    form.pickList(Field::cur_pos).setText(nullOrEmpty(row[Col::cur_pos]) ? QStringLiteral("000") : value(Col::cur_pos));
    completeAsTyped(form, Field::cur_pos);

    // For these three lists an empty value selects index 0 instead of leaving the list as it was,
    // and each list is completed afterwards.
    for (const auto &[field, column] : {std::pair{Field::juris, Col::juris}, std::pair{Field::ty_org, Col::ty_org},
                                        std::pair{Field::stat, Col::stat}}) {
        if (nullOrEmpty(row[column]))
            form.pickList(field).setListIndex(0);
        else
            setListPosition(form, field, row[column]);
        completeAsTyped(form, field);
    }
}

void LoadRegistration(clsDatabaseAccess &store, RegistrationForm &form)
{
    loadRowIntoForm(store.recRef().currentRow(), form);
}
