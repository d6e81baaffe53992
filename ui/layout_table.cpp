#include "ui/layout_table.h"

#include <algorithm>
#include <cmath>

namespace layout {
namespace {

// The two Japanese faces and the faces that stand in for them where they are missing.
constexpr std::array<std::string_view, 2> kGothic = {"ＭＳ ゴシック", "Noto Sans Mono CJK JP"};
constexpr std::array<std::string_view, 2> kPGothic = {"ＭＳ Ｐゴシック", "Noto Sans CJK JP"};

constexpr Twips Points(double points) {
    return static_cast<Twips>(points * kTwipsPerPoint);
}

constexpr FontSpec kTitleFont{kPGothic, Points(15.75), true, true, false, kShiftJisCharset};
constexpr FontSpec kDataFont{kGothic, Points(9), false, false, true, kShiftJisCharset};
constexpr FontSpec kStatusFont{kGothic, Points(12), false, false, true, kShiftJisCharset};
constexpr FontSpec kVersionFont{kPGothic, Points(9), true, false, false, kShiftJisCharset};

constexpr WindowLayout kWindow{"Kolvex/FX2 Sample Application Averlin", 7455, 5070};

using enum ControlId;
using enum ControlKind;
constexpr auto kDefault = TextAlignment::Default;
constexpr auto kCenter = TextAlignment::Center;
constexpr auto kNoEvent = HandledEvent::None;
constexpr auto kClick = HandledEvent::Click;
constexpr auto kChange = HandledEvent::Change;
constexpr std::optional<FontSpec> kToolkitFont = std::nullopt;

// The gap in the title is one ideographic space (U+3000). Columns: id, name, kind, caption or
// initial text, {left, top, width, height}, tab position, font, alignment, event.
// clang-format off
constexpr std::array<ControlLayout, kControlCount> kControls = {{
    {Label_Title, "Label_Title", Label, "Kolvex/FX2　Averlin", {480, 0, 5415, 375}, 13, kTitleFont, kCenter, kNoEvent},
    {Text_BrdDat, "Text_BrdDat", MultiLineTextBox, "", {360, 360, 5535, 1695}, 11, kDataFont, kDefault, kNoEvent},
    {Label_Stat, "Label_Stat", Label, "STATUS", {6120, 120, 975, 375}, 12, kToolkitFont, kCenter, kNoEvent},
    {Text_Stat, "Text_Stat", TextBox, "--", {6120, 360, 975, 360}, 2, kStatusFont, kCenter, kNoEvent},
    {Label_BlkNum, "Label_BlkNum", Label, "BLK NUM.", {6120, 840, 975, 375}, 15, kToolkitFont, kCenter, kNoEvent},
    {Combo_BlkNum, "Combo_BlkNum", ComboBox, "", {6120, 1080, 975, 300}, 4, kToolkitFont, kDefault, kNoEvent},
    {Command_RdBlk, "Command_RdBlk", PushButton, "READ", {6120, 1440, 975, 375}, 5, kToolkitFont, kDefault, kClick},
    {Command_Erase, "Command_Erase", PushButton, "ERASE", {6120, 1920, 975, 375}, 6, kToolkitFont, kDefault, kClick},
    {Command_GetID, "Command_GetID", PushButton, "GET ID", {6120, 2400, 975, 375}, 7, kToolkitFont, kDefault, kClick},
    {Command_Verify, "Command_Verify", PushButton, "VERIFY", {6120, 2880, 975, 375}, 8, kToolkitFont, kDefault, kClick},
    {Command_Program, "Command_Program", PushButton, "PROG.", {6120, 3360, 975, 375}, 9, kToolkitFont, kDefault, kClick},
    {Command_Exit, "Command_Exit", PushButton, "EXIT", {6120, 4080, 975, 375}, 10, kToolkitFont, kDefault, kClick},
    {Drive1, "Drive1", DriveList, "", {360, 2280, 2775, 300}, 0, kToolkitFont, kDefault, kChange},
    {Dir1, "Dir1", DirectoryList, "", {360, 2760, 2655, 1770}, 1, kToolkitFont, kDefault, kChange},
    {File1, "File1", FileList, "", {3240, 2280, 2655, 2250}, 3, kToolkitFont, kDefault, kClick},
    {Label_Version, "Label_Version", Label, "2003-08-12", {360, 4680, 2775, 255}, 14, kVersionFont, kDefault, kNoEvent},
}};
// clang-format on

constexpr bool RowsInIdOrder() {
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        if (static_cast<std::size_t>(kControls[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInIdOrder(), "Control(id) indexes the table by id");

}  // namespace

const WindowLayout& Window() {
    return kWindow;
}

std::span<const ControlLayout, kControlCount> Controls() {
    return kControls;
}

const ControlLayout& Control(ControlId id) {
    return kControls[static_cast<std::size_t>(id)];
}

std::array<ControlId, kControlCount> TabOrder() {
    std::array<ControlId, kControlCount> order{};
    std::transform(kControls.begin(), kControls.end(), order.begin(),
                   [](const ControlLayout& row) { return row.id; });
    std::sort(order.begin(), order.end(),
              [](ControlId a, ControlId b) { return Control(a).tabIndex < Control(b).tabIndex; });
    return order;
}

int TwipsToPixels(Twips twips, double dotsPerInch) {
    return static_cast<int>(std::lround(twips * dotsPerInch / kTwipsPerInch));
}

PixelRect ToPixels(Rect bounds, double dotsPerInch) {
    return {TwipsToPixels(bounds.left, dotsPerInch), TwipsToPixels(bounds.top, dotsPerInch),
            TwipsToPixels(bounds.width, dotsPerInch), TwipsToPixels(bounds.height, dotsPerInch)};
}

double PointSize(const FontSpec& font) {
    return static_cast<double>(font.size) / kTwipsPerPoint;
}

}  // namespace layout
