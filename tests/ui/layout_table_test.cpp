// The layout table as data: conversion to pixels, and the shape of the window it describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "ui/layout_table.h"

namespace {

using layout::ControlId;
using layout::ControlKind;

TEST(LayoutTableTest, TwipsBecomePixelsByTheLogicalDpi) {
    const struct {
        layout::Twips twips;
        double dpi;
        int pixels;
    } cases[] = {
        {7455, 96, 497},  {5070, 96, 338}, {15, 96, 1},      {1440, 96, 96},
        {7, 96, 0},       {8, 96, 1},      {7455, 120, 621}, {375, 120, 31},
        {5070, 144, 507}, {0, 144, 0},     {975, 192, 130},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout::TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " at " << c.dpi;
    }
    const layout::PixelRect r = layout::ToPixels({6120, 4080, 975, 375}, 96);
    EXPECT_EQ(r.left, 408);
    EXPECT_EQ(r.top, 272);
    EXPECT_EQ(r.width, 65);
    EXPECT_EQ(r.height, 25);
}

TEST(LayoutTableTest, FontSizesAreKeptInTwips) {
    EXPECT_DOUBLE_EQ(layout::PointSize(*layout::Control(ControlId::Label_Title).font), 15.75);
    EXPECT_DOUBLE_EQ(layout::PointSize(*layout::Control(ControlId::Text_Stat).font), 12.0);
    EXPECT_DOUBLE_EQ(layout::PointSize(*layout::Control(ControlId::Text_BrdDat).font), 9.0);
    // A font's height in pixels follows from the same conversion: 9 pt at 96 DPI is 12 pixels.
    EXPECT_EQ(layout::TwipsToPixels(layout::Control(ControlId::Text_BrdDat).font->size, 96), 12);
}

TEST(LayoutTableTest, EveryControlHasOneNameOneTabPlaceAndLiesInTheClientArea) {
    const layout::WindowLayout& window = layout::Window();
    std::set<std::string> names;
    std::set<int> tabs;
    for (const layout::ControlLayout& row : layout::Controls()) {
        names.insert(std::string(row.name));
        tabs.insert(row.tabIndex);
        EXPECT_EQ(&layout::Control(row.id), &row);
        EXPECT_GE(row.bounds.left, 0) << row.name;
        EXPECT_GE(row.bounds.top, 0) << row.name;
        EXPECT_LE(row.bounds.left + row.bounds.width, window.clientWidth) << row.name;
        EXPECT_LE(row.bounds.top + row.bounds.height, window.clientHeight) << row.name;
    }
    EXPECT_EQ(names.size(), layout::kControlCount);
    EXPECT_EQ(tabs.size(), layout::kControlCount);
    EXPECT_EQ(*tabs.begin(), 0);
    EXPECT_EQ(*tabs.rbegin(), static_cast<int>(layout::kControlCount) - 1);
}

TEST(LayoutTableTest, TabOrderSortsByTabPlace) {
    const auto order = layout::TabOrder();
    EXPECT_EQ(order.front(), ControlId::Drive1);
    EXPECT_EQ(order[2], ControlId::Text_Stat);
    EXPECT_EQ(order.back(), ControlId::Label_BlkNum);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](ControlId a, ControlId b) {
        return layout::Control(a).tabIndex < layout::Control(b).tabIndex;
    }));
}

TEST(LayoutTableTest, RightColumnRunsFromStatusDownToExit) {
    const ControlId column[] = {ControlId::Label_Stat,      ControlId::Text_Stat,
                                ControlId::Label_BlkNum,    ControlId::Combo_BlkNum,
                                ControlId::Command_RdBlk,   ControlId::Command_Erase,
                                ControlId::Command_GetID,   ControlId::Command_Verify,
                                ControlId::Command_Program, ControlId::Command_Exit};
    for (std::size_t i = 0; i < std::size(column); ++i) {
        const layout::Rect r = layout::Control(column[i]).bounds;
        EXPECT_EQ(r.left, 6120);
        EXPECT_EQ(r.width, 975);
        if (i > 0) {
            EXPECT_GT(r.top, layout::Control(column[i - 1]).bounds.top);
        }
    }
}

}  // namespace
