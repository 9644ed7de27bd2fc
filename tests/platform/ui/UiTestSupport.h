#pragma once

// Small dialog templates and a fixture for the dialog framework's tests.

#include "platform/ui/Automation.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TemplateBuilder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace uitest {

inline ui::DialogTemplate dlg(int id, std::string caption, int cx, int cy, std::vector<ui::ControlTemplate> controls,
    uint32_t style = ui::Popup | ui::Caption | ui::SystemMenu | ui::ModalFrame)
{
    ui::DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    t.cx = cx;
    t.cy = cy;
    t.style = style;
    t.controls = std::move(controls);
    return t;
}

// Every test starts with an empty resource table, and a dialog that opens without a script, or that a
// script leaves open, fails the test instead of hanging it.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Resources::clear();
        ui::automation::setWatchdog(3000, [](const std::string& what) { ADD_FAILURE() << what; });
    }
    void TearDown() override
    {
        ui::automation::setScript({});
        ui::automation::setWatchdog(-1, {});
        ui::Resources::clear();
    }
};

} // namespace uitest
