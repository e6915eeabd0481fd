#include "control/Accessibility.h"

#include "entry/MaskedField.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QValidator>

#include <algorithm>
#include <vector>

namespace {

// Each field with the label that captions it. A caption names its field for a screen reader
// (the field's label relation) only where it is that field's alone: "First/ Last Name:" and
// "City/State/Zip:" stand for several fields, the organisation repeats the home address's
// captions, and the number screen's title asks for the number; those fields are named on their
// own and keep no label relation. nullptr: the caption itself, without its colon.
struct Caption
{
    const char *field;
    const char *label;
    const char *name = nullptr;
};

constexpr Caption kCaptions[] = {
    {"mskSocial", "Label23", QT_TRANSLATE_NOOP("Accessibility", "Social Security Number")},
    {"txtfirst_name", "lbl_0", QT_TRANSLATE_NOOP("Accessibility", "First name")},
    {"txtlast_name", "lbl_0", QT_TRANSLATE_NOOP("Accessibility", "Last name")},
    {"txtbirth_date", "lbl_1"},
    {"txtsex", "lbl_2"},
    {"txtrace", "Label6"},
    {"txth_addr1", "Label1"},
    {"txth_city", "Label2", QT_TRANSLATE_NOOP("Accessibility", "City")},
    {"txth_st", "Label2", QT_TRANSLATE_NOOP("Accessibility", "State")},
    {"txth_zip", "Label2", QT_TRANSLATE_NOOP("Accessibility", "Zip")},
    {"txth_phone", "Label4"},
    {"txtf_phone", "Label5"},
    {"txtemail", "Label22"},
    {"txto_name", "Label16"},
    {"txto_addr1", "Label15", QT_TRANSLATE_NOOP("Accessibility", "Organisation street name")},
    {"txto_city", "Label14", QT_TRANSLATE_NOOP("Accessibility", "Organisation city")},
    {"txto_st", "Label14", QT_TRANSLATE_NOOP("Accessibility", "Organisation state")},
    {"txto_zip", "Label14", QT_TRANSLATE_NOOP("Accessibility", "Organisation zip")},
    {"txto_phone", "Label13"},
    {"txtcur_pos", "Label18"},
    {"txtcur_years", "Label19"},
    {"txtstat", "Label21"},
    {"txtty_org", "Label20"},
    {"txtjuris", "Label17"},
};

// On Linux a pick list is named only through its label relation (Qt gives its text as its
// name), and the two State lists share their row's caption with the city. The comma drawn
// before each State list is its own label: it becomes the list's buddy, named as the list is,
// while it still shows ",".
struct StateComma
{
    const char *comma;
    const char *list;
};
constexpr StateComma kStateCommas[] = {{"Label3", "txth_st"}, {"Label12", "txto_st"}};

QString translated(const char *text)
{
    return QCoreApplication::translate("Accessibility", text);
}

// Each mask of the design, said as a trainee would be told it.
struct MaskWords
{
    const char *mask;
    const char *words;
};
constexpr MaskWords kMaskWords[] = {
    {"###-##-####", QT_TRANSLATE_NOOP("usrLogin", "nine digits, like 123-45-6789")},
    {"##/##/####", QT_TRANSLATE_NOOP("usrLogin", "month, day and year in eight digits, like 01/05/1964")},
    {"#####-####", QT_TRANSLATE_NOOP("usrLogin", "five digits, or nine for ZIP+4, like 20850-1234")},
    {"### ###-####", QT_TRANSLATE_NOOP("usrLogin", "ten digits with the area code, like 301 555-1234")},
};

template<typename T> T *child(QWidget *surface, const char *name)
{
    T *widget = surface->findChild<T *>(QString::fromLatin1(name));
    Q_ASSERT_X(widget, "Accessibility", name);
    return widget;
}

QString withoutColon(QString caption)
{
    caption = caption.trimmed();
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    return caption.trimmed();
}

void setName(QWidget *widget, const QString &name)
{
    widget->setAccessibleName(name);
    // An editable pick list shows its line edit as a child of its own.
    if (auto *combo = qobject_cast<QComboBox *>(widget); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(name);
}

// A line edit of the form as a screen reader reads it. It differs from Qt's own interface for
// a line edit in one answer: asked for the run of text attributes around an offset, Qt's gives
// an empty run (from the offset to itself). Orca joins the runs of a line to find the line's
// text, so it ended every field one character early ("Smit selected" for "Smith"). A line edit
// has no attributes of its own: one run spans its whole text.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    explicit LineEditAccessible(QLineEdit *edit) : QAccessibleWidget(edit, QAccessible::EditableText) { }

    QLineEdit *edit() const { return static_cast<QLineEdit *>(object()); }

    // The text as read. A hidden (password) text is not read at all.
    virtual QString readText() const
    {
        return edit()->echoMode() == QLineEdit::Normal ? edit()->displayText() : QString();
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !edit()->isReadOnly();
        state.readOnly = edit()->isReadOnly();
        state.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return readText();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        replaceText(0, characterCount(), text);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTextInterface. Offsets are kept within the text as read.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        const int count = characterCount();
        *startOffset = qMin(edit()->selectionStart(), count);
        *endOffset = qMin(edit()->selectionEnd(), count);
    }
    int selectionCount() const override
    {
        int start = 0, end = 0;
        selection(0, &start, &end);
        return end > start ? 1 : 0;
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return qMin(edit()->cursorPosition(), characterCount()); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset < 0 || endOffset < startOffset)
            return QString();
        return readText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(readText().size()); }
    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset >= characterCount())
            return QRect();
        // Measured from the caret, which Qt places where the text is scrolled to.
        const QString shown = edit()->displayText();
        const QFontMetrics metrics = edit()->fontMetrics();
        const QRect caret = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int cursor = qMin(edit()->cursorPosition(), int(shown.size()));
        const int x = caret.left() + metrics.horizontalAdvance(shown.left(offset))
            - metrics.horizontalAdvance(shown.left(cursor));
        const QRect local(x, caret.top(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
        return QRect(edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const int position = edit()->cursorPositionAt(edit()->mapFromGlobal(point));
        return qBound(0, position, characterCount());
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    // The run of attributes that holds `offset`: the whole text, which has none.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const int count = characterCount();
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        *startOffset = 0;
        *endOffset = count;
        return QString();
    }

    // QAccessibleEditableTextInterface: a client edits what a trainee could, never a read-only
    // field, and what the line edit's validator refuses stays out.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        const QString old = edit()->text();
        if (edit()->isReadOnly() || startOffset < 0 || endOffset < startOffset || endOffset > old.size())
            return;
        QString changed = old;
        changed.replace(startOffset, endOffset - startOffset, text);
        if (const QValidator *validator = edit()->validator()) {
            int position = 0;
            if (validator->validate(changed, position) != QValidator::Acceptable)
                return;
        }
        edit()->setText(changed);
    }
};

// A masked field as a screen reader should read it: its text is what the trainee typed, not
// the mask's literals and placeholders, with the caret and selection within that text
// (the typed text is a prefix of the shown mask form, so offsets are the same). It is
// edited by keys only: the mask decides what a key puts where.
class MaskedFieldAccessible : public LineEditAccessible
{
public:
    explicit MaskedFieldAccessible(MaskedField *field) : LineEditAccessible(field) { }

    QString readText() const override { return static_cast<MaskedField *>(edit())->typedText(); }

    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value)
            LineEditAccessible::setText(t, text);
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::EditableTextInterface)
            return nullptr;
        return LineEditAccessible::interface_cast(type);
    }
};

// The announcer is a notification whose name is its message.
class AnnouncerAccessible : public QAccessibleWidget
{
public:
    explicit AnnouncerAccessible(QWidget *announcer) : QAccessibleWidget(announcer, QAccessible::Notification) { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<Accessibility::Announcer *>(widget())->lastMessage();
        return QAccessibleWidget::text(t);
    }
};

// A pick list as Qt presents an editable combo box (on Linux its name is its text, or its
// accessible name while it is empty: a screen reader names it by its label relation), plus its
// state: read only while its line edit is, editable otherwise. Qt's own interface reports neither, so a read-only list
// was presented as one the trainee could change.
class PickListAccessible : public QAccessibleWidget
{
public:
    explicit PickListAccessible(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) { }

    QComboBox *combo() const { return static_cast<QComboBox *>(object()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const bool readOnly = combo()->lineEdit() && combo()->lineEdit()->isReadOnly();
        state.readOnly = readOnly;
        state.editable = !readOnly;
        return state;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        // An empty list is named as the widget is.
        if (t == QAccessible::Name && !combo()->currentText().isEmpty())
            return combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    // The line edit has no focus of its own (the list is its focus proxy), yet it is what a
    // reader reads and edits.
    QAccessibleInterface *focusChild() const override
    {
        if (combo()->lineEdit() && combo()->hasFocus())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return QAccessibleWidget::focusChild();
    }

    // Its actions open and close the list; a read-only list does not open.
    QStringList actionNames() const override
    {
        if (combo()->lineEdit() && combo()->lineEdit()->isReadOnly())
            return {};
        return {showMenuAction(), pressAction()};
    }
    void doAction(const QString &name) override
    {
        if (!actionNames().contains(name))
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
};

// Set on a container whose children are listed in reading order (listInReadingOrder()).
constexpr char kReadingOrderProperty[] = "prjDaroReadingOrder";

// A container whose children are listed in reading order: row by row from the top, left to
// right in a row. Qt lists a widget's children in stacking order, which the layout builds back
// to front, so a screen reader's review of a panel would read it backwards.
class ReadingOrderAccessible : public QAccessibleWidget
{
public:
    explicit ReadingOrderAccessible(QWidget *container) : QAccessibleWidget(container) { }

    int childCount() const override { return int(ordered().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QAccessibleInterface *> children = ordered();
        return index >= 0 && index < children.size() ? children.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return int(ordered().indexOf(const_cast<QAccessibleInterface *>(child)));
    }

private:
    QList<QAccessibleInterface *> ordered() const
    {
        struct Placed
        {
            QAccessibleInterface *iface;
            QRect rect;
            int row = 0;
        };
        std::vector<Placed> placed;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            if (QAccessibleInterface *iface = QAccessibleWidget::child(i)) {
                const QWidget *w = iface->object() && iface->object()->isWidgetType()
                    ? static_cast<const QWidget *>(iface->object())
                    : nullptr;
                placed.push_back({iface, w ? w->geometry() : QRect()});
            }
        }
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed &a, const Placed &b) { return a.rect.top() < b.rect.top(); });
        // A widget starts a new row when its top lies below the middle of the row's first one,
        // so that a caption and its field, a few pixels apart, share a row.
        int row = 0;
        int rowMiddle = 0;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            if (i == 0 || placed[i].rect.top() > rowMiddle) {
                row = int(i);
                rowMiddle = placed[i].rect.top() + placed[i].rect.height() / 2;
            }
            placed[i].row = row;
        }
        std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
            return a.row != b.row ? a.row < b.row : a.rect.left() < b.rect.left();
        });
        QList<QAccessibleInterface *> children;
        for (const Placed &p : placed)
            children << p.iface;
        return children;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (object->property(kReadingOrderProperty).toBool())
        return new ReadingOrderAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("PickListBox"))
        return new PickListAccessible(static_cast<QComboBox *>(object));
    if (className == QLatin1String("MaskedField"))
        return new MaskedFieldAccessible(static_cast<MaskedField *>(object));
    // The form's text boxes and the pick lists' line edits; a host's own line edits keep Qt's.
    if (className == QLatin1String("TextBox")
        || (className == QLatin1String("QLineEdit") && object->parent() && object->parent()->inherits("PickListBox")))
        return new LineEditAccessible(static_cast<QLineEdit *>(object));
    if (className == QLatin1String("Accessibility::Announcer"))
        return new AnnouncerAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

}  // namespace

namespace Accessibility {

QString formatInWords(const QString &designMask)
{
    for (const MaskWords &words : kMaskWords) {
        if (designMask == QLatin1String(words.mask))
            return QCoreApplication::translate("usrLogin", words.words);
    }
    return designMask;
}

Announcer::Announcer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
    m_delay.setSingleShot(true);
    m_delay.setInterval(kDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &Announcer::showMessage);
}

void Announcer::say(const QString &message)
{
    m_message = message.trimmed();
    hide();
    m_delay.start();
}

void Announcer::showMessage()
{
    if (m_message.isEmpty())
        return;
    setAccessibleName(m_message);
    show();
}

void installInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setReadOnly(QWidget *field, bool readOnly)
{
    auto *combo = qobject_cast<QComboBox *>(field);
    if (!combo)
        return;  // a line edit tells of its own state
    // Orca reads no state of a combo box, only its description.
    combo->setAccessibleDescription(readOnly ? translated(QT_TRANSLATE_NOOP("Accessibility", "read only")) : QString());
    QAccessible::State changed;
    changed.readOnly = true;
    changed.editable = true;
    QAccessibleStateChangeEvent event(combo, changed);
    QAccessible::updateAccessibility(&event);
}

void listInReadingOrder(QWidget *container)
{
    container->setProperty(kReadingOrderProperty, true);
}

void describe(QWidget *surface)
{
    if (surface->accessibleName().isEmpty())
        surface->setAccessibleName(QCoreApplication::translate("usrLogin", "Login"));

    for (const Caption &caption : kCaptions) {
        auto *field = child<QWidget>(surface, caption.field);
        auto *label = child<QLabel>(surface, caption.label);
        // Qt finds a buddy only among the label's siblings; on Linux a pick list's name is
        // read from that relation, so the name is set as well. A screen reader prefers the
        // label to the name: a field named apart from its caption has no label.
        if (!caption.name && !label->buddy() && label->parentWidget() == field->parentWidget())
            label->setBuddy(field);
        setName(field, caption.name ? translated(caption.name) : withoutColon(label->text()));
        if (auto *masked = qobject_cast<MaskedField *>(field))
            field->setAccessibleDescription(formatInWords(masked->designMask()));
    }
    for (const StateComma &state : kStateCommas) {
        auto *comma = child<QLabel>(surface, state.comma);
        auto *list = child<QWidget>(surface, state.list);
        comma->setBuddy(list);
        comma->setAccessibleName(list->accessibleName());
    }

    // Commands are named by their captions; two "OK" commands never show together.
    for (QPushButton *command : surface->findChildren<QPushButton *>())
        command->setAccessibleName(command->text());
    child<QScrollBar>(surface, "VScroll1")
        ->setAccessibleName(QCoreApplication::translate("usrLogin", "Registration form position"));

    // The lines that report to the trainee keep their text as their name, so a reader
    // announces what they say; the description tells what kind of line it is.
    child<QLabel>(surface, "lblError")->setAccessibleDescription(QCoreApplication::translate("usrLogin", "Error"));
    child<QLabel>(surface, "lblM")->setAccessibleDescription(QCoreApplication::translate("usrLogin", "Message"));
    child<QLabel>(surface, "lblNotify")->setAccessibleDescription(QCoreApplication::translate("usrLogin", "Notice"));
    child<QLabel>(surface, "lblName")->setAccessibleDescription(QCoreApplication::translate("usrLogin", "Trainee"));
}

}  // namespace Accessibility
