/*
 * Finds texts that are cut off in a widget tree by comparing the size each text needs with the
 * room its control gives it. The tree is walked once; each widget is sent to the measurement for
 * its kind, which asks the widget's own style for the text rectangle and adds a line to a shared
 * list when the text is too big. Sizes are read from the widgets as they stand, so the layout must
 * have been applied before the check for the results to mean anything.
 */
#include "TextFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <cmath>
#include <sstream>

namespace uitest {

namespace {

// The class name, followed by the object name when there is one, such as "QLabel title", so a
// failure line can be traced to its widget.
std::string nameOf(const QWidget* w)
{
    std::ostringstream out;
    out << w->metaObject()->className();
    if (!w->objectName().isEmpty())
        out << " " << w->objectName().toStdString();
    return out.str();
}

// The width a text takes as drawn, rounded up to whole pixels; '&' marks as the control shows them.
double textWidth(const QFontMetricsF& fm, const QString& text, bool mnemonics)
{
    // Rounding up keeps the check strict: a text 40.2 pixels wide needs 41 and does not pass in
    // 40. With mnemonics on, "&File" is measured as "File".
    return std::ceil(fm.size(mnemonics ? Qt::TextShowMnemonic : 0, text).width());
}

class Checker {
public:
    std::vector<std::string> clips;

    // Records a line only when the need exceeds the room, so an exact fit passes. Each call stands
    // alone: one control can add several lines, for example one for width and one for height.
    void needs(const QWidget* w, const QString& text, const char* what, double need, double have)
    {
        if (need <= have)
            return;
        std::ostringstream out;
        out << nameOf(w) << " \"" << text.toStdString() << "\": " << what << " needs " << need << " px, has " << have;
        clips.push_back(out.str());
    }

    void label(QLabel* label)
    {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull())
            return;
        const QFontMetricsF fm(label->font());
        const QRect room = label->contentsRect();
        // QLabel treats '&' as a shortcut mark only when it has a buddy; without one the character
        // is drawn and takes up width.
        const bool mnemonics = label->buddy() != nullptr;
        if (label->wordWrap()) {
            // Wrapped: every word must fit a line, and the lines the height.
            for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                needs(label, word, "a word's width", textWidth(fm, word, mnemonics), room.width());
            int flags = Qt::TextWordWrap | (mnemonics ? Qt::TextShowMnemonic : 0);
            // The width is the label's real one while the height is practically unlimited, so the
            // result is the full height of the wrapped lines, to be compared with the real height.
            QRectF lines = fm.boundingRect(QRectF(0, 0, room.width(), 1e6), flags, text);
            needs(label, text, "height", std::ceil(lines.height()), room.height());
        } else {
            needs(label, text, "width", textWidth(fm, text, mnemonics), room.width());
            needs(label, text, "height", std::ceil(fm.height()), room.height());
        }
    }

    // Shared by check boxes and radio buttons, which differ only in the style elements passed in.
    // The indicator is tested before the empty-text return, so a box without a caption is still
    // checked for it.
    void indicatorButton(QAbstractButton* button, QStyle::SubElement indicator, QStyle::SubElement contents)
    {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.rect = button->rect();
        QStyle* style = button->style();
        const QRect box = style->subElementRect(indicator, &opt, button);
        if (!button->rect().contains(box)) {
            std::ostringstream out;
            out << nameOf(button) << " \"" << button->text().toStdString() << "\": its indicator (" << box.x() << ","
                << box.y() << " " << box.width() << "x" << box.height() << ") lies outside the control ("
                << button->width() << "x" << button->height() << ")";
            clips.push_back(out.str());
        }
        if (opt.text.isEmpty())
            return;
        const QRect room = style->subElementRect(contents, &opt, button);
        const QFontMetricsF fm(button->font());
        needs(button, opt.text, "width", textWidth(fm, opt.text, true), room.width());
        needs(button, opt.text, "height", std::ceil(fm.height()), room.height());
    }

    void pushButton(QPushButton* button)
    {
        if (button->text().isEmpty())
            return;
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.rect = button->rect();
        // A style may reserve extra room around a default or auto-default button, so both states
        // are passed on before asking for the contents rectangle.
        if (button->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        if (button->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        const QFontMetricsF fm(button->font());
        needs(button, opt.text, "width", textWidth(fm, opt.text, true), room.width());
        needs(button, opt.text, "height", std::ceil(fm.height()), room.height());
    }

    void comboBox(QComboBox* combo)
    {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        opt.rect = combo->rect();
        const QRect field
            = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        // A list draws its text one pixel in from the field; an edit keeps its own margins of two pixels.
        const int inset = combo->isEditable() ? 4 : 2;
        const QFontMetricsF fm(combo->font());
        // Every item is measured, not just the current one, since the user may pick any of them.
        // With a field 100 pixels wide, a list leaves 98 for the text and an editable combo 96.
        for (int i = 0; i < combo->count(); ++i) {
            const QString item = combo->itemText(i);
            needs(combo, item, "width", textWidth(fm, item, false), field.width() - inset);
        }
        // The quoted text only labels the message; the height comes from the font, so this check
        // also runs for a combo with no items.
        needs(combo, QStringLiteral("(a line)"), "height", std::ceil(fm.height()), field.height());
    }

    void groupBox(QGroupBox* group)
    {
        if (group->title().isEmpty())
            return;
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = group->alignment();
        opt.rect = group->rect();
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        const QFontMetricsF fm(group->font());
        // The title starts at an offset from the group's left edge, so that offset counts towards
        // the need: a title 90 pixels wide starting at 8 needs a group at least 98 wide.
        needs(group, opt.text, "width", title.left() + textWidth(fm, opt.text, true), group->width());
    }

    void lineEdit(QLineEdit* edit)
    {
        if (qobject_cast<QComboBox*>(edit->parentWidget()))
            return; // measured with its combo
        // Qt's edit keeps a margin of one pixel above and below the text, inside its frame.
        const int frame
            = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
        const QFontMetricsF fm(edit->font());
        // A font 16.3 pixels high needs 17 + 2 = 19; an edit 24 high with a frame of 2 has 24 - 4
        // = 20, so it fits.
        needs(edit, QStringLiteral("(a line)"), "height", std::ceil(fm.height()) + 2, edit->height() - 2 * frame);
    }

    // Picks the measurement by the widget's type, subclasses included. A widget of no listed kind
    // is passed over without a line.
    void check(QWidget* w)
    {
        if (auto* l = qobject_cast<QLabel*>(w))
            label(l);
        else if (auto* c = qobject_cast<QCheckBox*>(w))
            indicatorButton(c, QStyle::SE_CheckBoxIndicator, QStyle::SE_CheckBoxContents);
        else if (auto* r = qobject_cast<QRadioButton*>(w))
            indicatorButton(r, QStyle::SE_RadioButtonIndicator, QStyle::SE_RadioButtonContents);
        else if (auto* p = qobject_cast<QPushButton*>(w))
            pushButton(p);
        else if (auto* cb = qobject_cast<QComboBox*>(w))
            comboBox(cb);
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            groupBox(g);
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            lineEdit(e);
    }
};

} // namespace

std::vector<std::string> clippedTexts(QWidget* root)
{
    Checker checker;
    if (!root)
        return checker.clips;
    // The search goes through all levels below the root but leaves out the root itself. Children
    // that are windows of their own, such as a nested dialog, are skipped by the test below.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Only the controls themselves: a combo's inner views and the up-down's arrows are not texts.
        if (w->window() != root->window() || w->inherits("QComboBoxPrivateContainer"))
            continue;
        checker.check(w);
    }
    return checker.clips;
}

// Gives an empty string when nothing is clipped, and also for a null root, so a test can compare
// the result with "". Otherwise a heading with the count is followed by one indented line per
// clip.
std::string describeClips(QWidget* root, const std::string& what)
{
    const std::vector<std::string> clips = clippedTexts(root);
    if (clips.empty())
        return {};
    std::ostringstream out;
    out << what << ": " << clips.size() << " text(s) clipped";
    for (const std::string& line : clips)
        out << "\n  " << line;
    return out.str();
}

} // namespace uitest
