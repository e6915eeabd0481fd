/*
 * Checks the control's static layout table against its own invariants and against the entry
 * layer's field table. Every slot walks layoutTable() in table order, so table order itself is
 * under test: containers kept together, each parent listed before its contents, and one tab
 * sequence over all items. Form fields, meaning pctInner's children that are not labels, are
 * matched in both directions with fieldSpecs() and fieldByObjectName(). items() probes chosen rows
 * by object name through layoutItem(). The helpers convert the table's Latin-1 C strings and
 * classify rows.
 */
#include "control/LayoutTable.h"
#include "entry/FieldTable.h"

#include <QRect>
#include <QSet>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cstring>

namespace {

// Object names are Latin-1 C strings, so every QSet and QStringList comparison below goes through
// this QString form.
QString name(const LayoutItem &item)
{
    return QString::fromLatin1(item.objectName);
}

// nullptr stays a null string, so "no caption" and "empty caption" remain distinguishable.
QString text(const char *s)
{
    return s ? QString::fromLatin1(s) : QString();
}

// The null check comes first because surface items have no parent, and strcmp must never be handed
// a null pointer.
bool isFormField(const LayoutItem &item)
{
    return item.parent && std::strcmp(item.parent, "pctInner") == 0 && item.kind != WidgetKind::Label;
}

// The mirror of isFormField, so together the two split pctInner's children with no overlap.
bool isFormLabel(const LayoutItem &item)
{
    return item.parent && std::strcmp(item.parent, "pctInner") == 0 && item.kind == WidgetKind::Label;
}

// A FieldKind outside the three cases yields Panel, so formFieldsMatchFieldTable fails for that
// field unless the item is itself a panel.
WidgetKind widgetKindOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::TextBox:
        return WidgetKind::TextBox;
    case FieldKind::Masked:
        return WidgetKind::Masked;
    case FieldKind::PickList:
        return WidgetKind::PickList;
    }
    return WidgetKind::Panel;
}

}  // namespace

// Each private slot runs as one QtTest case, and items runs once for each row that items_data
// adds.
class LayoutTableTest : public QObject
{
    Q_OBJECT

private slots:
    void containersAreWellFormed();
    void tabIndexesFormOneSequence();
    void formFieldsMatchFieldTable();
    void formTabOrder();
    void initialState();
    void formLabelsShareTheFormLook();
    void items_data();
    void items();
    void lookup();
};

// Names are unique; each parent is a panel made before its contents; each container's items lie together, in the
// order surface, bottom bar, number screen, new-trainee, registered, viewport, form.
void LayoutTableTest::containersAreWellFormed()
{
    // seen catches duplicate names; panelsSoFar holds the panels already passed, so a parent must
    // come before its contents; containerOrder records each container when its first run of items
    // begins.
    QSet<QString> seen;
    QSet<QString> panelsSoFar;
    QStringList containerOrder;
    // No real container is named "<start>", so the very first item always opens a run.
    QString previousParent = QStringLiteral("<start>");
    for (const LayoutItem &item : layoutTable()) {
        QVERIFY2(item.objectName, "an item without a name");
        QVERIFY2(!seen.contains(name(item)), item.objectName);
        seen.insert(name(item));

        // Items with no parent are grouped under the pseudo-name "<surface>", which is exempt from
        // the parent check on the next line.
        const QString parent = item.parent ? QString::fromLatin1(item.parent) : QStringLiteral("<surface>");
        if (item.parent)
            QVERIFY2(panelsSoFar.contains(parent), item.objectName);
        // Example: with parents A, A, B, A, the parent changes at the fourth item while A is
        // already in containerOrder, so the check reports "split container A".
        if (parent != previousParent) {
            QVERIFY2(!containerOrder.contains(parent), qPrintable(QStringLiteral("split container ") + parent));
            containerOrder << parent;
            previousParent = parent;
        }
        // A panel is added only after its own parent was checked, so no panel can count as its own
        // parent.
        if (item.kind == WidgetKind::Panel)
            panelsSoFar.insert(name(item));
    }
    QCOMPARE(
        containerOrder,
        (QStringList{"<surface>", "Picture1", "pctSocial", "pctNewStudent", "pctRegStudent", "pctOuter", "pctInner"}));

    // A second pass keeps only top-level items, in table order.
    QStringList surface;
    for (const LayoutItem &item : layoutTable()) {
        if (!item.parent)
            surface << name(item);
    }
    QCOMPARE(surface, (QStringList{"Picture1", "pctSocial", "pctNewStudent", "pctRegStudent", "pctOuter"}));
}

// One tab sequence over the whole control, labels included: every item has a distinct index, none missing.
void LayoutTableTest::tabIndexesFormOneSequence()
{
    QList<int> indexes;
    for (const LayoutItem &item : layoutTable())
        indexes << item.tabIndex;
    // After sorting, position i must hold i, which proves the indexes run 0..n-1 with no gaps or
    // repeats; {0, 1, 1, 3} fails at position 2, where 1 is compared with 2.
    std::sort(indexes.begin(), indexes.end());
    for (int i = 0; i < indexes.size(); ++i)
        QCOMPARE(indexes.at(i), i);
    // Each item gives one index, so this also pins the table at 73 items.
    QCOMPARE(indexes.size(), 73);
}

void LayoutTableTest::formFieldsMatchFieldTable()
{
    // Counting up to kFieldCount, together with the reverse loop below and the unique names
    // checked in containersAreWellFormed, makes the form's fields and the field table the same
    // set.
    int fields = 0;
    for (const LayoutItem &item : layoutTable()) {
        if (!isFormField(item))
            continue;
        ++fields;
        const auto field = fieldByObjectName(name(item));
        // A form item with no field fails here and names the item.
        QVERIFY2(field, item.objectName);
        const FieldSpec &spec = fieldSpec(*field);
        QVERIFY2(item.kind == widgetKindOf(spec.kind), item.objectName);
        // Its length and mask come from the field table alone.
        QVERIFY2(!item.mask, item.objectName);
        // Every field shares one plain 9.75-point font.
        QCOMPARE(item.fontPoints, 9.75);
        QVERIFY(!item.bold);
    }
    QCOMPARE(fields, kFieldCount);

    // The other way round: every field of the entry rules stands on the form.
    for (const FieldSpec &spec : fieldSpecs()) {
        const LayoutItem *item = layoutItem(spec.objectName);
        // Fails with the spec's name if the name is missing or points at a label or an item
        // outside pctInner.
        QVERIFY2(item && isFormField(*item), spec.objectName);
    }
}

void LayoutTableTest::formTabOrder()
{
    QList<const LayoutItem *> fields;
    for (const LayoutItem &item : layoutTable()) {
        if (isFormField(item))
            fields << &item;
    }
    // Tab indexes are distinct, so the sort has no ties and gives one order.
    std::sort(fields.begin(), fields.end(), [](auto *a, auto *b) { return a->tabIndex < b->tabIndex; });
    QStringList order;
    for (const LayoutItem *item : fields)
        order << name(*item);

    const QStringList expected{"txth_st",  "txth_city",     "txth_addr1", "txtsex",     "txtlast_name", "txtfirst_name",
                               "txto_st",  "txto_city",     "txto_addr1", "txtrace",    "txtcur_pos",   "txtcur_years",
                               "txtjuris", "txtty_org",     "txtstat",    "txtemail",   "txto_name",    "txto_zip",
                               "txth_zip", "txtbirth_date", "txtf_phone", "txth_phone", "txto_phone"};
    QCOMPARE(order, expected);
    // The 23 expected fields span indexes 26 through 48, which is exactly 23 slots, so the fields
    // hold one unbroken block of the tab sequence.
    QCOMPARE(fields.first()->tabIndex, 26);
    QCOMPARE(fields.last()->tabIndex, 48);
}

// The first screen: the number panel and the bar's frame in front, everything that comes later hidden or disabled.
void LayoutTableTest::initialState()
{
    // Whole sets are compared, so an item hidden or disabled by mistake fails just as a missing
    // one does.
    QSet<QString> hidden;
    QSet<QString> disabled;
    for (const LayoutItem &item : layoutTable()) {
        if (!item.visible)
            hidden.insert(name(item));
        if (!item.enabled)
            disabled.insert(name(item));
    }
    QCOMPARE(hidden,
             (QSet<QString>{"cmdOK", "cmdSave", "cmdEditRegistration", "cmdQuit", "cmdCancel", "lblM", "pctNewStudent",
                            "pctRegStudent", "pctInner"}));
    QSet<QString> fieldNames;
    for (const FieldSpec &spec : fieldSpecs())
        fieldNames.insert(QString::fromLatin1(spec.objectName));
    // Exactly the form fields start disabled, and nothing else.
    QCOMPARE(disabled, fieldNames);

    const LayoutItem *number = layoutItem("mskSocial");
    QVERIFY(number);
    QVERIFY(number->enabled);
    // The mask goes through text(), so a null mask becomes a null string and fails the comparison.
    QCOMPARE(text(number->mask), QStringLiteral("###-##-####"));
}

void LayoutTableTest::formLabelsShareTheFormLook()
{
    int labels = 0;
    for (const LayoutItem &item : layoutTable()) {
        if (!isFormLabel(item))
            continue;
        ++labels;
        QVERIFY2(item.bold, item.objectName);
        // Requires a non-null caption whose first character is not the terminator, so it is not
        // empty.
        QVERIFY2(item.caption && *item.caption, item.objectName);
        // Transparent labels carry no background; opaque ones carry the grey 192, 192, 192.
        if (item.transparent) {
            QVERIFY2(!item.background, item.objectName);
        } else {
            QVERIFY2(item.background, item.objectName);
            QCOMPARE(item.background->r, 192);
            QCOMPARE(item.background->g, 192);
            QCOMPARE(item.background->b, 192);
        }
    }
    // 23 labels, the same number as the form fields counted in formTabOrder.
    QCOMPARE(labels, 23);
}

void LayoutTableTest::items_data()
{
    // Each row's tag is an object name, and items() looks it up through currentDataTag(). A null
    // QString in the caption column means the item has no caption pointer.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("centred");

    QTest::newRow("Picture1") << QString() << QString() << QRect(0, 4800, 7650, 495) << 0.0 << false << false;
    QTest::newRow("pctOuter") << QString() << QString() << QRect(0, 0, 7635, 5415) << 0.0 << false << false;
    QTest::newRow("cmdEditRegistration") << "Picture1"
                                         << "Make Changes" << QRect(1680, 30, 1815, 345) << 0.0 << false << false;
    // Negative left and top values are valid positions in the table.
    QTest::newRow("Label8") << "Picture1" << QString() << QRect(-30, -30, 7620, 465) << 0.0 << false << false;
    // lblError's caption is an empty string rather than null, and items() tells the two apart.
    QTest::newRow("lblError") << "pctSocial"
                              << "" << QRect(0, 3480, 7455, 375) << 9.75 << false << true;
    QTest::newRow("Label10")
        << "pctSocial"
        << "A central database will be used to record your decisions during the simulation. The records can then "
           "be reviewed by your training officer or reviewed by ZEL for accreditation."
        << QRect(0, 720, 7575, 615) << 0.0 << false << true;
    QTest::newRow("Label25")
        << "pctNewStudent"
        << "You need to register to begin the simulation. Click 'Register' to enter login information."
        << QRect(1320, 2160, 4695, 615) << 9.75 << false << true;
    QTest::newRow("cmdGoAhead") << "pctRegStudent"
                                << "Exit Registration" << QRect(4080, 2880, 2055, 400) << 0.0 << false << false;
    QTest::newRow("lblName") << "pctRegStudent"
                             << "Name" << QRect(0, 1245, 7575, 375) << 12.0 << false << true;
    QTest::newRow("VScroll1") << "pctOuter" << QString() << QRect(7335, 30, 255, 4775) << 0.0 << false << false;
    QTest::newRow("pctInner") << "pctOuter" << QString() << QRect(-240, -30, 8295, 8655) << 0.0 << false << false;
    QTest::newRow("txtrace") << "pctInner" << QString() << QRect(1920, 1560, 2665, 360) << 9.75 << false << false;
    QTest::newRow("Label9") << "pctInner"
                            << "* press the 'Enter' key after each field." << QRect(120, 120, 7455, 255) << 9.75 << true
                            << true;
    QTest::newRow("lbl_3") << "pctInner"
                           << "Home Address Information" << QRect(240, 2160, 7230, 255) << 8.25 << true << true;
    QTest::newRow("Label12") << "pctInner"
                             << "," << QRect(4560, 5760, 165, 495) << 24.0 << true << false;
    QTest::newRow("Label17") << "pctInner"
                             << "Jurisdiction:" << QRect(3720, 7425, 990, 195) << 8.25 << true << false;
}

void LayoutTableTest::items()
{
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(bool, centred);

    const LayoutItem *item = layoutItem(QTest::currentDataTag());
    QVERIFY(item);
    QCOMPARE(text(item->parent), parent);
    // QString equality treats null and empty strings as equal, so this separate check is what
    // distinguishes a missing caption from an empty one.
    QCOMPARE(item->caption == nullptr, caption.isNull());
    QCOMPARE(text(item->caption), caption);
    // Builds the rectangle from the item's four fields in QRect's (x, y, width, height) order,
    // matching the data column.
    QCOMPARE(QRect(item->left, item->top, item->width, item->height), geometry);
    QCOMPARE(item->fontPoints, points);
    QCOMPARE(item->bold, bold);
    QCOMPARE(item->align == Align::Center, centred);
}

void LayoutTableTest::lookup()
{
    // "lbl" is a prefix of real names such as lblM and lbl_2, so a null result here shows that
    // lookup matches whole names only.
    QCOMPARE(layoutItem("lbl"), nullptr);
    QCOMPARE(layoutItem("lbl_4"), nullptr);
    QCOMPARE(layoutItem(nullptr), nullptr);

    const LayoutItem *sex = layoutItem("lbl_2");
    QVERIFY(sex);
    QCOMPARE(text(sex->caption), QStringLiteral("Sex (m or f):"));
    const auto table = layoutTable();
    // The returned pointer lies inside the table's own storage, so layoutItem hands back a table
    // row, not a separate object.
    QVERIFY(sex >= table.data() && sex < table.data() + table.size());

    const LayoutItem *message = layoutItem("lblM");
    QVERIFY(message);
    QVERIFY(message->transparent);
    QVERIFY(message->foreground);
    QCOMPARE(message->foreground->b, 255);
    // Pure blue: blue at 255, with red plus green summing to zero.
    QCOMPARE(message->foreground->r + message->foreground->g, 0);
}

QTEST_GUILESS_MAIN(LayoutTableTest)
#include "LayoutTable_test.moc"
