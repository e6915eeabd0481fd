/*
 * Wraps a pick list so tests can count how often redrawing is turned off and on, and how many
 * text, selection and index writes happen, split by whether redrawDepth() was zero at the time.
 */
#pragma once

#include "entry/PickList.h"

// A plain pick list that counts repaint calls and notices writes made while repainting runs.
class RecordingPickList : public PickListValue
{
public:
    using PickListValue::PickListValue;

    void setText(const QString &text) override
    {
        noteWrite();
        PickListValue::setText(text);
    }
    void setSelStart(int start) override
    {
        noteWrite();
        PickListValue::setSelStart(start);
    }
    void setSelLength(int length) override
    {
        noteWrite();
        PickListValue::setSelLength(length);
    }
    void setListIndex(int index) override
    {
        noteWrite();
        PickListValue::setListIndex(index);
    }
    void setRedraw(bool on) override
    {
        // true counts as a resume and false as a suspend; the base class still receives every
        // call.
        ++(on ? m_resumes : m_suspends);
        PickListValue::setRedraw(on);
    }

    void resetCounts() { m_suspends = m_resumes = m_writes = m_writesWhileDrawn = 0; }
    int suspends() const { return m_suspends; }
    int resumes() const { return m_resumes; }
    int writes() const { return m_writes; }
    int writesWhileDrawn() const { return m_writesWhileDrawn; }

private:
    void noteWrite()
    {
        ++m_writes;
        // A write counts as made while drawn only when redrawDepth() reports zero.
        if (redrawDepth() == 0)
            ++m_writesWhileDrawn;
    }

    int m_suspends = 0;
    int m_resumes = 0;
    int m_writes = 0;
    int m_writesWhileDrawn = 0;
};
