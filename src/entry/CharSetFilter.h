#pragma once

#include "entry/FieldTable.h"

#include <QValidator>

class QLineEdit;

// Holds a text box to its character set, however text comes in. A typed key is judged by the
// control's key-press rule before it gets here; a paste (Ctrl+V, Shift+Insert, the context
// menu, the middle button), a drop or an input method's text keeps the characters the set
// takes and leaves out the rest. A paste by key is filtered before the field's length cuts it,
// so that "about 12 years" gives 12. Only what comes in is filtered: text already in the field
// (a stored registration, shown as stored) stays as it is.
class CharSetFilter : public QValidator
{
    Q_OBJECT

public:
    // Installs the filter on `edit` (which owns it).
    static CharSetFilter *attach(QLineEdit *edit, CharSet set);
    // Sets the text as given, without filtering: the program's own values.
    static void setTextAsIs(QLineEdit *edit, const QString &text);

    State validate(QString &input, int &pos) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CharSetFilter(QLineEdit *edit, CharSet set);
    // Filtered first, then cut to what the field still holds.
    void paste(bool selection);

    QLineEdit *m_edit;
    CharSet m_set;
    QString m_accepted;  // the text as it stood before the change being validated
    bool m_asIs = false;
};
