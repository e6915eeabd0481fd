#pragma once

#include "entry/FieldTable.h"
#include "entry/PickList.h"
#include "record/CandidateSchema.h"

#include <QVariant>

#include <array>
#include <memory>

class clsDatabaseAccess;
namespace dao {
class Recordset;
}

// The registration form as the save and the load see it: 23 fields read and written as
// text (a masked field's text in its mask form), and the pick lists.
class RegistrationForm
{
public:
    virtual ~RegistrationForm() = default;
    virtual QString text(Field field) const = 0;
    virtual void setText(Field field, const QString &text) = 0;
    // Only for the seven pick lists.
    virtual PickList &pickList(Field field) = 0;

    FormTexts texts() const;
};

// The form held as plain values; masked fields keep whatever text they are given.
class FormValues : public RegistrationForm
{
public:
    FormValues();
    QString text(Field field) const override;
    void setText(Field field, const QString &text) override;
    PickList &pickList(Field field) override;
    PickListValue &list(Field field) { return static_cast<PickListValue &>(pickList(field)); }

private:
    FormTexts m_texts;
    std::array<std::unique_ptr<PickListValue>, kFieldCount> m_lists;
};

// The row a save writes: every column as text, in the column order.
CandidateRow rowFromForm(const QString &socialNumber, const RegistrationForm &form);

// Fills the form from a stored row (nulls read as empty text where a text is needed).
void loadRowIntoForm(const CandidateRow &row, RegistrationForm &form);

// How a save ended.
enum class SaveOutcome {
    Saved,  // the form is the number's one stored registration
    Changed,  // another station changed (or made) the registration meanwhile: nothing written
    Retry,  // a fault that may pass (server unreachable, a failover, a lock or time bound): nothing written
    Failed,  // a fault that trying again will not mend (rights refused, a broken table)
};

// Writes the form as the one row of `socialNumber`, in place of the number's stored rows, if
// the store still holds what the station showed: with EditExisting set, the row the store's
// last found() made current; without it, no row at all (dao::Database::saveRow). A failure
// keeps the old registration and a number never has two.
SaveOutcome saveRegistration(clsDatabaseAccess &store, const QString &socialNumber, const RegistrationForm &form);
// The same for the row the form gave (rowFromForm), read from the form beforehand.
SaveOutcome saveRegistration(clsDatabaseAccess &store, const QString &socialNumber, const CandidateRow &row);
// The same, true only when saved.
bool SaveRegistration(clsDatabaseAccess &store, const QString &socialNumber, const RegistrationForm &form);

// Fills the form from the row the store's last look-up made current.
void LoadRegistration(clsDatabaseAccess &store, RegistrationForm &form);

// A stored ZIP code laid out for the mask, as the load does it: "12345-" and "12345" (blanks
// around them ignored) gain the unfilled extension; any other text is left as it is.
QString zipForMask(const QVariant &value);

// The integer a text begins with (blanks and a sign allowed before the digits), 0 when it
// does not begin with one; -1 for a number beyond the range of int.
int leadingInteger(const QString &text);
