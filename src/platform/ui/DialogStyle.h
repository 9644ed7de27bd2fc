#pragma once

// Inside the dialog framework: the style of a template's check boxes, radio buttons and combo boxes.
// Templates size these controls for an indicator as high as a line of the dialog font with a small gap before the
// text, and for a drop-down arrow about a line wide. Qt's own style draws a larger indicator with a wider gap and a
// wider arrow, which cut the texts that the template sized (" Windo", "*Any"). This style keeps Qt's look and
// takes those sizes from the control's own font instead, so they scale with it.

class QStyle;

namespace ui::detail {

// One style for all dialogs, made on first use and owned by the application object.
QStyle* dialogControlStyle();

} // namespace ui::detail
