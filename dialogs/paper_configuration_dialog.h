#pragma once
// The Paper Configuration dialog (template 2001): the media adjustment
// values of one media type (density, thickness, drying time, feed
// adjustment, suction, cut method, feed roller, platen gap), with a Default
// button that shows the media's factory values. All eighteen values come
// back on OK; values 8 to 17 pass through.
#include "platform/dialog/dialog_model.h"

#include <array>
#include <cstdint>

namespace vbdialogs {

inline constexpr int kPaperConfigValues = 18;

// Controls.
inline constexpr int kDensitySlider = 1000, kDensityEdit = 3000;
inline constexpr int kDryingSlider = 3001, kDryingEdit = 3004;
inline constexpr int kFeedSlider = 3002, kFeedEdit = 3005;
inline constexpr int kThicknessEdit = 3006;
inline constexpr int kSuctionSlider = 3003;
inline constexpr int kCutCombo = 3007, kPlatenCombo = 3011, kRollerCombo = 3012;
inline constexpr int kDefaultButton = 3010;

// Ranges of the edits.
inline constexpr int kDensityMin = -50, kDensityMax = 50;
inline constexpr int kDryingMin = 0, kDryingMax = 50;
inline constexpr int kFeedMin = -70, kFeedMax = 70;
inline constexpr int kThicknessMin = 1, kThicknessMax = 16;

// Language text files of the three lists.
inline constexpr int kCutList = 6121, kPlatenList = 6122, kRollerList = 6123;

// The suction slider's position for a factory suction byte.
int SuctionPosition(int16_t factoryByte);

class CPaperConfigurationDialog : public vbdlg::Dialog {
public:
    explicit CPaperConfigurationDialog(void* parent = nullptr);
    ~CPaperConfigurationDialog() override;

    void SetMediaIndex(int32_t mediaIndex) { mediaIndex_ = mediaIndex; }
    void SetValues(const int16_t* values);
    void GetValues(int16_t* values) const;

    bool OnCommandMap(int id, int code) override;
    void DoDataExchange(vbdlg::DataExchange& dx) override;
    bool PreTranslateMessage(const vbdlg::KeyMessage& key) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnHScroll(int sliderId, int scrollCode, int position) override;

    void OnDefault();
    void OnKillFocusDensity();
    void OnKillFocusDryingTime();
    void OnKillFocusFeedAdjustment();
    void OnKillFocusThickness();

private:
    void FillList(int comboId, int listNumber, int selection);
    // Reads an edit as a number, clamps it, writes it back and moves its slider.
    void ValidateEdit(int editId, int low, int high, int sliderId);
    int32_t ReadEdit(int editId) const;

    int32_t mediaIndex_ = 0;
    std::array<int16_t, kPaperConfigValues> values_{};
};

}  // namespace vbdialogs
