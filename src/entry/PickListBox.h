#pragma once

#include "entry/PickList.h"

#include <QComboBox>
#include <QPointer>

#include <optional>

// An editable drop-down box of fixed entries: it starts with an empty text, never adds
// what is typed to its entries, has no completer of Qt's own (the control completes) and
// selects its whole text on every focus gain, however the focus came.
//
// The position it reports (currentIndex) is the one a completion or a choice from the
// drop-down last selected; editing the text afterwards does not change it.
//
// Text that comes in other than by typing (a paste by key or menu, the X11 middle button, an
// input method's text) is not put in by the box: it asks for it with insertRequested(), so that
// its owner applies the list's rule. It takes no drops, and the mouse wheel over it scrolls
// what it stands in rather than change its entry.
class PickListBox : public QComboBox
{
    Q_OBJECT

public:
    explicit PickListBox(const QStringList &entries, QWidget *parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

    // A list the trainee is not in shows the start of its text and no selection (a completed
    // entry would otherwise show its tail, or stay drawn selected while disabled).
    void showStart();

signals:
    // `text` is to go in at the caret, replacing the selection.
    void insertRequested(const QString &text);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The text and selection when the drop-down opened: closing it without a choice (Escape,
    // a click elsewhere) leaves them so.
    struct Before
    {
        QString text;
        int selStart = 0;
        int selLength = 0;
        int cursor = 0;
        int index = -1;
    };
    std::optional<Before> m_beforePopup;
};

// The pick-list interface over a combo box. While repainting is suspended every change is
// staged, and resuming applies the final text, selection and position once; a change made
// while repainting is on applies at once. Applying the text the box already has changes
// nothing, caret and selection included.
class ComboPickList : public PickList
{
public:
    explicit ComboPickList(QComboBox *combo, QStringList entries);

    QString text() const override;
    void setText(const QString &text) override;
    int selStart() const override;
    void setSelStart(int start) override;
    int selLength() const override;
    void setSelLength(int length) override;
    int listCount() const override { return m_stage.listCount(); }
    QString list(int index) const override { return m_stage.list(index); }
    int listIndex() const override;
    void setListIndex(int index) override;
    void setRedraw(bool on) override;

private:
    void snapshot() const;
    void applyIfLive();
    void apply();

    QPointer<QComboBox> m_combo;
    mutable PickListValue m_stage;
    int m_depth = 0;
};
