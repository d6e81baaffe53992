#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The main window's controls as data: every toolkit shell renders this one table, so that no
// caption, position or font is written anywhere else.
namespace layout {

// Lengths are in twips, 1/1440 inch, measured from the top-left corner of the client area.
using Twips = int;
inline constexpr Twips kTwipsPerInch = 1440;
// A font's size in twips: 20 per point.
inline constexpr Twips kTwipsPerPoint = 20;

// Character set of the Japanese faces (Shift-JIS).
inline constexpr std::uint8_t kShiftJisCharset = 128;

enum class ControlKind {
    Label,
    TextBox,  // single line
    MultiLineTextBox,
    ComboBox,  // drop-down list with an editable text field
    PushButton,
    DriveList,      // drop-down list of the machine's drives
    DirectoryList,  // the path down to the current directory, then its subdirectories
    FileList,       // every file of one directory
};

// Default: as the kind draws its text (left for labels and boxes, centred on buttons).
enum class TextAlignment { Default, Center };

// The one event of a control that the window handles.
enum class HandledEvent { None, Click, Change };

// The controls in table order; Controls()[i].id == ControlId(i).
enum class ControlId {
    Label_Title,
    Text_BrdDat,
    Label_Stat,
    Text_Stat,
    Label_BlkNum,
    Combo_BlkNum,
    Command_RdBlk,
    Command_Erase,
    Command_GetID,
    Command_Verify,
    Command_Program,
    Command_Exit,
    Drive1,
    Dir1,
    File1,
    Label_Version,
};
inline constexpr std::size_t kControlCount = 16;

struct FontSpec {
    // Tried in order: the named Japanese face, then its nearest face on machines without it.
    std::array<std::string_view, 2> faces;
    Twips size;
    bool bold;
    bool italic;
    bool fixedPitch;
    std::uint8_t charset;
};

struct Rect {
    Twips left;
    Twips top;
    Twips width;
    Twips height;
};

struct ControlLayout {
    ControlId id;
    std::string_view name;
    ControlKind kind;
    // Caption or initial text (UTF-8); empty when the control starts empty or fills itself.
    std::string_view text;
    Rect bounds;
    // Position in the keyboard tab order, 0 first; labels hold one but never take the focus.
    int tabIndex;
    // None: the toolkit's default face.
    std::optional<FontSpec> font;
    TextAlignment alignment;
    HandledEvent event;
};

struct WindowLayout {
    std::string_view caption;
    Twips clientWidth;
    Twips clientHeight;
};

// The window's caption and client size.
const WindowLayout& Window();
// Every control, in ControlId order.
std::span<const ControlLayout, kControlCount> Controls();
// The row of one control.
const ControlLayout& Control(ControlId id);
// The controls sorted by tabIndex, first first.
std::array<ControlId, kControlCount> TabOrder();

// Twips to pixels at the given logical dots per inch, rounded to the nearest pixel
// (15 twips per pixel at 96 DPI).
int TwipsToPixels(Twips twips, double dotsPerInch);

struct PixelRect {
    int left;
    int top;
    int width;
    int height;
};
PixelRect ToPixels(Rect bounds, double dotsPerInch);

// The font's size in points (15.75 for 315 twips).
double PointSize(const FontSpec& font);

}  // namespace layout
