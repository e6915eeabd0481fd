/*
 * Describes the whole login control as one constant table of widgets, each with its kind,
 * objectName, parent, caption, geometry in twips, font, colours and initial state, and hands it
 * out read-only. Layout::build() walks layoutTable() from front to back to create the widgets, and
 * layoutItem() finds a single entry by objectName. Four full-size panels share the surface's
 * origin: the number entry screen, the new-trainee and registered-trainee panels (both hidden at
 * first) and the viewport holding the scrolling registration form. The bottom bar, 4800 twips
 * down, carries the commands and the message line. The tabIndex values run from 0 to 72, each used
 * by exactly one of the 73 entries.
 */
#include "control/LayoutTable.h"

#include <string_view>

namespace {

using enum WidgetKind;

// Set only on the number screen's explanatory paragraph, Label10; the other labels that need no
// colour of their own leave foreground unset in the table.
constexpr Rgb kBlack{0, 0, 0};
// Used for the message line lblM and the name line lblName, so these two stand apart from the
// captions around them.
constexpr Rgb kBlue{0, 0, 255};
// The design's pure red reads at 2.2:1 on the form's grey and 3.0:1 on the surface's; this dark
// red at 4.9:1 and 6.8:1, above the 4.5:1 that text of this size needs.
constexpr Rgb kRed{153, 0, 0};
// Only pctOuter uses this lighter grey, so any part of the viewport that the form panel does not
// cover shows lighter than the form itself (224 against 192 in each channel).
constexpr Rgb kViewportGrey{224, 224, 224};
// The form panel pctInner and every label on it but Label16 share this grey. A label painted
// opaquely in the panel's own colour looks seamless against it, while Label16 gets the same look
// by being transparent.
constexpr Rgb kFormGrey{192, 192, 192};

// The design's fonts, in points.
constexpr double kSmall = 8.25;
// Worked numbers: a point is 1/72 inch, so at 96 DPI kSmall is 8.25 × 96 / 72 = 11 pixels, kMedium
// 13, kLarge 16 and kHuge 32; the quarter points put the small and medium sizes on whole pixels at
// that density.
constexpr double kMedium = 9.75;
// Taken by the screens' headings, the number entry field and the name line.
constexpr double kLarge = 12;
// Only the two comma labels between city and state use this size. Their boxes are 495 twips tall
// (33 pixels at 96 DPI) against the 195 twips of the other form labels, and they start 120 twips
// above the fields on their row (2880 against 3000, 5760 against 5880).
constexpr double kHuge = 24;

// Captions are the control's English source texts, marked for translation in the control's
// context ("usrLogin"); the builder translates them as it makes the widgets. The commas and the
// message line's placeholder are not words and stay as they are.
// Front to back within each container; a container always comes before its contents, so a builder that walks the
// table in order finds every parent already made.
// clang-format off
constexpr LayoutItem kLayout[] = {
    // The surface.
    {.kind = Panel, .objectName = "Picture1", .left = 0, .top = 4800, .width = 7650, .height = 495, .tabIndex = 16},
    {.kind = Panel, .objectName = "pctSocial", .left = 0, .top = 0, .width = 7630, .height = 4935, .tabIndex = 0},
    {.kind = Panel, .objectName = "pctNewStudent", .left = 0, .top = 0, .width = 7630, .height = 4935,
     .visible = false, .tabIndex = 4},
    {.kind = Panel, .objectName = "pctRegStudent", .left = 0, .top = 0, .width = 7630, .height = 4935,
     .visible = false, .tabIndex = 7},
    {.kind = Panel, .objectName = "pctOuter", .left = 0, .top = 0, .width = 7635, .height = 5415,
     .background = kViewportGrey, .tabIndex = 23},

    // Bottom bar: two command slots and the message line; the commands appear as the screens need them.
    {.kind = Command, .objectName = "cmdOK", .parent = "Picture1", .caption = QT_TRANSLATE_NOOP("usrLogin", "OK"),
     .left = 4080, .top = 30, .width = 1815, .height = 345, .visible = false, .tabIndex = 21},
    {.kind = Command, .objectName = "cmdSave", .parent = "Picture1", .caption = QT_TRANSLATE_NOOP("usrLogin", "Save"),
     .left = 4080, .top = 30, .width = 1815, .height = 345, .visible = false, .tabIndex = 20},
    {.kind = Command, .objectName = "cmdEditRegistration", .parent = "Picture1", .caption = QT_TRANSLATE_NOOP("usrLogin", "Make Changes"),
     .left = 1680, .top = 30, .width = 1815, .height = 345, .visible = false, .tabIndex = 19},
    {.kind = Command, .objectName = "cmdQuit", .parent = "Picture1", .caption = QT_TRANSLATE_NOOP("usrLogin", "Quit"),
     .left = 1680, .top = 30, .width = 1815, .height = 345, .visible = false, .tabIndex = 18},
    {.kind = Command, .objectName = "cmdCancel", .parent = "Picture1", .caption = QT_TRANSLATE_NOOP("usrLogin", "Cancel"),
     .left = 1680, .top = 30, .width = 1815, .height = 345, .visible = false, .tabIndex = 17},
    {.kind = Label, .objectName = "lblM", .parent = "Picture1", .caption = ".",
     .left = 120, .top = 120, .width = 7575, .height = 255, .fontPoints = kMedium, .foreground = kBlue,
     .transparent = true, .align = Align::Center, .visible = false, .tabIndex = 22},
    {.kind = Label, .objectName = "Label8", .parent = "Picture1",
     .left = -30, .top = -30, .width = 7620, .height = 465, .border = true, .tabIndex = 72},

    // Number entry screen.
    {.kind = Command, .objectName = "cmdOKSocial", .parent = "pctSocial", .caption = QT_TRANSLATE_NOOP("usrLogin", "OK"),
     .left = 3000, .top = 2880, .width = 1440, .height = 375, .tabIndex = 11},
    {.kind = Masked, .objectName = "mskSocial", .parent = "pctSocial",
     .left = 2880, .top = 2280, .width = 1695, .height = 375, .fontPoints = kLarge, .tabIndex = 2, .mask = "###-##-####"},
    {.kind = Label, .objectName = "Label10", .parent = "pctSocial",
     .caption = QT_TRANSLATE_NOOP("usrLogin", "A central database will be used to record your decisions during the "
                                                 "simulation. The records can then be reviewed by your training officer "
                                                 "or reviewed by ZEL for accreditation."),
     .left = 0, .top = 720, .width = 7575, .height = 615, .foreground = kBlack, .align = Align::Center,
     .wordWrap = true, .tabIndex = 10},
    {.kind = Label, .objectName = "lblError", .parent = "pctSocial", .caption = "",
     .left = 0, .top = 3480, .width = 7455, .height = 375, .fontPoints = kMedium, .foreground = kRed,
     .align = Align::Center, .tabIndex = 3},
    {.kind = Label, .objectName = "Label23", .parent = "pctSocial",
     .caption = QT_TRANSLATE_NOOP("usrLogin", "Please Enter Your Social Security Number"),
     .left = 0, .top = 1680, .width = 7575, .height = 255, .fontPoints = kLarge, .align = Align::Center,
     .tabIndex = 1},

    // New-trainee panel.
    {.kind = Command, .objectName = "cmdRegisterNew", .parent = "pctNewStudent", .caption = QT_TRANSLATE_NOOP("usrLogin", "Register"),
     .left = 2760, .top = 2880, .width = 1815, .height = 400, .tabIndex = 12},
    {.kind = Label, .objectName = "Label25", .parent = "pctNewStudent",
     .caption = QT_TRANSLATE_NOOP("usrLogin", "You need to register to begin the simulation. Click 'Register' to enter login information."),
     .left = 1320, .top = 2160, .width = 4695, .height = 615, .fontPoints = kMedium, .align = Align::Center,
     .wordWrap = true, .tabIndex = 6},
    {.kind = Label, .objectName = "Label24", .parent = "pctNewStudent", .caption = QT_TRANSLATE_NOOP("usrLogin", "New Student Registration"),
     .left = 0, .top = 1680, .width = 7575, .height = 375, .fontPoints = kLarge, .align = Align::Center,
     .tabIndex = 5},

    // Registered-trainee panel, which also serves as the finished screen.
    {.kind = Command, .objectName = "cmdGoAhead", .parent = "pctRegStudent", .caption = QT_TRANSLATE_NOOP("usrLogin", "Exit Registration"),
     .left = 4080, .top = 2880, .width = 2055, .height = 400, .tabIndex = 14},
    {.kind = Command, .objectName = "cmdViewReg", .parent = "pctRegStudent", .caption = QT_TRANSLATE_NOOP("usrLogin", "View Registration"),
     .left = 1560, .top = 2880, .width = 1860, .height = 400, .tabIndex = 13},
    {.kind = Label, .objectName = "lblName", .parent = "pctRegStudent", .caption = QT_TRANSLATE_NOOP("usrLogin", "Name"),
     .left = 0, .top = 1245, .width = 7575, .height = 375, .fontPoints = kLarge, .foreground = kBlue,
     .align = Align::Center, .tabIndex = 15},
    {.kind = Label, .objectName = "lblPrompt", .parent = "pctRegStudent", .caption = QT_TRANSLATE_NOOP("usrLogin", "Please Choose An Option Below:"),
     .left = 0, .top = 2040, .width = 7455, .height = 255, .fontPoints = kMedium, .align = Align::Center,
     .tabIndex = 9},
    {.kind = Label, .objectName = "lblNotify", .parent = "pctRegStudent",
     .caption = QT_TRANSLATE_NOOP("usrLogin", "Your Registration Record Was Found."),
     .left = 0, .top = 1680, .width = 7575, .height = 375, .fontPoints = kLarge, .align = Align::Center,
     .tabIndex = 8},

    // Viewport of the registration form; the form panel moves up and down behind it.
    {.kind = ScrollBar, .objectName = "VScroll1", .parent = "pctOuter",
     .left = 7335, .top = 30, .width = 255, .height = 4775, .tabIndex = 24},
    {.kind = Panel, .objectName = "pctInner", .parent = "pctOuter",
     .left = -240, .top = -30, .width = 8295, .height = 8655, .background = kFormGrey, .visible = false,
     .tabIndex = 25},

    // Registration form: entry fields, all switched on together once the trainee may type.
    {.kind = TextBox, .objectName = "txtfirst_name", .parent = "pctInner",
     .left = 1920, .top = 600, .width = 2655, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 31},
    {.kind = TextBox, .objectName = "txtlast_name", .parent = "pctInner",
     .left = 4800, .top = 600, .width = 2535, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 30},
    {.kind = Masked, .objectName = "txtbirth_date", .parent = "pctInner",
     .left = 1920, .top = 1080, .width = 1335, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 45},
    {.kind = TextBox, .objectName = "txtsex", .parent = "pctInner",
     .left = 4800, .top = 1080, .width = 1095, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 29},
    {.kind = PickList, .objectName = "txtrace", .parent = "pctInner",
     .left = 1920, .top = 1560, .width = 2665, .height = 360, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 35},
    {.kind = TextBox, .objectName = "txth_addr1", .parent = "pctInner",
     .left = 1920, .top = 2520, .width = 5415, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 28},
    {.kind = TextBox, .objectName = "txth_city", .parent = "pctInner",
     .left = 1920, .top = 3000, .width = 2655, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 27},
    {.kind = PickList, .objectName = "txth_st", .parent = "pctInner",
     .left = 4800, .top = 3000, .width = 1215, .height = 360, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 26},
    {.kind = Masked, .objectName = "txth_zip", .parent = "pctInner",
     .left = 6120, .top = 3000, .width = 1215, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 44},
    {.kind = Masked, .objectName = "txth_phone", .parent = "pctInner",
     .left = 1920, .top = 3480, .width = 1335, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 47},
    {.kind = Masked, .objectName = "txtf_phone", .parent = "pctInner",
     .left = 4680, .top = 3480, .width = 1335, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 46},
    {.kind = TextBox, .objectName = "txtemail", .parent = "pctInner",
     .left = 1920, .top = 3960, .width = 4095, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 41},
    {.kind = TextBox, .objectName = "txto_name", .parent = "pctInner",
     .left = 1920, .top = 4920, .width = 5415, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 42},
    {.kind = TextBox, .objectName = "txto_addr1", .parent = "pctInner",
     .left = 1920, .top = 5400, .width = 5415, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 34},
    {.kind = TextBox, .objectName = "txto_city", .parent = "pctInner",
     .left = 1920, .top = 5880, .width = 2655, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 33},
    {.kind = PickList, .objectName = "txto_st", .parent = "pctInner",
     .left = 4800, .top = 5880, .width = 1215, .height = 360, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 32},
    {.kind = Masked, .objectName = "txto_zip", .parent = "pctInner",
     .left = 6120, .top = 5880, .width = 1215, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 43},
    {.kind = Masked, .objectName = "txto_phone", .parent = "pctInner",
     .left = 1920, .top = 6360, .width = 1335, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 48},
    {.kind = PickList, .objectName = "txtcur_pos", .parent = "pctInner",
     .left = 4800, .top = 6360, .width = 2535, .height = 360, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 36},
    {.kind = TextBox, .objectName = "txtcur_years", .parent = "pctInner",
     .left = 1920, .top = 6840, .width = 1335, .height = 375, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 37},
    {.kind = PickList, .objectName = "txtstat", .parent = "pctInner",
     .left = 4800, .top = 6840, .width = 2535, .height = 360, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 40},
    {.kind = PickList, .objectName = "txtty_org", .parent = "pctInner",
     .left = 1920, .top = 7320, .width = 1590, .height = 360, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 39},
    {.kind = PickList, .objectName = "txtjuris", .parent = "pctInner",
     .left = 4800, .top = 7320, .width = 2535, .height = 360, .fontPoints = kMedium, .enabled = false,
     .tabIndex = 38},

    // Registration form: labels. Most are sized to their text; the headings keep their width so that centring
    // works, and the organisation name label shows the form through it.
    {.kind = Label, .objectName = "Label9", .parent = "pctInner",
     .caption = QT_TRANSLATE_NOOP("usrLogin", "* press the 'Enter' key after each field."),
     .left = 120, .top = 120, .width = 7455, .height = 255, .fontPoints = kMedium, .bold = true,
     .foreground = kRed, .background = kFormGrey, .align = Align::Center, .tabIndex = 71},
    {.kind = Label, .objectName = "lbl_0", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "First/ Last Name:"),
     .left = 375, .top = 720, .width = 1485, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 56},
    {.kind = Label, .objectName = "lbl_1", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Birthday:"),
     .left = 1080, .top = 1200, .width = 765, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 55},
    {.kind = Label, .objectName = "lbl_2", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Sex (m or f):"),
     .left = 3600, .top = 1200, .width = 1050, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 54},
    {.kind = Label, .objectName = "Label6", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Race (optional):"),
     .left = 480, .top = 1635, .width = 1380, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 58},
    {.kind = Label, .objectName = "lbl_3", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Home Address Information"),
     .left = 240, .top = 2160, .width = 7230, .height = 255, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .align = Align::Center, .tabIndex = 53},
    {.kind = Label, .objectName = "Label1", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Street Name:"),
     .left = 720, .top = 2640, .width = 1125, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 52},
    {.kind = Label, .objectName = "Label2", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "City/State/Zip:"),
     .left = 525, .top = 3120, .width = 1290, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 51},
    {.kind = Label, .objectName = "Label3", .parent = "pctInner", .caption = ",",
     .left = 4560, .top = 2880, .width = 165, .height = 495, .fontPoints = kHuge, .bold = true,
     .background = kFormGrey, .tabIndex = 50},
    {.kind = Label, .objectName = "Label4", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Phone Number:"),
     .left = 510, .top = 3600, .width = 1320, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 49},
    {.kind = Label, .objectName = "Label5", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Fax (optional):"),
     .left = 3360, .top = 3600, .width = 1230, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 57},
    {.kind = Label, .objectName = "Label22", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "email (optional):"),
     .left = 465, .top = 4080, .width = 1365, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 69},
    {.kind = Label, .objectName = "Label7", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Organization Information (optional)"),
     .left = 240, .top = 4560, .width = 7275, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .align = Align::Center, .tabIndex = 59},
    {.kind = Label, .objectName = "Label16", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Org. Name:"),
     .left = 845, .top = 5040, .width = 975, .height = 255, .fontPoints = kSmall, .bold = true,
     .transparent = true, .tabIndex = 70},
    {.kind = Label, .objectName = "Label15", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Street Name:"),
     .left = 690, .top = 5520, .width = 1125, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 63},
    {.kind = Label, .objectName = "Label14", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "City/State/Zip:"),
     .left = 540, .top = 6000, .width = 1290, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 62},
    {.kind = Label, .objectName = "Label12", .parent = "pctInner", .caption = ",",
     .left = 4560, .top = 5760, .width = 165, .height = 495, .fontPoints = kHuge, .bold = true,
     .background = kFormGrey, .tabIndex = 60},
    {.kind = Label, .objectName = "Label13", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Work Number:"),
     .left = 600, .top = 6480, .width = 1230, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 61},
    {.kind = Label, .objectName = "Label18", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Position:"),
     .left = 3960, .top = 6465, .width = 750, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 64},
    {.kind = Label, .objectName = "Label19", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Years in position:"),
     .left = 330, .top = 6960, .width = 1485, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 65},
    {.kind = Label, .objectName = "Label21", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Status:"),
     .left = 4080, .top = 6945, .width = 615, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 68},
    {.kind = Label, .objectName = "Label20", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Org. type:"),
     .left = 975, .top = 7440, .width = 855, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 67},
    {.kind = Label, .objectName = "Label17", .parent = "pctInner", .caption = QT_TRANSLATE_NOOP("usrLogin", "Jurisdiction:"),
     .left = 3720, .top = 7425, .width = 990, .height = 195, .fontPoints = kSmall, .bold = true,
     .background = kFormGrey, .tabIndex = 66},
};
// clang-format on

}  // namespace

// The span points at the static array, so it and any pointer taken from it stay valid for the
// whole program, and its order is the table's, which a builder relies on to meet every parent
// first. Some entries share a rectangle: cmdOK and cmdSave sit at 4080,30 and cmdEditRegistration,
// cmdQuit and cmdCancel at 1680,30, all hidden at first, so which command fills a slot depends
// only on which one is made visible.
std::span<const LayoutItem> layoutTable()
{
    // The array converts to a span of all 73 entries. Worked geometry at 96 DPI, 15 twips a pixel:
    // a bottom-bar command of 1815 by 345 twips comes to 121 by 23 pixels, and the form panel at
    // 8655 twips (577 pixels) is taller than its 5415-twip (361-pixel) viewport, so its lower
    // fields come into view only as the panel is moved behind VScroll1.
    return kLayout;
}

// A linear scan over the 73 entries that compares whole names exactly and case-sensitively. It
// returns a pointer into the static table, never a copy, or nullptr when the name is null or
// matches nothing; if two entries shared a name, only the one earlier in table order would ever be
// found.
const LayoutItem *layoutItem(const char *objectName)
{
    // This check has to come before the string_view is built, because constructing a string_view
    // from a null pointer is undefined behaviour; a null name gets nullptr instead.
    if (!objectName)
        return nullptr;
    // Measures the wanted name once, up to its terminating NUL, rather than on every comparison in
    // the loop, so objectName must be NUL-terminated.
    const std::string_view wanted(objectName);
    // Walks in table order and stops at the first match, so the surface panels are found after a
    // few steps and the form's labels, at the end of the table, only after most of the scan.
    for (const LayoutItem &item : kLayout) {
        // Compares characters, not pointer addresses, so a caller's own copy of a name such as
        // "pctInner" still finds the entry.
        if (wanted == item.objectName)
            return &item;
    }
    // No entry has the wanted name; callers must check for nullptr before they use the result.
    return nullptr;
}
