/*
 * Checks the built-in resources: the background strip and the icon pixel by pixel, the dialog
 * templates for layout and ids, and the strings by lookup. The tests share no state and can run in
 * any order. Unknown ids are covered too, and the two lookups differ there: a missing template
 * throws, a missing string is empty.
 */
#include "res/Resources.h"

#include "res/ResourceIds.h"

#include <QColor>
#include <gtest/gtest.h>
#include <set>

TEST(BackgroundBitmap, IsYellowWithThreeMirroredOrangeBands)
{
    QImage strip = res::backgroundBitmap();
    ASSERT_EQ(strip.width(), 1);
    ASSERT_EQ(strip.height(), 300);
    struct Row {
        int row;
        QColor colour;
    };
    // The bands cover rows 53 to 100, 128 to 175 and 203 to 250. Samples next to the edges, such
    // as 52 and 53 or 250 and 251, catch a band that is shifted by one row.
    const Row rows[] = {
        { 0, QColor(255, 255, 0) },
        { 52, QColor(255, 255, 0) },
        { 53, QColor(255, 240, 63) },
        { 76, QColor(255, 63, 63) },
        { 77, QColor(255, 63, 63) },
        { 100, QColor(255, 240, 63) },
        { 101, QColor(255, 255, 0) },
        { 128, QColor(255, 240, 63) },
        { 147, QColor(255, 93, 63) },
        { 175, QColor(255, 240, 63) },
        { 203, QColor(255, 240, 63) },
        { 250, QColor(255, 240, 63) },
        { 251, QColor(255, 255, 0) },
        { 299, QColor(255, 255, 0) },
    };
    for (const Row& r : rows)
        EXPECT_EQ(strip.pixelColor(0, r.row), r.colour) << "row " << r.row;
    // Each band is its own mirror image.
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(strip.pixelColor(0, 128 + k), strip.pixelColor(0, 175 - k)) << "band row " << k;
}

TEST(ApplicationIcon, Is32By32InSixteenColours)
{
    QImage icon = res::applicationIcon();
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_LE(icon.colorCount(), 16);
    // A colour table may hold entries that no pixel uses, so the distinct colours are counted from
    // the pixels themselves.
    std::set<QRgb> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            used.insert(icon.pixel(x, y));
    EXPECT_GT(used.size(), 4u) << "the icon should show a picture, not a blank";
}

TEST(DialogTemplates, EveryTemplateIsThereWithUniqueControlIds)
{
    for (int id : { res::IDD_ABOUTBOX, res::IDD_VIDOLAN_DIALOG, res::IDD_DRIVERS, res::IDD_STATUS, res::IDD_WAIT,
             res::IDD_OPTIONS, res::IDD_SESSION, res::IDD_TIMER }) {
        const ui::DialogTemplate& t = res::dialogTemplate(id);
        EXPECT_EQ(t.id, id);
        std::set<int> ids;
        for (const ui::ControlTemplate& c : t.controls) {
            EXPECT_LE(c.x + c.cx, t.cx) << "control " << c.id << " of " << id << " sticks out";
            // The height of a drop-down list includes its opened list, which may reach below the
            // dialog, so just its top edge is checked.
            EXPECT_LE(c.y + (c.kind == ui::ControlKind::DropDownList ? 0 : c.cy), t.cy)
                << "control " << c.id << " of " << id;
            // Labels share StaticId, so it is left out of the search for duplicates.
            if (c.id != ui::StaticId) {
                EXPECT_TRUE(ids.insert(c.id).second) << "control id " << c.id << " twice in " << id;
            }
        }
    }
    EXPECT_THROW(res::dialogTemplate(999), std::out_of_range);
}

TEST(Strings, AboutEntryOfTheWindowMenu)
{
    EXPECT_EQ(res::loadString(res::IDS_ABOUTBOX), "&About Vidolan...");
    EXPECT_EQ(res::loadString(12345), "");
}
