// A dialog as a screen reader meets it: each control's role, name, states and actions checked
// against a table in the template's order, no control left a bare client area (the "filler"
// a screen reader cannot tell anything of), and the controls the Tab key reaches.
#pragma once

#include "platform/qt/app.h"
#include "platform/testing/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fixture {

struct ExpectedControl {
    std::string role;
    std::string name;
    std::vector<std::string> states;   // it has each of these
    std::vector<std::string> actions;  // exactly these
};

inline void ExpectControls(const AccessibleNode& dialog, const std::vector<ExpectedControl>& table)
{
    ASSERT_EQ(dialog.children.size(), table.size()) << "every control of the template";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const AccessibleNode& node = dialog.children[i];
        const ExpectedControl& expected = table[i];
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + expected.name + "\"");
        EXPECT_EQ(node.role, expected.role);
        EXPECT_EQ(node.name, expected.name);
        for (const std::string& state : expected.states)
            EXPECT_TRUE(node.Has(state)) << state;
        EXPECT_EQ(node.actions, expected.actions);
    }
}

inline void ExpectNoBareClientArea(const AccessibleNode& node)
{
    EXPECT_NE(node.role, "Client") << "\"" << node.name << "\" says nothing of what it is";
    for (const AccessibleNode& child : node.children)
        ExpectNoBareClientArea(child);
}

// The names of the controls the Tab key stops at, from the focus once around the dialog.
inline std::vector<std::string> TabStops()
{
    std::vector<std::string> names;
    const HWND start = GetFocus();
    HWND focus = start;
    do {
        names.push_back(DescribeAccessible(focus).name);
        SimulateKey(focus, VK_TAB);
        PumpMessages();
        focus = GetFocus();
    } while (focus && focus != start && names.size() < 64);
    return names;
}

}  // namespace fixture
