#include "control/Accessibility.h"

#include "entry/MaskedField.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Each field with the label that captions it. A caption shared by several fields
// ("City/State/Zip:") can be the buddy of its first field only; the others take the part of
// the caption that names them. nullptr: the caption itself, without its colon.
struct Caption
{
    const char *field;
    const char *label;
    const char *name = nullptr;
};

constexpr Caption kCaptions[] = {
    {"mskSocial", "Label23", "Social Security Number"},
    {"txtfirst_name", "lbl_0", "First Name"},
    {"txtlast_name", "lbl_0", "Last Name"},
    {"txtbirth_date", "lbl_1"},
    {"txtsex", "lbl_2"},
    {"txtrace", "Label6"},
    {"txth_addr1", "Label1"},
    {"txth_city", "Label2", "City"},
    {"txth_st", "Label2", "State"},
    {"txth_zip", "Label2", "Zip"},
    {"txth_phone", "Label4"},
    {"txtf_phone", "Label5"},
    {"txtemail", "Label22"},
    {"txto_name", "Label16"},
    {"txto_addr1", "Label15"},
    {"txto_city", "Label14", "City"},
    {"txto_st", "Label14", "State"},
    {"txto_zip", "Label14", "Zip"},
    {"txto_phone", "Label13"},
    {"txtcur_pos", "Label18"},
    {"txtcur_years", "Label19"},
    {"txtstat", "Label21"},
    {"txtty_org", "Label20"},
    {"txtjuris", "Label17"},
};

// The organisation's fields repeat the home address's captions; their description says
// which address they belong to.
constexpr const char *kOrganisationFields[]
    = {"txto_name", "txto_addr1", "txto_city", "txto_st", "txto_zip", "txto_phone"};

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

}  // namespace

namespace Accessibility {

void describe(QWidget *surface)
{
    if (surface->accessibleName().isEmpty())
        surface->setAccessibleName(QStringLiteral("Login"));

    for (const Caption &caption : kCaptions) {
        auto *field = child<QWidget>(surface, caption.field);
        auto *label = child<QLabel>(surface, caption.label);
        // Qt finds a buddy only among the label's siblings; on Linux a pick list's name is
        // read from that relation, so the name is set as well.
        if (!label->buddy() && label->parentWidget() == field->parentWidget())
            label->setBuddy(field);
        setName(field, caption.name ? QString::fromUtf8(caption.name) : withoutColon(label->text()));
        if (auto *masked = qobject_cast<MaskedField *>(field))
            field->setAccessibleDescription(masked->designMask());
    }
    for (const char *name : kOrganisationFields) {
        auto *field = child<QWidget>(surface, name);
        const QString part = QStringLiteral("Organization");
        field->setAccessibleDescription(field->accessibleDescription().isEmpty()
                                            ? part
                                            : part + QStringLiteral(", ") + field->accessibleDescription());
    }

    // Commands are named by their captions; two "OK" commands never show together.
    for (QPushButton *command : surface->findChildren<QPushButton *>())
        command->setAccessibleName(command->text());
    child<QScrollBar>(surface, "VScroll1")->setAccessibleName(QStringLiteral("Registration form position"));

    // The lines that report to the trainee keep their text as their name, so a reader
    // announces what they say; the description tells what kind of line it is.
    child<QLabel>(surface, "lblError")->setAccessibleDescription(QStringLiteral("Error"));
    child<QLabel>(surface, "lblM")->setAccessibleDescription(QStringLiteral("Message"));
    child<QLabel>(surface, "lblNotify")->setAccessibleDescription(QStringLiteral("Notice"));
    child<QLabel>(surface, "lblName")->setAccessibleDescription(QStringLiteral("Trainee"));
}

}  // namespace Accessibility
