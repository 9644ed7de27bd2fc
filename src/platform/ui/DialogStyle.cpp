/*
 * Shrinks the check box, radio button and combo box parts that Qt's style draws, to sizes measured
 * in each control's own font. Calls arrive from Qt while it lays out and paints: pixelMetric caps
 * indicators and label gaps, subControlRect places a combo's arrow and edit field, and the rest
 * passes to the wrapped style. One instance serves every caller of dialogControlStyle, so it must
 * hold no state about a single control.
 */
#include "platform/ui/DialogStyle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ui::detail {

namespace {

class DialogControlStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the style it wraps, so it gets a fresh one made by name;
    // wrapping the application's own would take that object over.
    DialogControlStyle()
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        if (!widget)
            return base;
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            // The minimum only ever shrinks: a style whose indicator is already smaller than a
            // text line keeps its size.
            return std::min(base, lineHeight(widget));
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return std::min(base, halfCharacter(widget));
        default:
            return base;
        }
    }

    QRect subControlRect(
        ComplexControl control, const QStyleOptionComplex* option, SubControl sub, const QWidget* widget) const override
    {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control != CC_ComboBox || !combo || !widget || (sub != SC_ComboBoxArrow && sub != SC_ComboBoxEditField))
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = option->rect;
        const int frame = combo->frame ? 2 : 0;
        const int arrow = lineHeight(widget);
        // QRect::right() is the last pixel inside, hence the + 1. With left 0, width 100, frame 2
        // and line height 15, the arrow covers 83 to 97 and the edit field 2 to 82, so they meet
        // without overlap. visualRect mirrors both for right-to-left layouts.
        if (sub == SC_ComboBoxArrow)
            return visualRect(option->direction, r,
                QRect(r.right() - frame - arrow + 1, r.top() + frame, arrow, r.height() - 2 * frame));
        return visualRect(option->direction, r,
            QRect(
                r.left() + frame, r.top() + frame, std::max(0, r.width() - 2 * frame - arrow), r.height() - 2 * frame));
    }

private:
    static int lineHeight(const QWidget* widget)
    {
        QFontMetricsF metrics(widget->font());
        return static_cast<int>(std::ceil(metrics.ascent() + metrics.descent() - 1e-3));
    }
    static int halfCharacter(const QWidget* widget)
    {
        QFontMetricsF metrics(widget->font());
        const double average
            = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
        return std::max(2, static_cast<int>(std::lround(average / 2)));
    }
};

} // namespace

QStyle* dialogControlStyle()
{
    // The QPointer turns null when the application object deletes the style, so a later call makes
    // a new one instead of returning a dangling pointer.
    static QPointer<QStyle> style;
    if (!style) {
        style = new DialogControlStyle;
        style->setParent(qApp); // goes with the application object, as every Qt object must
    }
    return style;
}

} // namespace ui::detail
