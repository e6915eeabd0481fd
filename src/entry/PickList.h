#pragma once

#include <QString>
#include <QStringList>

// What the completion needs of an editable drop-down box: a one-line text with caret and
// selection, a fixed list of entries and a selected position. The same code then runs on
// the real combo box and on a plain value.
class PickList
{
public:
    virtual ~PickList() = default;

    virtual QString text() const = 0;
    // Setting the text it already has changes nothing, caret and selection included;
    // a different text leaves nothing selected and the caret at its end.
    virtual void setText(const QString &text) = 0;

    virtual int selStart() const = 0;
    // Moves the caret to `start` and selects nothing.
    virtual void setSelStart(int start) = 0;
    virtual int selLength() const = 0;
    // Selects `length` characters from the caret on.
    virtual void setSelLength(int length) = 0;

    virtual int listCount() const = 0;
    virtual QString list(int index) const = 0;

    // -1 when no entry is selected.
    virtual int listIndex() const = 0;
    // Selects entry `index` and shows it as the text; an index outside the list selects
    // nothing and empties the text.
    virtual void setListIndex(int index) = 0;

    // Suspends (false) and resumes (true) repainting; calls nest.
    virtual void setRedraw(bool on) = 0;
};

// A pick list held as plain values: the reference behaviour, used by tests and as the
// staging area of the combo box adapter.
class PickListValue : public PickList
{
public:
    explicit PickListValue(QStringList entries = {}) : m_entries(std::move(entries)) { }

    QString text() const override { return m_text; }
    void setText(const QString &text) override
    {
        if (text == m_text)
            return;
        m_text = text;
        m_selStart = m_text.size();
        m_selLength = 0;
    }
    int selStart() const override { return m_selStart; }
    void setSelStart(int start) override
    {
        m_selStart = qBound(0, start, int(m_text.size()));
        m_selLength = 0;
    }
    int selLength() const override { return m_selLength; }
    void setSelLength(int length) override { m_selLength = qBound(0, length, int(m_text.size()) - m_selStart); }
    int listCount() const override { return int(m_entries.size()); }
    QString list(int index) const override { return m_entries.value(index); }
    int listIndex() const override { return m_index; }
    void setListIndex(int index) override
    {
        m_index = (index >= 0 && index < m_entries.size()) ? index : -1;
        setText(m_index >= 0 ? m_entries.at(m_index) : QString());
    }
    void setRedraw(bool on) override { m_redrawDepth += on ? -1 : 1; }

    // Test conveniences.
    void setState(const QString &text, int selStart, int selLength)
    {
        m_text = text;
        setSelStart(selStart);
        setSelLength(selLength);
    }
    int redrawDepth() const { return m_redrawDepth; }
    const QStringList &entries() const { return m_entries; }

private:
    QStringList m_entries;
    QString m_text;
    int m_selStart = 0;
    int m_selLength = 0;
    int m_index = -1;
    int m_redrawDepth = 0;
};
