#pragma once

// Whether the texts of a dialog's controls fit the rectangles they are drawn in. Each text is measured with
// the font the control really uses, in the room its style leaves for text (beside a check box's indicator,
// inside a button's frame, a combo's edit field, beside a group box's title), the way the style draws it.

#include <QWidget>
#include <string>
#include <vector>

namespace uitest {

// One line per text that does not fit, naming the control, the text, the room it needs and the room it has.
// Labels, buttons, check boxes, radio buttons and group boxes are measured for their text (a check box or
// radio button also for its indicator, which must lie wholly inside it); combo boxes for every item of their
// list; edits for the height of a line of text. Hidden controls count: the program may show them.
std::vector<std::string> clippedTexts(QWidget* root);

// The lines above as one message for a test's failure output ("" when everything fits).
std::string describeClips(QWidget* root, const std::string& what);

} // namespace uitest
