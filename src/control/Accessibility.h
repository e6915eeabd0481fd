#pragma once

class QWidget;

namespace Accessibility {

// Gives the built layout on `surface` what assistive technology needs: each field's caption
// as its buddy (where the caption is its sibling) and an accessible name taken from the
// caption, the masked fields' form as their description, names for the commands and the
// scroll bar, and descriptions for the error and message lines.
void describe(QWidget *surface);

}  // namespace Accessibility
