#include "control/usrLogin.h"

#include "control/Accessibility.h"
#include "control/Layout.h"
#include "control/StoreWorker.h"
#include "control/Translations.h"
#include "entry/CharSetFilter.h"
#include "entry/FieldTable.h"
#include "entry/KeyCodes.h"
#include "entry/MaskedField.h"
#include "entry/PickListBox.h"
#include "entry/PickLists.h"
#include "entry/mdlMain.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "record/Registration.h"
#include "record/clsDatabaseAccess.h"
#include "validation/FormCheck.h"
#include "validation/mdlDataValid.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

const QString kBlankNumber = QStringLiteral("###-##-####");
// A text the control shows, in the language of its translation. Translated each time it is
// used: the language is chosen when a control is made, long after these are.
struct ShownText
{
    const char *source;
    operator QString() const { return usrLogin::tr(source); }
};
//: 'Exit': the host's own command.
const ShownText kDatabaseError{
    QT_TRANSLATE_NOOP("usrLogin", "Database access error. Click 'Exit' to quit simulation.")};
//: 'Exit': the host's own command.
const ShownText kSaveError{QT_TRANSLATE_NOOP("usrLogin", "Error saving record. Click 'Exit' to quit simulation.")};
//: 'Continue': the host's own command.
const ShownText kContinue{QT_TRANSLATE_NOOP("usrLogin", "Click 'Continue' to begin simulation.")};
const ShownText kTitle{QT_TRANSLATE_NOOP("usrLogin", "Login")};
const ShownText kLookUpAgain{QT_TRANSLATE_NOOP("usrLogin", "The database is busy. Please click 'OK' again.")};
constexpr qint16 kTrue = -1;
constexpr qint16 kFalse = 0;
constexpr int kScrollStep = 100;

using Icon = MessageBoxInterface::Icon;
using Buttons = MessageBoxInterface::Buttons;
using Answer = MessageBoxInterface::Answer;

}  // namespace

// Hidden, although nested in an exported class: hosts see only the members of usrLogin.h.
struct PRJDARO_NO_EXPORT usrLogin::Private : public RegistrationForm
{
    explicit Private(usrLogin *control) : q(control) { }

    usrLogin *q;
    QtMessageBox defaultBox;
    MessageBoxInterface *box = &defaultBox;
    // The candidate store (mobjDatabase) lives on the worker's thread; the control keeps what
    // the store answered: whether a look-up made one, the row it found, and EditExisting,
    // handed to the store with each save.
    std::unique_ptr<StoreWorker> worker;
    bool haveStore = false;
    std::optional<CandidateRow> storedRow;
    qint16 editExisting = kFalse;
    bool storePrepared = false;

    // Panels.
    QWidget *pctSocial = nullptr, *pctNewStudent = nullptr, *pctRegStudent = nullptr, *pctOuter = nullptr,
            *pctInner = nullptr;
    // Number screen.
    MaskedField *mskSocial = nullptr;
    QLabel *lblError = nullptr;
    QPushButton *cmdOKSocial = nullptr;
    // Registered panel and finished screen.
    QLabel *lblName = nullptr, *lblNotify = nullptr, *lblPrompt = nullptr;
    QPushButton *cmdViewReg = nullptr, *cmdGoAhead = nullptr, *cmdRegisterNew = nullptr;
    // Bottom bar.
    QPushButton *cmdOK = nullptr, *cmdSave = nullptr, *cmdEditRegistration = nullptr, *cmdQuit = nullptr,
                *cmdCancel = nullptr;
    QLabel *lblM = nullptr;
    QScrollBar *VScroll1 = nullptr;
    QWidget *Picture1 = nullptr;
    Accessibility::Announcer *announcer = nullptr;

    // The 23 entry fields, indexed by Field, and an adapter for each pick list.
    std::array<QWidget *, kFieldCount> fields{};
    std::array<std::unique_ptr<ComboPickList>, kFieldCount> lists;

    template<typename T> T *child(const char *name) const
    {
        T *widget = q->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT_X(widget, "usrLogin", name);
        return widget;
    }

    QWidget *field(Field f) const { return fields[static_cast<int>(f)]; }
    // Puts the keyboard in a field and the field in view. The view does not wait for the
    // field's focus event: a window not active just then (a box just closed, a station without a
    // window manager) gets that event only later, or never, while keys may already arrive.
    void focusField(Field f)
    {
        field(f)->setFocus(Qt::OtherFocusReason);
        ensureVisible(f);
    }
    std::optional<Field> fieldOf(QObject *object) const
    {
        for (int i = 0; i < kFieldCount; ++i) {
            if (fields[i] == object)
                return static_cast<Field>(i);
        }
        return std::nullopt;
    }

    // Shows a modal box. The host may destroy the control while the box is open (its event
    // loop runs everything): then the answer is nullopt and the caller must touch nothing.
    std::optional<Answer> message(const QString &title, const QString &text, Icon icon, Buttons buttons = Buttons::Ok)
    {
        QPointer<usrLogin> alive = q;
        const Answer answer = box->show(q, title, text, icon, buttons);
        if (!alive)
            return std::nullopt;
        return answer;
    }
    std::optional<Answer> message(const QString &text, Icon icon, Buttons buttons = Buttons::Ok)
    {
        return message(kTitle, text, icon, buttons);
    }

    // RegistrationForm over the real widgets.
    QString text(Field f) const override
    {
        QWidget *w = field(f);
        if (auto *masked = qobject_cast<MaskedField *>(w))
            return masked->maskedText();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            return combo->currentText();
        return static_cast<QLineEdit *>(w)->text();
    }
    void setText(Field f, const QString &value) override
    {
        QWidget *w = field(f);
        if (auto *masked = qobject_cast<MaskedField *>(w)) {
            masked->setMaskedText(value);
        } else if (qobject_cast<QComboBox *>(w)) {
            pickList(f).setText(value);
        } else {
            auto *edit = static_cast<QLineEdit *>(w);
            // A stored text longer than the field takes is shown whole rather than cut, so
            // that saving again loses nothing; likewise characters the field would not take.
            if (value.size() > edit->maxLength())
                edit->setMaxLength(int(value.size()));
            if (edit->text() != value) {
                CharSetFilter::setTextAsIs(edit, value);
                // A field the trainee is not in shows the start of its text.
                if (edit->window()->focusWidget() != edit)
                    edit->home(false);
            }
        }
    }
    PickList &pickList(Field f) override { return *lists[static_cast<int>(f)]; }

    // Also takes the fields out of the read-only state of the viewing screen.
    void EnableFields(bool enable)
    {
        setFieldsReadOnly(false);
        for (QWidget *w : fields)
            w->setEnabled(enable);
    }

    // The viewing screen's fields: enabled, so that the keyboard reaches them and a screen
    // reader reads them field by field, but read-only, with the look of a disabled field.
    void setFieldsReadOnly(bool readOnly);
    bool isReadOnly(Field f) const;
    bool readOnlyKeyPress(Field f, QKeyEvent *event);
    std::array<QPalette, kFieldCount> editablePalettes;

    // Keeps a field that gains the focus inside the visible part of the form.
    void ensureVisible(Field f);
    // Set while the form scrolls to its end after the Enter in the e-mail field.
    bool scrollingToEnd = false;

    // The number screen's error line, which the number field's description repeats.
    void setError(const QString &error);
    // Keys pressed while the number field had the focus: only their releases clear the error
    // line, not the release of the key that pressed OK and sent the focus back to the field.
    QSet<int> numberKeysDown;

    // The seven screens of the dialogue. Each shows one panel and offers its own commands;
    // entering a screen shows exactly those and hides the rest.
    enum class Screen { NumberEntry, Registered, NewTrainee, NewForm, Viewing, Editing, Finished };
    Screen screen = Screen::NumberEntry;
    struct Shows
    {
        Screen screen;
        QWidget *panel;
        // Every command the screen offers: on its panel, or in the bottom bar. A command acts
        // only on the screens that offer it.
        std::vector<QWidget *> commands;
        // Where the keyboard goes: the screen's first command, or its first field.
        QWidget *focus;
    };
    Shows shows(Screen which) const;
    bool offers(QWidget *command) const;
    void enter(Screen next);

    // Tells a screen reader what the screen says now that a command has run: the error line
    // when the command set it, the messages of a screen the command entered.
    void announce(Screen before);
    bool errorSet = false;
    // After the control has finished, the keyboard goes on to the host's next control.
    void focusHost();

    // How the dialogue ends: each way of finishing sets the members as the host expects them
    // (mblnGo true; mblnExam and the login name only when admitted) and shows the finished
    // screen, with `message` on the message line after an error.
    enum class Outcome : qint16 { Admitted = 0, Error = 1, Cancelled = 2 };
    void finish(Outcome outcome, const QString &message = QString());
    void FinishLogin(qint16 outcome);
    // The outcome FinishLogin received, for the host's finished signal.
    std::optional<qint16> finishOutcome;
    bool finishedSent = false;

    // The members' values the host was last told of. The outermost command takes them as it
    // finds them; each change after that is notified once, however deep commands nest.
    struct Members
    {
        QString socialNumber;
        qint16 go = 0, exam = 0;
        QString loginName;
    };
    Members notified;
    int commandDepth = 0;
    static void notifyHost(const QPointer<usrLogin> &control);
    void databaseFailure() { finish(Outcome::Error, kDatabaseError); }

    // A command's step: its start on a click, or its end once the store has answered. Tells a
    // screen reader and the host what the step changed; the host may delete the control in a
    // slot, so nothing is touched after that.
    static void runStep(usrLogin *control, const std::function<void()> &body);
    // Runs `call` on the store's thread and `done` as a step of the command, once it answers.
    template<typename Result>
    void storeCall(std::function<Result(StoreWorker::Slot &)> call, std::function<void(Private &, Result)> done)
    {
        worker->run<Result>(std::move(call), [control = q, done = std::move(done)](Result result) {
            runStep(control, [&] { done(*control->d, std::move(result)); });
        });
    }
    // While the store works: a busy cursor over the control, its commands take no click (none
    // can be pressed twice), the number or the form read-only. Off again, all is as before.
    void setBusy(bool on);
    bool busy = false;
    bool formHeld = false;

    struct LookupAnswer;
    void lookedUp(const LookupAnswer &answer);
    struct SaveAnswer;
    void saved(const SaveAnswer &answer);
    // After a save refused because another station saved the number meanwhile: the stored
    // registration, on the viewing screen, from which Make Changes starts again.
    void showStoredRegistration(bool wasNew, const SaveAnswer &answer);
    // Every field as on an empty form.
    void clearForm();
    void scrollFormToEnd();

    // Commands.
    void cmdOKSocial_Click();
    void cmdViewReg_Click();
    void cmdGoAhead_Click();
    void cmdRegisterNew_Click();
    void cmdQuit_Click();
    void cmdSave_Click();
    void cmdEditRegistration_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    bool fieldKeyPress(Field f, QKeyEvent *event);
    void pickListKeyRelease(Field f, QKeyEvent *event);

    // The keys whose press typed a character into the pick list in focus, until their release:
    // only such a release runs the list's key-release rule, so that arrows, Home, End, Delete,
    // Backspace, Escape, Enter and shortcuts never take back a letter.
    QSet<quint32> typedKeys;
    static quint32 keyId(const QKeyEvent &event)
    {
        // The physical key where the platform names it: Shift may change the key code between
        // press and release ("!" and "1").
        return event.nativeScanCode() != 0 ? event.nativeScanCode() : quint32(event.key()) | 0x80000000u;
    }
};

usrLogin::usrLogin(QWidget *parent) : QWidget(parent), d(std::make_unique<Private>(this))
{
    Accessibility::installInterfaces();
    // Before any text is made: the control's language is chosen now (Translations.h).
    Translations::install();
    Layout::build(this);
    Accessibility::describe(this);

    d->pctSocial = d->child<QWidget>("pctSocial");
    d->pctNewStudent = d->child<QWidget>("pctNewStudent");
    d->pctRegStudent = d->child<QWidget>("pctRegStudent");
    d->pctOuter = d->child<QWidget>("pctOuter");
    d->pctInner = d->child<QWidget>("pctInner");
    d->mskSocial = d->child<MaskedField>("mskSocial");
    d->lblError = d->child<QLabel>("lblError");
    d->cmdOKSocial = d->child<QPushButton>("cmdOKSocial");
    d->lblName = d->child<QLabel>("lblName");
    d->lblNotify = d->child<QLabel>("lblNotify");
    d->lblPrompt = d->child<QLabel>("lblPrompt");
    d->cmdViewReg = d->child<QPushButton>("cmdViewReg");
    d->cmdGoAhead = d->child<QPushButton>("cmdGoAhead");
    d->cmdRegisterNew = d->child<QPushButton>("cmdRegisterNew");
    d->cmdOK = d->child<QPushButton>("cmdOK");
    d->cmdSave = d->child<QPushButton>("cmdSave");
    d->cmdEditRegistration = d->child<QPushButton>("cmdEditRegistration");
    d->cmdQuit = d->child<QPushButton>("cmdQuit");
    d->cmdCancel = d->child<QPushButton>("cmdCancel");
    d->lblM = d->child<QLabel>("lblM");
    d->VScroll1 = d->child<QScrollBar>("VScroll1");
    d->Picture1 = d->child<QWidget>("Picture1");
    d->announcer = new Accessibility::Announcer(this);
    d->worker = std::make_unique<StoreWorker>();
    // The host's setFocus() reaches the number field, as later the first field or command of
    // each screen (enter()).
    setFocusProxy(d->mskSocial);

    for (const FieldSpec &spec : fieldSpecs()) {
        QWidget *w = d->child<QWidget>(spec.objectName);
        d->fields[static_cast<int>(spec.field)] = w;
        d->editablePalettes[static_cast<int>(spec.field)] = w->palette();
        w->installEventFilter(this);
        if (spec.kind == FieldKind::PickList) {
            d->lists[static_cast<int>(spec.field)]
                = std::make_unique<ComboPickList>(static_cast<QComboBox *>(w), pickListEntries(*spec.list));
            // A paste, or an input method's text, goes in by the list's rule.
            connect(static_cast<PickListBox *>(w), &PickListBox::insertRequested, this,
                    [this, field = spec.field](const QString &text) {
                        if (d->field(field)->isEnabled() && !d->isReadOnly(field))
                            pickListInsert(d->pickList(field), field, text);
                    });
        } else if (spec.kind == FieldKind::TextBox && spec.charSet != CharSet::All) {
            CharSetFilter::attach(static_cast<QLineEdit *>(w), spec.charSet);
        }
    }
    d->mskSocial->installEventFilter(this);
    // A server's connection takes longer to open than a trainee takes to type the number:
    // it is opened meanwhile, on the store's thread, and OK finds it ready.
    connect(d->mskSocial, &QLineEdit::textEdited, this, [this] {
        if (d->storePrepared)
            return;
        d->storePrepared = true;
        d->worker->openAhead();
    });

    // A command acts only on the screens that offer it: a host may click a hidden button from
    // code, and the commands rely on what their screens have set up (the store, the form).
    // Every change of the members comes from a command, so the host is told about it here,
    // once the command is done. A command may show a modal box during which the host
    // deletes the control: after it, nothing is touched unless the control still exists.
    const auto connectCommand = [this](QPushButton *button, void (Private::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, button, handler] {
            // While the store works on a command, no other runs.
            if (!d->offers(button) || d->busy)
                return;
            Private::runStep(this, [this, handler] { (d.get()->*handler)(); });
        });
    };
    // A notification, also one of a setProperty() write, brings what the host knows up to date.
    connect(this, &usrLogin::mstrSocialNumberChanged, this, [this](const QString &v) { d->notified.socialNumber = v; });
    connect(this, &usrLogin::mblnGoChanged, this, [this](qint16 v) { d->notified.go = v; });
    connect(this, &usrLogin::mblnExamChanged, this, [this](qint16 v) { d->notified.exam = v; });
    connect(this, &usrLogin::mstrLoginNameChanged, this, [this](const QString &v) { d->notified.loginName = v; });
    connectCommand(d->cmdOKSocial, &Private::cmdOKSocial_Click);
    connectCommand(d->cmdViewReg, &Private::cmdViewReg_Click);
    connectCommand(d->cmdGoAhead, &Private::cmdGoAhead_Click);
    connectCommand(d->cmdRegisterNew, &Private::cmdRegisterNew_Click);
    connectCommand(d->cmdQuit, &Private::cmdQuit_Click);
    connectCommand(d->cmdSave, &Private::cmdSave_Click);
    connectCommand(d->cmdEditRegistration, &Private::cmdEditRegistration_Click);
    connectCommand(d->cmdOK, &Private::cmdOK_Click);
    connectCommand(d->cmdCancel, &Private::cmdCancel_Click);

    // The mouse wheel anywhere over the form moves the form's scroll bar.
    d->pctInner->installEventFilter(this);
    d->pctOuter->installEventFilter(this);

    // The form panel follows the scroll bar; its left edge never moves.
    const LayoutItem *inner = layoutItem("pctInner");
    connect(d->VScroll1, &QScrollBar::valueChanged, this, [this, inner](int value) {
        d->pctInner->move(Layout::twipsToPixelsX(inner->left, this), Layout::twipsToPixelsY(-value, this));
    });
}

usrLogin::~usrLogin()
{
    // The store's thread closes the database once any call under way has ended; nothing here
    // waits for it.
    d->worker.reset();
}

bool usrLogin::isBusy() const
{
    return d->busy;
}

void usrLogin::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter are the control's own wherever its focus is: passed on, they would press
    // a host dialog's default button and close the dialog.
    if (KeyCodes::isEnter(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void usrLogin::Private::runStep(usrLogin *control, const std::function<void()> &body)
{
    const QPointer<usrLogin> guard(control);
    Private *d = control->d.get();
    if (d->commandDepth++ == 0)
        d->notified = {control->mstrSocialNumber, control->mblnGo, control->mblnExam, control->mstrLoginName};
    const Screen before = d->screen;
    d->errorSet = false;
    body();
    if (guard)
        d->announce(before);
    // A slot may click a command in turn: it counts as nested, so nothing that is still to be
    // told is taken as already known.
    notifyHost(guard);
    if (guard)
        --d->commandDepth;
}

void usrLogin::Private::setBusy(bool on)
{
    if (on == busy)
        return;
    busy = on;
    // The keyboard stays where it is (a command disabled with the focus would hand it to the
    // host's next control, and a screen reader would announce the move); the commands take no
    // click meanwhile (see the commands' connection).
    if (on) {
        q->setCursor(Qt::BusyCursor);
        if (screen == Screen::NumberEntry)
            mskSocial->setReadOnly(true);
        formHeld = (screen == Screen::NewForm || screen == Screen::Editing) && !isReadOnly(Field::first_name);
        if (formHeld)
            setFieldsReadOnly(true);
    } else {
        q->unsetCursor();
        mskSocial->setReadOnly(false);
        if (formHeld)
            setFieldsReadOnly(false);
        formHeld = false;
    }
}

void usrLogin::setMessageBox(MessageBoxInterface *box)
{
    d->box = box ? box : &d->defaultBox;
}

qint16 usrLogin::CheckData()
{
    const FormTexts texts = d->texts();
    const FormCheckResult result = FormCheck::check(texts);
    if (result.writeSex)
        d->setText(Field::sex, result.sex);
    // The keyboard goes to the field the message is about before the box shows, so that it is
    // there when the box closes (and the form scrolled to it, behind the box).
    if (result.box != FormCheckResult::Box::None && result.field && d->field(*result.field)->isEnabled())
        d->focusField(*result.field);
    switch (result.box) {
    case FormCheckResult::Box::None:
        return kTrue;
    case FormCheckResult::Box::Ok:
        d->message(FormCheck::title(), result.message, Icon::Exclamation, Buttons::Ok);
        return kFalse;
    case FormCheckResult::Box::YesNo: {
        const auto answer = d->message(FormCheck::title(), result.message, Icon::Question, Buttons::YesNo);
        if (answer != Answer::No)  // Yes, or the control is gone
            return kFalse;
        break;
    }
    }
    // "No": register without an organisation.
    FormTexts cleared = texts;
    FormCheck::clearOrganisation(cleared);
    for (const FieldSpec &spec : fieldSpecs()) {
        if (FormCheck::isOrganisationField(spec.field))
            d->setText(spec.field, at(cleared, spec.field));
    }
    return kTrue;
}

// --- Events --------------------------------------------------------------------------------

bool usrLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == d->mskSocial) {
        if (event->type() == QEvent::KeyPress) {
            d->numberKeysDown.insert(static_cast<QKeyEvent *>(event)->key());
        } else if (event->type() == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (d->numberKeysDown.contains(key->key())) {
                if (!key->isAutoRepeat())
                    d->numberKeysDown.remove(key->key());
                d->setError(QString());
            }
        } else if (event->type() == QEvent::FocusOut) {
            d->numberKeysDown.clear();
        }
        return false;
    }
    if (event->type() == QEvent::Wheel && (watched == d->pctInner || watched == d->pctOuter)) {
        QCoreApplication::sendEvent(d->VScroll1, event);
        return true;
    }
    const auto field = d->fieldOf(watched);
    if (!field)
        return false;
    const bool isList = fieldSpec(*field).kind == FieldKind::PickList;
    // A read-only field is only read: no completion runs on it, and a list neither opens nor
    // changes its entry.
    const bool readOnly = d->isReadOnly(*field);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (readOnly && d->readOnlyKeyPress(*field, key))
            return true;
        if (isList && !readOnly && KeyCodes::typesCharacter(*key))
            d->typedKeys.insert(Private::keyId(*key));
        return d->fieldKeyPress(*field, key);
    }
    case QEvent::KeyRelease:
        if (isList && !readOnly)
            d->pickListKeyRelease(*field, static_cast<QKeyEvent *>(event));
        return false;
    case QEvent::FocusIn:
        d->typedKeys.clear();
        d->ensureVisible(*field);
        return false;
    case QEvent::FocusOut: {
        d->typedKeys.clear();
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Opening the drop-down or switching windows does not leave the field.
        if (isList && !readOnly && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            pickListLostFocus(d->pickList(*field), *field);
        return false;
    }
    // The wheel is not among these: a list never takes it, and it scrolls the form.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return isList && readOnly;
    default:
        return false;
    }
}

bool usrLogin::Private::isReadOnly(Field f) const
{
    QWidget *w = field(f);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->lineEdit()->isReadOnly();
    return static_cast<QLineEdit *>(w)->isReadOnly();
}

void usrLogin::Private::setFieldsReadOnly(bool readOnly)
{
    for (int i = 0; i < kFieldCount; ++i) {
        QWidget *w = fields[i];
        auto *combo = qobject_cast<QComboBox *>(w);
        QLineEdit *edit = combo ? combo->lineEdit() : static_cast<QLineEdit *>(w);
        if (edit->isReadOnly() == readOnly)
            continue;
        edit->setReadOnly(readOnly);
        QPalette palette = editablePalettes[i];
        if (readOnly) {
            for (const auto role : {QPalette::Base, QPalette::Text, QPalette::Button, QPalette::ButtonText}) {
                for (const auto group : {QPalette::Active, QPalette::Inactive})
                    palette.setColor(group, role, palette.color(QPalette::Disabled, role));
            }
        }
        w->setPalette(palette);
        Accessibility::setReadOnly(w, readOnly);
    }
}

// Keys that would change a read-only pick list's entry or open its list; the caret keys
// still move through the text, so that it can be read letter by letter.
bool usrLogin::Private::readOnlyKeyPress(Field f, QKeyEvent *event)
{
    if (fieldSpec(f).kind != FieldKind::PickList)
        return false;
    if (event->modifiers() & Qt::AltModifier)
        return true;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F4:
        return true;
    default:
        return false;
    }
}

void usrLogin::Private::ensureVisible(Field f)
{
    if (scrollingToEnd || !pctInner->isVisible())
        return;
    QWidget *w = field(f);
    // The bottom bar covers the viewport below its top edge.
    const int margin = Layout::twipsToPixelsY(120, q);
    const int top = w->mapTo(q, QPoint(0, 0)).y();
    const int bottom = top + w->height();
    const int visibleBottom = Picture1->y();
    int shift = 0;
    if (top < margin)
        shift = top - margin;
    else if (bottom > visibleBottom - margin)
        shift = bottom - (visibleBottom - margin);
    if (shift == 0)
        return;
    const int twips = Layout::pixelsToTwipsY(shift, q);
    VScroll1->setValue(qBound(VScroll1->minimum(), VScroll1->value() + twips, VScroll1->maximum()));
}

void usrLogin::Private::setError(const QString &error)
{
    if (error.isEmpty() && lblError->text().isEmpty())
        return;
    lblError->setText(error);
    const QString format = Accessibility::formatInWords(mskSocial->designMask());
    mskSocial->setAccessibleDescription(error.isEmpty() ? format : error + QLatin1Char(' ') + format);
    if (!error.isEmpty())
        errorSet = true;
}

void usrLogin::Private::announce(Screen before)
{
    QStringList lines;
    const auto add = [&](const char *name) {
        const auto *label = child<QLabel>(name);
        const QString text = label->text().trimmed();
        if (label->isVisibleTo(q) && !text.isEmpty())
            lines << text;
    };
    if (screen != before) {
        switch (screen) {
        case Screen::Registered:
            for (const char *name : {"lblNotify", "lblName", "lblPrompt"})
                add(name);
            break;
        case Screen::NewTrainee:
            for (const char *name : {"Label24", "Label25"})
                add(name);
            break;
        case Screen::Finished:
            for (const char *name : {"lblNotify", "lblName", "lblM"})
                add(name);
            break;
        case Screen::Viewing: {
            // The form itself says nothing of being shown only to be read.
            lines << usrLogin::tr("Your registration is shown, read only. Click 'Make Changes' to change it, or "
                                  "'OK' to keep it.");
            // Nor may the focus on its first field be read: filling the fields tells a screen
            // reader of their carets, and Orca, reaching those after the focus has moved, takes
            // the field for the one it already presented. The message says where the keyboard is.
            QWidget *focus = shows(Screen::Viewing).focus;
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(focus)) {
                const QString value = iface->text(QAccessible::Value).trimmed();
                lines << (value.isEmpty() ? focus->accessibleName()
                                          : usrLogin::tr("%1: %2").arg(focus->accessibleName(), value));
            }
            break;
        }
        default:
            break;
        }
    } else if (screen == Screen::NumberEntry && errorSet) {
        add("lblError");
    }
    if (lines.isEmpty())
        return;
    // Each line read as a sentence of its own.
    for (QString &line : lines) {
        if (!line.back().isPunct())
            line += QLatin1Char('.');
    }
    announcer->say(lines.join(QLatin1Char(' ')));
}

// The finished screen leaves nothing to press: the keyboard goes to the host's next control
// in the host's own order, unless the host has already put it somewhere.
void usrLogin::Private::focusHost()
{
    if (q->window()->focusWidget() != q)
        return;
    for (QWidget *w = q->nextInFocusChain(); w && w != q; w = w->nextInFocusChain()) {
        if (q->isAncestorOf(w))
            continue;
        if (w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool usrLogin::Private::fieldKeyPress(Field f, QKeyEvent *event)
{
    const FieldSpec &spec = fieldSpec(f);
    if (KeyCodes::isEnter(*event)) {
        if (spec.enterTarget) {
            QWidget *target = field(*spec.enterTarget);
            // The form scrolls to its end after this Enter; the field need not be scrolled to.
            if (f == Field::email)
                scrollingToEnd = true;
            if (target->isEnabled())
                target->setFocus(Qt::OtherFocusReason);
            if (f == Field::email)
                QMetaObject::invokeMethod(
                    q, [this] { scrollFormToEnd(); }, Qt::QueuedConnection);
        }
        // Enter has done its work once the focus moved: passed on, it would reach the host
        // window (a dialog's default button) or make a pick list reselect its entry.
        return true;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return false;
    const char32_t c = KeyCodes::characterCode(*event);
    if (c == 0 || c == KeyCode::Backspace)
        return false;
    if (charSetTakes(spec.charSet, event->text()))
        return false;
    // Refused. A key whose text holds several characters (a compose sequence) still puts in
    // the ones the field takes, as a paste would.
    const QString kept = acceptedPart(spec.charSet, event->text());
    if (!kept.isEmpty() && !isReadOnly(f))
        static_cast<QLineEdit *>(field(f))->insert(kept);
    return true;
}

void usrLogin::Private::pickListKeyRelease(Field f, QKeyEvent *event)
{
    // Only the release of a key that typed a character here; auto-repeat presses it anew.
    if (!typedKeys.remove(keyId(*event)))
        return;
    PickList &list = pickList(f);
    list.setRedraw(false);
    pickListKeyUp(list, f, KeyCodes::keyCode(*event), KeyCodes::shiftState(*event));
    list.setRedraw(true);
}

// The form scrolls to its end in steps, letting pending events run between them. A click in
// between may finish or even destroy the control, so the loop holds only guarded pointers.
void usrLogin::Private::scrollFormToEnd()
{
    QPointer<QScrollBar> bar = VScroll1;
    const auto done = qScopeGuard([this, bar] {
        if (bar)
            scrollingToEnd = false;
    });
    const int maximum = bar->maximum();
    for (qint16 counter = qint16(bar->value()); counter <= maximum; counter += kScrollStep) {
        bar->setValue(counter);
        QCoreApplication::processEvents();
        if (!bar)
            return;
    }
}

// --- Finishing -------------------------------------------------------------------------------

// Tells the host what changed, then, once, that the dialogue is over. Any slot may delete
// the control, so each step first checks that it still exists.
void usrLogin::Private::notifyHost(const QPointer<usrLogin> &control)
{
    if (control && control->mstrSocialNumber != control->d->notified.socialNumber)
        emit control->mstrSocialNumberChanged(control->mstrSocialNumber);
    if (control && control->mblnGo != control->d->notified.go)
        emit control->mblnGoChanged(control->mblnGo);
    if (control && control->mblnExam != control->d->notified.exam)
        emit control->mblnExamChanged(control->mblnExam);
    if (control && control->mstrLoginName != control->d->notified.loginName)
        emit control->mstrLoginNameChanged(control->mstrLoginName);
    if (control && control->d->finishOutcome && !control->d->finishedSent) {
        control->d->finishedSent = true;
        emit control->finished(*control->d->finishOutcome);
        if (control)
            control->d->focusHost();
    }
}

void usrLogin::Private::finish(Outcome outcome, const QString &message)
{
    const bool admitted = outcome == Outcome::Admitted;
    q->mblnGo = kTrue;
    q->mblnExam = admitted ? kTrue : kFalse;
    if (!message.isEmpty())
        lblM->setText(message);
    FinishLogin(static_cast<qint16>(outcome));
    if (admitted)
        q->mstrLoginName = lblName->text().trimmed();
    else if (!message.isEmpty())
        lblM->show();
}

void usrLogin::Private::FinishLogin(qint16 outcome)
{
    static const char *const texts[] = {QT_TRANSLATE_NOOP("usrLogin", "Registration Complete."),
                                        QT_TRANSLATE_NOOP("usrLogin", "Error in registering."),
                                        QT_TRANSLATE_NOOP("usrLogin", "Registration cancelled.")};
    Q_ASSERT(outcome >= 0 && outcome <= 2);
    finishOutcome = outcome;
    lblNotify->setText(usrLogin::tr(texts[qBound(0, int(outcome), 2)]));
    if (outcome == 0) {
        // The name line already shows the store's name for the number: the look-up's, or the
        // one a save has just stored. Asking the store again would hold up the finish.
        lblM->setText(kContinue);
        lblM->show();
    } else {
        lblName->hide();
        lblM->hide();
    }
    enter(Screen::Finished);
}

// What each screen shows and offers: the one table of the dialogue's screens.
usrLogin::Private::Shows usrLogin::Private::shows(Screen which) const
{
    const Shows screens[] = {
        {Screen::NumberEntry, pctSocial, {cmdOKSocial}, mskSocial},
        {Screen::Registered, pctRegStudent, {cmdViewReg, cmdGoAhead}, cmdViewReg},
        {Screen::NewTrainee, pctNewStudent, {cmdRegisterNew}, cmdRegisterNew},
        {Screen::NewForm, pctInner, {cmdQuit, cmdSave}, field(Field::first_name)},
        // Viewing starts at the top of the stored registration, read field by field.
        {Screen::Viewing, pctInner, {cmdEditRegistration, cmdOK}, field(Field::first_name)},
        // Make Changes starts the changes where the form starts.
        {Screen::Editing, pctInner, {cmdCancel, cmdSave}, field(Field::first_name)},
        // The finished screen is the registered panel without its prompt and commands; with
        // nothing left to press, the keyboard goes on to the host.
        {Screen::Finished, pctRegStudent, {}, nullptr},
    };
    const Shows &row = screens[static_cast<int>(which)];
    Q_ASSERT(row.screen == which);
    return row;
}

bool usrLogin::Private::offers(QWidget *command) const
{
    const std::vector<QWidget *> commands = shows(screen).commands;
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

void usrLogin::Private::enter(Screen next)
{
    const Shows shows = this->shows(next);
    screen = next;
    if (next == Screen::Viewing) {
        EnableFields(true);
        setFieldsReadOnly(true);
    } else if (next == Screen::Finished && isReadOnly(Field::first_name)) {
        EnableFields(false);  // as the fields were before viewing
    }
    // Hiding the command that has the focus would send it to whatever Tab reaches next (the
    // host's Exit, while its Continue still waits for the finish): the control holds it until
    // the host has been told, then hands it on (focusHost).
    // The host's setFocus() on the control, and Tab into it, reach the screen's first field or
    // command (while changing a registration: its first field, before the bar's commands).
    q->setFocusProxy(next == Screen::Editing ? field(Field::first_name) : shows.focus);
    if (next == Screen::Finished && q->isAncestorOf(q->window()->focusWidget()))
        q->setFocus(Qt::OtherFocusReason);
    if (next == Screen::Finished) {
        for (QWidget *w : {static_cast<QWidget *>(lblPrompt), static_cast<QWidget *>(cmdViewReg),
                           static_cast<QWidget *>(cmdGoAhead)})
            w->hide();
    }
    // The new screen shows and takes the focus before the old one hides: hiding the focused
    // command first would send the focus on to whatever Tab reaches next (the host's Exit),
    // and a screen reader would announce it. A field still disabled here gets the focus from
    // the command that enables it.
    const std::initializer_list<QWidget *> panels{pctSocial, pctRegStudent, pctNewStudent, pctInner};
    const std::initializer_list<QWidget *> commands{cmdEditRegistration, cmdQuit, cmdCancel, cmdSave, cmdOK};
    const auto shown = [&shows](QWidget *w) {
        return w == shows.panel || std::find(shows.commands.begin(), shows.commands.end(), w) != shows.commands.end();
    };
    for (const auto &group : {panels, commands}) {
        for (QWidget *w : group) {
            if (shown(w))
                w->show();
        }
    }
    if (shows.focus && shows.focus->isEnabled()) {
        if (const auto f = fieldOf(shows.focus))
            focusField(*f);
        else
            shows.focus->setFocus(Qt::OtherFocusReason);
    }
    for (const auto &group : {panels, commands}) {
        for (QWidget *w : group) {
            if (!shown(w))
                w->hide();
        }
    }
}

// --- The store's answers --------------------------------------------------------------------

struct usrLogin::Private::LookupAnswer
{
    enum class Kind {
        NoDatabase,  // the setting names no file that exists (the availability check)
        Found,
        NotFound,
        Limited,  // the server's limit on this station's look-ups: a pause, not an end
        MayPass,  // a fault that may pass (a lock, a server restarting): OK may be pressed again
        Failed,
    };
    Kind kind = Kind::Failed;
    QString name;
    std::optional<CandidateRow> row;
};

struct usrLogin::Private::SaveAnswer
{
    SaveOutcome outcome = SaveOutcome::Failed;
    // After Changed: the number's stored registration, as the store now finds it.
    bool lookupFailed = false;
    bool found = false;
    QString name;
    std::optional<CandidateRow> row;
};

// --- Commands --------------------------------------------------------------------------------

void usrLogin::Private::cmdOKSocial_Click()
{
    q->mstrSocialNumber = mskSocial->maskedText();
    // After an error the keyboard goes back to the number, wholly selected, to be typed anew.
    if (q->mstrSocialNumber == kBlankNumber) {
        setError(usrLogin::tr("Please enter your social security number."));
        mskSocial->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!mdlDataValid::ValidSocialNumber(q->mstrSocialNumber)) {
        setError(usrLogin::tr("Invalid Social Security Number, please re-enter."));
        mskSocial->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The availability check (the file named by the setting exists), the opening of the store
    // and the look-up run on the store's thread: a file on a network folder, a lock or a server
    // may keep any of them waiting.
    const QString number = q->mstrSocialNumber;
    setBusy(true);
    storeCall<LookupAnswer>(
        [number](StoreWorker::Slot &slot) {
            using Kind = LookupAnswer::Kind;
            // Let go first: the earlier number's store is done with.
            slot.store.reset();
            const auto location = clsDatabaseAccess::configuredLocation();
            if (!location) {
                slot.ahead.reset();
                return LookupAnswer{Kind::NoDatabase, {}, {}};
            }
            try {
                std::unique_ptr<clsDatabaseAccess> store;
                if (slot.ahead && slot.ahead->location().engine == location->engine
                    && slot.ahead->location().target == location->target)
                    store = std::make_unique<clsDatabaseAccess>(std::move(slot.ahead));
                else
                    store = std::make_unique<clsDatabaseAccess>(*location);
                slot.ahead.reset();
                store->setSocialNumber(number);
                LookupAnswer answer{Kind::NotFound, {}, {}};
                if (store->found()) {
                    answer = {Kind::Found, store->StudentName(), store->foundRow()};
                }
                slot.store = std::move(store);
                return answer;
            } catch (const dao::DaoError &error) {
                if (error.code() == dao::ErrLimited)
                    return LookupAnswer{Kind::Limited, {}, {}};
                return LookupAnswer{error.transient() ? Kind::MayPass : Kind::Failed, {}, {}};
            } catch (const std::exception &) {
                return LookupAnswer{Kind::Failed, {}, {}};
            }
        },
        [](Private &self, LookupAnswer answer) { self.lookedUp(answer); });
}

void usrLogin::Private::lookedUp(const LookupAnswer &answer)
{
    using Kind = LookupAnswer::Kind;
    setBusy(false);
    haveStore = answer.kind == Kind::Found || answer.kind == Kind::NotFound;
    storedRow = answer.row;
    editExisting = kFalse;
    switch (answer.kind) {
    case Kind::NoDatabase:
    case Kind::Failed:
        databaseFailure();
        return;
    case Kind::Limited:
    case Kind::MayPass:
        // The number stays, to be tried again.
        setError(answer.kind == Kind::Limited
                     ? usrLogin::tr("Too many look-ups from this station. Please try again in a minute.")
                     : QString(kLookUpAgain));
        mskSocial->setFocus(Qt::OtherFocusReason);
        return;
    case Kind::Found:
        enter(Screen::Registered);
        lblName->setText(answer.name);
        return;
    case Kind::NotFound:
        enter(Screen::NewTrainee);
        return;
    }
}

void usrLogin::Private::cmdViewReg_Click()
{
    if (!storedRow) {
        databaseFailure();
        return;
    }
    loadRowIntoForm(*storedRow, *this);
    enter(Screen::Viewing);
}

void usrLogin::Private::cmdGoAhead_Click()
{
    finish(Outcome::Admitted);
}

void usrLogin::Private::cmdRegisterNew_Click()
{
    // Enabled first, so that the focus goes straight from Register to the first field.
    EnableFields(true);
    enter(Screen::NewForm);
    focusField(Field::first_name);
}

void usrLogin::Private::cmdQuit_Click()
{
    const QString question
        = usrLogin::tr("Are you sure you want to quit?\rYou will not be able to continue without registering.");
    if (message(question, Icon::Question, Buttons::YesNo) != Answer::Yes)
        return;
    // Set before the box, as the design does: a host that reads them meanwhile sees the quit.
    q->mblnGo = kTrue;
    q->mblnExam = kFalse;
    EnableFields(false);
    //: 'Exit': the host's own command.
    if (!message(usrLogin::tr("Press 'Exit' to end simulation and return to Windows."), Icon::Information))
        return;
    finish(Outcome::Cancelled);
}

void usrLogin::Private::cmdSave_Click()
{
    if (q->CheckData() == kFalse)
        return;
    if (!haveStore) {
        saved(SaveAnswer{});
        return;
    }
    // The row is read from the form here; the save (which may have to reconnect to a
    // restarted server, up to the store's bound) runs on the store's thread.
    const QString number = q->mstrSocialNumber;
    const CandidateRow row = rowFromForm(number, *this);
    const qint16 edit = editExisting;
    setBusy(true);
    storeCall<SaveAnswer>(
        [number, row, edit](StoreWorker::Slot &slot) {
            SaveAnswer answer;
            if (!slot.store)
                return answer;
            slot.store->setEditExisting(edit);
            answer.outcome = saveRegistration(*slot.store, number, row);
            if (answer.outcome == SaveOutcome::Changed) {
                try {
                    answer.found = slot.store->found();
                    if (answer.found) {
                        answer.name = slot.store->StudentName();
                        answer.row = slot.store->foundRow();
                    }
                } catch (const std::exception &) {
                    answer.lookupFailed = true;
                }
            }
            return answer;
        },
        [](Private &self, SaveAnswer answer) { self.saved(answer); });
}

void usrLogin::Private::saved(const SaveAnswer &answer)
{
    setBusy(false);
    switch (answer.outcome) {
    case SaveOutcome::Saved:
        // The name just saved, as the store gives it back.
        lblName->setText(text(Field::first_name).trimmed() + QLatin1Char(' ') + text(Field::last_name).trimmed());
        finish(Outcome::Admitted);
        break;
    case SaveOutcome::Retry:
        // A fault that may pass: the trainee keeps every value typed and presses Save again,
        // or gives up with Quit or Cancel as before. The box says so; the message line stays
        // hidden, since it lies under the bar's commands, which stay.
        message(usrLogin::tr("Error saving record.\rClick 'Save' to try again."), Icon::Exclamation);
        return;
    case SaveOutcome::Changed:
        showStoredRegistration(editExisting == kFalse, answer);
        return;
    case SaveOutcome::Failed:
        finish(Outcome::Error, kSaveError);
        break;
    }
    EnableFields(false);
}

void usrLogin::Private::clearForm()
{
    for (const FieldSpec &spec : fieldSpecs()) {
        if (spec.kind == FieldKind::PickList) {
            pickList(spec.field).setText(QString());
            pickList(spec.field).setListIndex(-1);
        } else {
            setText(spec.field, spec.kind == FieldKind::Masked ? QString::fromLatin1(spec.mask) : QString());
        }
    }
}

void usrLogin::Private::showStoredRegistration(bool wasNew, const SaveAnswer &answer)
{
    if (answer.lookupFailed) {
        databaseFailure();
        EnableFields(false);
        return;
    }
    storedRow = answer.row;
    editExisting = kFalse;
    lblM->setText(QString());
    if (!answer.found) {
        // Removed meanwhile: what the trainee typed may be stored as a new registration.
        message(usrLogin::tr("This registration was removed at another station meanwhile.\rClick 'Save' to "
                             "store it again."),
                Icon::Exclamation);
        return;
    }
    lblName->setText(answer.name);
    clearForm();
    loadRowIntoForm(*answer.row, *this);
    enter(Screen::Viewing);
    message(wasNew ? usrLogin::tr("This number was registered at another station meanwhile.\rYour registration "
                                  "was not saved; the stored one is shown.")
                   : usrLogin::tr("This registration was changed at another station meanwhile.\rYour changes "
                                  "were not saved; the stored registration is shown."),
            Icon::Exclamation);
}

void usrLogin::Private::cmdEditRegistration_Click()
{
    if (!message(usrLogin::tr("Edit any of the login information, then click 'Save'.\rClick 'Cancel' to begin "
                              "simulation without any changes."),
                 Icon::Information))
        return;
    enter(Screen::Editing);
    editExisting = kTrue;
    EnableFields(true);
}

void usrLogin::Private::cmdOK_Click()
{
    finish(Outcome::Admitted);
}

void usrLogin::Private::cmdCancel_Click()
{
    if (!message(usrLogin::tr("Any changes you have made will not be saved.\rYou may procede with the simulation."),
                 Icon::Information))
        return;
    EnableFields(false);
    finish(Outcome::Admitted);
}
