#pragma once

#include <QtGlobal>

#include <optional>
#include <span>

// The control's visual surface as data: every panel, command, label and entry field with
// its caption, twips geometry, font, colours, initial state and tab index. One builder
// turns the table into widgets.

enum class WidgetKind { Panel, Command, Label, TextBox, Masked, PickList, ScrollBar };

struct Rgb
{
    int r, g, b;
};

enum class Align { Left, Center };

struct LayoutItem
{
    WidgetKind kind;
    const char *objectName;  // "lbl_0".."lbl_3" for the control array lbl
    const char *parent = nullptr;  // objectName of the containing panel; nullptr: the surface
    const char *caption = nullptr;  // English source text, translated when shown; nullptr: no caption
    int left = 0, top = 0, width = 0, height = 0;  // twips, relative to the parent
    double fontPoints = 0;  // 0: the surface's default font
    bool bold = false;
    std::optional<Rgb> foreground{};  // nullopt: the platform default
    std::optional<Rgb> background{};  // nullopt: the platform default (or the parent's, for labels)
    bool transparent = false;  // labels drawn on their parent's background
    Align align = Align::Left;
    bool wordWrap = false;
    bool border = false;  // a single fixed border
    bool visible = true;
    bool enabled = true;
    int tabIndex = -1;
    // The number field's mask, in the design's form ("###-##-####"). The form's fields take
    // their length and mask from the field table (FieldTable.h), found by objectName.
    const char *mask = nullptr;
};

// The surface itself.
constexpr int kSurfaceWidthTwips = 7635;
constexpr int kSurfaceHeightTwips = 5295;
constexpr Rgb kSurfaceBackground{224, 224, 224};
constexpr int kScrollMaximum = 3600;
// An arrow of the scroll bar moves the form by a line of its text (a wheel notch by three); a
// click on the track by a page, the part of the form the viewport shows above the bottom bar.
constexpr int kScrollSmallStep = 240;
constexpr int kScrollPageStep = 4800;

// Every item, grouped by container; within a container, front to back.
std::span<const LayoutItem> layoutTable();
const LayoutItem *layoutItem(const char *objectName);
