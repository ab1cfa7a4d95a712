/*
 * Supplies the settings dialogs with their layouts and pictures from tables and drawing code built
 * into the program, with no resource file to load. DialogResources hands a dialog two look-up
 * functions, one taking a template id and one a bitmap name. Templates are constants, while the
 * bitmaps are painted pixel by pixel at the first bitmap look-up and then kept. Both look-ups
 * return pointers to static objects that the caller must not free, and null for an id or name they
 * do not know.
 */
#include "dialogs/dialog_resources.h"

#include <array>
#include <string_view>

namespace vbdialogs {
namespace {

using vbdlg::Bitmap;
using vbdlg::ControlKind;
using vbdlg::ControlTemplate;
using vbdlg::DialogTemplate;
namespace s = vbdlg;

// Base styles shared by controls of one kind; an entry can add to them, as the copies edit does
// with kRight.
constexpr uint32_t kEditStyle = s::kBorder | s::kAutoHScroll | s::kTabStop;
constexpr uint32_t kComboStyle = s::kVScroll | s::kTabStop;
constexpr uint32_t kSliderStyle = s::kAutoTicks | s::kTabStop;

// ---- 2000: Print Setting ---------------------------------------------------
// In tab order: OK, Cancel, the ink button, the combos 2000 to 2015 in id
// order (not their visual order), then the copies edit with its up-down.
constexpr ControlTemplate kPrintSettingControls[] = {
    {1, ControlKind::DefaultPushButton, 109, 384, 50, 13, "OK", s::kTabStop},
    {2, ControlKind::PushButton, 162, 384, 50, 13, "Cancel", s::kTabStop},
    {3011, ControlKind::GroupBox, 7, 20, 205, 46, "Paper"},
    {3014, ControlKind::GroupBox, 7, 70, 205, 307, "Print"},
    {-1, ControlKind::Separator, 13, 117, 190, 1, ""},
    {-1, ControlKind::Separator, 15, 177, 190, 1, ""},
    {-1, ControlKind::Separator, 15, 235, 190, 1, ""},
    {-1, ControlKind::Separator, 15, 351, 190, 1, ""},
    {1011, ControlKind::BitmapButton, 186, 7, 18, 14, "II", s::kTabStop},
    {3012, ControlKind::Static, 13, 32, 86, 8, "PaperSize:"},
    {3013, ControlKind::Static, 13, 50, 86, 8, "PaperSource:"},
    {3015, ControlKind::Static, 13, 82, 86, 8, "MediaType:"},
    {3027, ControlKind::Static, 13, 100, 86, 8, "Resolution:"},
    {3019, ControlKind::Static, 13, 125, 86, 8, "ColorMode:"},
    {3020, ControlKind::Static, 13, 143, 86, 8, "Bi-Direction"},
    {3017, ControlKind::Static, 13, 161, 86, 8, "CMYK Simulation:"},
    {3018, ControlKind::Static, 13, 186, 86, 8, "PureBlack:"},
    {3016, ControlKind::Static, 13, 202, 86, 8, "RGB Simulation:"},
    {3024, ControlKind::Static, 13, 219, 86, 8, "Color Intent"},
    {3023, ControlKind::Static, 13, 244, 86, 8, "AutoTurn"},
    {3021, ControlKind::Static, 13, 262, 86, 8, "Auto Sheet Cut"},
    {3022, ControlKind::Static, 13, 280, 86, 8, "Draw Cut Line"},
    {3028, ControlKind::Static, 13, 298, 86, 8, "NoMargin"},
    {3025, ControlKind::Static, 13, 316, 86, 8, "Jobhold"},
    {3026, ControlKind::Static, 13, 334, 86, 8, "JobTrailer"},
    {2000, ControlKind::ComboBoxEx, 104, 30, 100, 68, "", kComboStyle},
    {2001, ControlKind::ComboBoxEx, 104, 48, 100, 69, "", kComboStyle},
    {2002, ControlKind::ComboBoxEx, 104, 80, 100, 88, "", kComboStyle},
    {2003, ControlKind::ComboBoxEx, 104, 98, 100, 73, "", kComboStyle},
    {2004, ControlKind::ComboBoxEx, 104, 200, 100, 68, "", kComboStyle},
    {2005, ControlKind::ComboBoxEx, 104, 159, 100, 68, "", kComboStyle},
    {2006, ControlKind::ComboBoxEx, 104, 184, 100, 59, "", kComboStyle},
    {2007, ControlKind::ComboBoxEx, 104, 123, 100, 38, "", kComboStyle},
    {2008, ControlKind::ComboBoxEx, 104, 141, 100, 45, "", kComboStyle},
    {2009, ControlKind::ComboBoxEx, 104, 260, 100, 62, "", kComboStyle},
    {2010, ControlKind::ComboBoxEx, 104, 242, 100, 67, "", kComboStyle},
    {2011, ControlKind::ComboBoxEx, 104, 278, 100, 43, "", kComboStyle},
    {2012, ControlKind::ComboBoxEx, 104, 217, 100, 72, "", kComboStyle},
    {2013, ControlKind::ComboBoxEx, 104, 332, 100, 68, "", kComboStyle},
    {2014, ControlKind::ComboBoxEx, 104, 314, 100, 47, "", kComboStyle},
    {2015, ControlKind::ComboBoxEx, 104, 296, 100, 68, "", kComboStyle},
    {2016, ControlKind::Static, 13, 359, 22, 8, "Copies"},
    {2017, ControlKind::Edit, 104, 357, 37, 13, "", kEditStyle | s::kRight},
    {2018, ControlKind::UpDown, 148, 357, 11, 13, "", s::kSetBuddyInt | s::kAlignRight | s::kArrowKeys},
};

// After the id come width and height, in the same units as the controls' rectangles: the OK button
// ends at 384 + 13 = 397, just inside the height of 404. A control moved or added near the bottom
// needs this height checked. Then follow the title, the font and its size, the close box flag and
// the controls.
constexpr DialogTemplate kPrintSetting{
    2000, 219, 404, "Print Setting", "Tahoma", 8, true, kPrintSettingControls,
};

// ---- 2001: Paper Configuration ---------------------------------------------
// Tab order: OK, Cancel, slider 1000, edit 3000, slider 3001, edit 3004,
// slider 3002, edit 3005, edit 3006, slider 3003, Default, the three lists.
constexpr ControlTemplate kPaperConfigurationControls[] = {
    {1, ControlKind::DefaultPushButton, 215, 12, 50, 12, "OK", s::kTabStop},
    {2, ControlKind::PushButton, 215, 31, 50, 12, "Cancel", s::kTabStop},
    {3020, ControlKind::GroupBox, 7, 7, 200, 37, "Color Density"},
    {1000, ControlKind::Slider, 11, 16, 124, 18, "", kSliderStyle},
    {3000, ControlKind::Edit, 141, 17, 25, 12, "", kEditStyle},
    {3027, ControlKind::Static, 170, 20, 17, 8, "%"},
    {3030, ControlKind::Static, 13, 34, 12, 8, "-50"},
    {3031, ControlKind::Static, 120, 34, 13, 8, "+50"},
    {3021, ControlKind::GroupBox, 7, 48, 200, 37, "Drying Time"},
    {3001, ControlKind::Slider, 10, 58, 124, 17, "", kSliderStyle},
    {3004, ControlKind::Edit, 141, 59, 25, 12, "", kEditStyle},
    {3028, ControlKind::Static, 171, 61, 31, 8, "(0.1sec)"},
    {3032, ControlKind::Static, 15, 75, 8, 8, "0", s::kCentre},
    {3033, ControlKind::Static, 119, 75, 13, 8, "+50"},
    {3022, ControlKind::GroupBox, 7, 91, 200, 37, "Paper Feed Adjustment"},
    {3002, ControlKind::Slider, 10, 101, 124, 18, "", kSliderStyle},
    {3005, ControlKind::Edit, 141, 102, 25, 12, "", kEditStyle},
    {3042, ControlKind::Static, 171, 104, 31, 8, "(0.01%)"},
    {3034, ControlKind::Static, 13, 118, 12, 8, "-70"},
    {3035, ControlKind::Static, 119, 118, 13, 8, "+70"},
    {3023, ControlKind::GroupBox, 7, 135, 200, 37, "Paper Thickness"},
    {3006, ControlKind::Edit, 17, 150, 25, 12, "", kEditStyle},
    {3029, ControlKind::Static, 49, 152, 34, 8, "(0.1mm)"},
    {3024, ControlKind::GroupBox, 7, 179, 200, 37, "Paper Suction"},
    {3003, ControlKind::Slider, 10, 189, 124, 17, "", kSliderStyle},
    {3026, ControlKind::Static, 6, 206, 30, 8, "Standard", s::kCentre},
    {3036, ControlKind::Static, 43, 206, 8, 8, "-1"},
    {3037, ControlKind::Static, 70, 206, 8, 8, "-2"},
    {3038, ControlKind::Static, 98, 206, 8, 8, "-3"},
    {3039, ControlKind::Static, 121, 206, 8, 8, "-4"},
    {3010, ControlKind::PushButton, 215, 51, 50, 12, "Default", s::kTabStop},
    {3025, ControlKind::GroupBox, 7, 226, 200, 37, "Cut Method"},
    {3007, ControlKind::DropList, 16, 238, 80, 49, "", kComboStyle},
    {3040, ControlKind::GroupBox, 7, 272, 200, 37, "Platen Gap"},
    {3011, ControlKind::DropList, 16, 284, 80, 49, "", kComboStyle},
    {3041, ControlKind::GroupBox, 7, 319, 200, 37, "Feed Roller"},
    {3012, ControlKind::DropList, 16, 331, 80, 49, "", kComboStyle},
};

// Most captions here are only defaults: CPaperConfigurationDialog replaces the title and the
// controls named in kLangControls with language strings when it opens. The scale marks, such as
// "-50" and "+50", are not in that list and stay as written, so a change of a slider's range needs
// its marks changed here as well.
constexpr DialogTemplate kPaperConfiguration{
    2001, 272, 362, "Paper Configuration", "Tahoma", 8, true, kPaperConfigurationControls,
};

// ---- 2002: Ink Information -------------------------------------------------
constexpr ControlTemplate kInkInformationControls[] = {
    {1, ControlKind::DefaultPushButton, 131, 36, 50, 12, "OK", s::kTabStop},
    {3040, ControlKind::Static, 7, 16, 85, 8, "Ink:", s::kCentre},
    {3041, ControlKind::Static, 100, 16, 80, 8, ""},
};

// Control ids need to be unique only within one template: 3040 and 3041 are group boxes in
// template 2001 but the ink label and the ink name here. The empty text of 3041 is filled by
// OnInitDialog.
constexpr DialogTemplate kInkInformation{
    2002, 187, 55, "Ink Information", "Tahoma", 8, true, kInkInformationControls,
};

// ---- 170: Ink Setting --------------------------------------------------------
// No close box; the Cancel button is left out, so OK is the only way out.
constexpr ControlTemplate kInkSettingControls[] = {
    {1, ControlKind::DefaultPushButton, 130, 76, 50, 14, "OK", s::kTabStop},
    {1052, ControlKind::DropList, 92, 48, 76, 59, "", kComboStyle},
    {1054, ControlKind::Static, 19, 51, 71, 10, "Ink:"},
    {1053, ControlKind::Static, 19, 7, 145, 33, "", s::kWrap},
};

// The false, where the other three templates have true, removes the close box. Escape is not
// covered by it, which is why CInkSettingDialog::OnCommand drops the cancel command.
constexpr DialogTemplate kInkSetting{
    170, 187, 98, "Ink Setting", "Tahoma", 8, false, kInkSettingControls,
};

// Matches the ids callers use with the tables above. The id is written twice, as a constant in the
// header and as the first field of the template, and nothing checks that the two agree, so change
// them together. A new template also needs a case here, or its dialog gets null.
const DialogTemplate* FindTemplate(int32_t id)
{
    switch (id) {
    case kInkSettingTemplate: return &kInkSetting;
    case kPrintSettingTemplate: return &kPrintSetting;
    case kPaperConfigurationTemplate: return &kPaperConfiguration;
    case kInkInformationTemplate: return &kInkInformation;
    default: return nullptr;
    }
}

// ---- Bitmaps -----------------------------------------------------------------

constexpr uint32_t kFace = 0xC0C0C0;
// Colours are packed as 0xRRGGBB, the order in which InkTubes takes them apart for its grey
// conversion.
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDark = 0x404040;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// Paints a rectangle whose two corners both belong to it, so equal corners set one pixel and a
// second corner before the first paints nothing. Pixels lie row by row from the top: in a bitmap
// 23 wide, x = 2, y = 1 is index 25. Points outside the bitmap are skipped, so a shape pushed over
// an edge is cut off instead of wrapping into the next row or writing past the vector.
void Fill(Bitmap& b, int x0, int y0, int x1, int y1, uint32_t colour)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (x >= 0 && y >= 0 && x < b.width && y < b.height)
                b.pixels[static_cast<std::size_t>(y * b.width + x)] = colour;
}

// Three ink tubes (cyan, magenta, yellow) standing in a rack, in the
// 16-colour palette. offset moves the picture for the pressed state.
Bitmap InkTubes(int offset, bool focused, bool disabled)
{
    // The vector must hold exactly width times height pixels, because Fill checks against those
    // two numbers and not against the vector's size.
    Bitmap b{23, 23, std::vector<uint32_t>(23 * 23, kFace)};
    // For each tube the ink colour, then the same hue at about half strength for the shaded side.
    constexpr uint32_t kInks[3][2] = {{0x00FFFF, 0x008080}, {0xFF00FF, 0x800080}, {0xFFFF00, 0x808000}};
    for (int t = 0; t < 3; ++t) {
        // Tubes are five columns wide and start six apart, which leaves one column between them:
        // unshifted they cover 3 to 7, 9 to 13 and 15 to 19.
        const int x0 = 3 + t * 6 + offset;
        const int y0 = 3 + offset;
        Fill(b, x0, y0, x0 + 4, y0 + 2, kDark);        // cap
        Fill(b, x0, y0 + 3, x0 + 4, y0 + 14, kBlack);  // outline
        // The outline was painted as a solid black block; the ink covers all but its border, and
        // the shade then replaces the ink's right-hand column. Another order would hide the ink or
        // the shade.
        Fill(b, x0 + 1, y0 + 4, x0 + 3, y0 + 13, kInks[t][0]);
        Fill(b, x0 + 3, y0 + 4, x0 + 3, y0 + 13, kInks[t][1]);  // shaded side
    }
    // The bar is painted after the tubes so that it passes in front of them; unshifted, it covers
    // rows 15 and 16, and the tubes' lowest row, 17, shows below it. With an offset of 1 the bar
    // ends in column 22, the last one, so a larger offset would cut the rack.
    Fill(b, 1 + offset, 15 + offset, 21 + offset, 16 + offset, kShadow);  // rack bar
    Fill(b, 1 + offset, 17 + offset, 2 + offset, 19 + offset, kShadow);   // rack feet
    Fill(b, 20 + offset, 17 + offset, 21 + offset, 19 + offset, kShadow);
    if (focused) {
        // Every second pixel along the four edges gives a dotted frame. As 23 is odd, the steps
        // run from 0 to 22 and meet in all four corners. The frame ignores offset.
        for (int i = 0; i < 23; i += 2) {
            Fill(b, i, 0, i, 0, kBlack);
            Fill(b, i, 22, i, 22, kBlack);
            Fill(b, 0, i, 0, i, kBlack);
            Fill(b, 22, i, 22, i, kBlack);
        }
    }
    // This comes last because it recolours the finished picture, background included.
    if (disabled) {
        for (uint32_t& p : b.pixels) {
            const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, bl = p & 0xFF;
            // The weights add up to 100, so the result stays within 0 to 255. Cyan gives 178 and
            // becomes 0xC0, magenta gives 104 and becomes 0x80, yellow gives 226 and becomes 0xFF.
            const uint32_t grey = (r * 30 + g * 59 + bl * 11) / 100;
            // Grey levels of the 16-colour palette.
            const uint32_t level = grey >= 0xE0 ? 0xFF : grey >= 0xA0 ? 0xC0 : grey >= 0x60 ? 0x80 : 0x40;
            // The same level in all three channels makes the grey; the lowest is 0x40, so black
            // outlines fade to dark grey.
            p = level << 16 | level << 8 | level;
        }
    }
    return b;
}

// Two 16 x 16 images on white: 0 empty, 1 a yellow warning triangle with an
// exclamation mark.
Bitmap ItemImages()
{
    // Both images lie side by side in one strip, image k starting at column k * 16. Image 0 is
    // simply left white, and the 16 added to the columns below moves the drawing into image 1.
    Bitmap b{32, 16, std::vector<uint32_t>(32 * 16, kWhite)};
    for (int y = 1; y <= 14; ++y) {
        // Row 1 has half = 0 and spans columns 23 to 24; row 14 has half = 6 and spans 17 to 30,
        // exactly the width of the base line drawn after the loop.
        const int half = (y - 1) / 2;  // the triangle widens by one pixel every two rows
        const int left = 16 + 7 - half;
        const int right = 16 + 8 + half;
        // Yellow fills the whole row first, then its two end pixels are turned black to form the
        // sloping sides.
        Fill(b, left, y, right, y, 0xFFD700);
        Fill(b, left, y, left, y, kBlack);
        Fill(b, right, y, right, y, kBlack);
    }
    Fill(b, 16 + 1, 14, 16 + 14, 14, kBlack);
    // At row 5 the triangle spans columns 21 to 26, so a stroke in columns 23 and 24 keeps yellow
    // on both sides. Row 11 stays yellow to separate the stroke from the dot.
    Fill(b, 16 + 7, 5, 16 + 8, 10, kBlack);   // the mark's stroke
    Fill(b, 16 + 7, 12, 16 + 8, 12, kBlack);  // and its dot
    return b;
}

// Creating one object paints the five pictures through the member initialisers. The pressed
// picture is the normal one moved by one pixel right and down.
struct Bitmaps {
    Bitmap up = InkTubes(0, false, false);
    Bitmap down = InkTubes(1, false, false);
    Bitmap focus = InkTubes(0, true, false);
    Bitmap disabled = InkTubes(0, false, true);
    Bitmap items = ItemImages();
};

const Bitmap* FindBitmap(std::string_view name)
{
    // A local static is built once, on the first call, even when threads race for it, and lives
    // until the program ends, so the returned pointers stay valid.
    static const Bitmaps bitmaps;
    // Names must match exactly, case included. The first four add one letter to "II", the text of
    // button 1011 in template 2000.
    if (name == "IIU") return &bitmaps.up;
    if (name == "IID") return &bitmaps.down;
    if (name == "IIF") return &bitmaps.focus;
    if (name == "IIX") return &bitmaps.disabled;
    if (name == kItemImagesBitmap) return &bitmaps.items;
    return nullptr;
}

}  // namespace

const vbdlg::ResourceTable& DialogResources()
{
    // The table is static because the dialogs receive it by reference in their constructors.
    static const vbdlg::ResourceTable table{&FindTemplate, &FindBitmap};
    return table;
}

}  // namespace vbdialogs
