#pragma once

#include <QLineEdit>

#include <functional>

// A one-line field with an input mask whose text, as the rest of the control reads it, is
// the mask form: one character per position, the literals included and "#" in every
// position not yet filled ("###-##-####" when empty, "123-45-####" when partly typed).
// It selects its whole text whenever it gains the focus. Copying or cutting gives what was
// typed, without placeholders ("301 55" from "301 55#-####"); a paste puts in the digits of the
// pasted text, as if they were typed.
class MaskedField : public QLineEdit
{
    Q_OBJECT

public:
    // `designMask` uses "#" for a digit position, every other character being a literal.
    explicit MaskedField(const QString &designMask, QWidget *parent = nullptr);

    QString maskedText() const { return displayText(); }
    // A digit fills its position and "#" leaves it unfilled; the mask itself empties the field.
    void setMaskedText(const QString &text);
    QString designMask() const { return m_designMask; }
    // What the trainee has typed, as a screen reader should read it: the mask form up to the
    // last filled position, an unfilled position before it a space ("123-45" for
    // "123-45-####"); empty when nothing is filled.
    QString typedText() const;

    // "###-##-####" -> "000-00-0000;#": in Qt's syntax "#" means digit or sign.
    static QString qtInputMask(const QString &designMask);

    // The selected part as typed: its digits with the literals between them, no placeholders.
    QString typedSelection() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitFontToMask();
    void copyTyped();
    void cutTyped();
    void pasteDigits(bool selection);

    QString m_designMask;
    bool m_fitting = false;
};

// Selects a line edit's whole text after it gained the focus. A mouse press that gave the
// focus would move the caret afterwards, so then the selection waits until it is handled.
void selectAllOnFocus(QLineEdit *edit, Qt::FocusReason reason);

// Shows a line edit's standard context menu, with the Cut, Copy or Paste entries doing the
// field's own thing where one is given (the keys and the menu then do the same).
struct EditActions
{
    std::function<void()> cut, copy, paste;
};
void showContextMenu(QLineEdit *edit, const QPoint &globalPos, const EditActions &actions);

// The clipboard's text, or on X11 the selection's.
QString clipboardText(bool selection = false);

// Inserts `text` at the caret, replacing the selection, as one undo step of its own (as the
// line edit's own paste does), so that Ctrl+Z takes back the paste and not what was typed before.
void insertAsOneStep(QLineEdit *edit, const QString &text);

// Gives a field of the form the focus the way a screen reader can follow: Qt tells assistive
// technology of a focus change only after the line edit has moved its caret and selected its
// text (which it does on Tab), and a screen reader that hears of the caret first takes the
// field as already focused and never says its name. So the caret stays put while the focus
// comes (`event` with its reason made neutral goes to QLineEdit), and the whole text is
// selected once Qt has told of the focus.
void focusInSelectingAll(QLineEdit *edit, QFocusEvent *event, const std::function<void(QFocusEvent *)> &base);

// A text box of the form: a line edit that takes the focus as focusInSelectingAll() says.
class TextBox : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override;
};
