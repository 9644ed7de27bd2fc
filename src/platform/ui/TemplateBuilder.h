#pragma once

// Dialog templates written in code, one control to a line as a resource script lists them:
//
//     ui::TemplateBuilder t(caption, 226, 82, ui::Popup | ui::Caption | ui::SystemMenu | ui::ModalFrame);
//     t.add(ui::label(QT_TRANSLATE_NOOP("Vidolan", "&Input:"), 7, 9, 40, 8));
//     t.add(IDC_SOUND_INPUT, ui::ControlKind::DropDownList, "", 50, 7, 169, 120, ui::TabStop | ui::VScroll);
//     return t.take();
//
// Controls come in tab order; positions and sizes are in dialog units.

#include "platform/ui/DialogTemplate.h"

#include <string>
#include <utility>
#include <vector>

namespace ui {

inline ControlTemplate control(int id, ControlKind kind, std::string text, int x, int y, int cx, int cy,
    uint32_t style = None, std::vector<std::string> items = {})
{
    return ControlTemplate { id, kind, std::move(text), x, y, cx, cy, style, std::move(items) };
}

// A control whose caption stands elsewhere, with the name a screen reader gives it.
inline ControlTemplate named(ControlTemplate c, std::string accessibleName)
{
    c.accessibleName = std::move(accessibleName);
    return c;
}

inline ControlTemplate label(std::string text, int x, int y, int cx, int cy, uint32_t style = AlignLeft)
{
    return control(StaticId, ControlKind::Static, std::move(text), x, y, cx, cy, style);
}

inline ControlTemplate groupBox(std::string text, int x, int y, int cx, int cy)
{
    return control(StaticId, ControlKind::GroupBox, std::move(text), x, y, cx, cy);
}

class TemplateBuilder {
public:
    TemplateBuilder(std::string caption, int cx, int cy, uint32_t style = Popup | Caption | SystemMenu | ModalFrame)
    {
        m_template.caption = std::move(caption);
        m_template.cx = cx;
        m_template.cy = cy;
        m_template.style = style;
    }

    TemplateBuilder& id(int id)
    {
        m_template.id = id;
        return *this;
    }

    TemplateBuilder& add(ControlTemplate c)
    {
        m_template.controls.push_back(std::move(c));
        return *this;
    }

    TemplateBuilder& add(
        int id, ControlKind kind, std::string text, int x, int y, int cx, int cy, uint32_t style = None)
    {
        return add(control(id, kind, std::move(text), x, y, cx, cy, style));
    }

    DialogTemplate take() { return std::move(m_template); }

private:
    DialogTemplate m_template;
};

} // namespace ui
