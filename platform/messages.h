#pragma once

#include <string_view>

// Every text that the system shows in a message box, with its caption. Written here once.
namespace messages {

inline constexpr std::string_view kAppCaption = "Averlin エラー";
inline constexpr std::string_view kBoardCaption = "Kolvex/FX2サンプルエラー";
inline constexpr std::string_view kSingleWriteCaption = "FX2SRAMエラー";

// Board link.
inline constexpr std::string_view kBoardNotFound = "Averlinボードがみあたらないんですけど・・";
inline constexpr std::string_view kSetOperatingModeFailed = "動作モード設定ができませんでした";
inline constexpr std::string_view kLoadWaveformFailed = "ウェーブフォームの設定ができませんでした";
inline constexpr std::string_view kWritePioPortFailed = "PIOポートへの書き込みができませんでした";
inline constexpr std::string_view kReadPioPortFailed = "PIOポートの読み込みができませんでした";
inline constexpr std::string_view kSetGpifAdrCtlFailed = "GPIFADR/CTLの設定ができませんでした";
inline constexpr std::string_view kStopGpifFailed = "GPIF停止に失敗しました";
inline constexpr std::string_view kTriggerGpifFailed = "GPIFトリガに失敗しました";
inline constexpr std::string_view kSingleWriteFailed = "シングルライトができませんでした";
// A request of the fast mode, where the board's firmware runs each block itself.
inline constexpr std::string_view kFastRequestFailed = "高速モードの要求ができませんでした";

// Loading the firmware into a blank board (one that answers from the FX2's boot ROM).
inline constexpr std::string_view kFirmwareNotBuiltIn =
    "ファームウェアが組み込まれていないので、ブランクのFX2ボードに書き込めません";
inline constexpr std::string_view kFirmwareWriteFailed =
    "ファームウェアの書き込みができませんでした";
inline constexpr std::string_view kFirmwareReadBackFailed =
    "ファームウェアの読み返しができませんでした";
inline constexpr std::string_view kFirmwareReadBackDiffers =
    "書き込んだファームウェアを読み返したら違っていました";
inline constexpr std::string_view kBoardNotBack =
    "ファームウェアを書き込んだボードが戻ってこないんですけど・・";
inline constexpr std::string_view kBoardAccessDenied = "ボードを開く権限がないみたいですけど・・";

// Vector transmitter.
inline constexpr std::string_view kTransmitTimeout = "ベクタが送り終わらないんですが";
inline constexpr std::string_view kWaitAndPollTimeout = "デバイスが入ってないみたいですけど？";

// Intel HEX loader.
inline constexpr std::string_view kNoFileSelected = "ファイルが指定されていないみたいですけど・・";
inline constexpr std::string_view kNotHexFile = "HEXファイルじゃないみたいですけど・・";
// Followed by a line end and the file's path.
inline constexpr std::string_view kCannotOpenFile = "ファイルが開けないみたいですけど・・";

// Drive and directory lists. Followed by a line end and the drive's or folder's path.
inline constexpr std::string_view kCannotReadFolder = "フォルダが読めないみたいですけど・・";

// What each message means, in English, for users who read no Japanese: averlin-cli prints it
// under the message, and the windows' boxes show it under the text (BilingualHost), unless the
// user's language is Japanese. The users' table of messages (docs/user/messages.md) says what to
// check for each.
struct Meaning {
    std::string_view text;  // the message, or the start of a message followed by a path
    std::string_view english;
};
inline constexpr Meaning kMeanings[] = {
    {kBoardNotFound, "The Averlin board cannot be found."},
    {kSetOperatingModeFailed, "The operating mode could not be set."},
    {kLoadWaveformFailed, "The GPIF waveform could not be set."},
    {kWritePioPortFailed, "Writing to the PIO port failed."},
    {kReadPioPortFailed, "Reading the PIO port failed."},
    {kSetGpifAdrCtlFailed, "GPIFADR/CTL could not be set."},
    {kStopGpifFailed, "Stopping the GPIF failed."},
    {kTriggerGpifFailed, "Triggering the GPIF failed."},
    {kSingleWriteFailed, "The single write failed."},
    {kFastRequestFailed, "A fast-mode request failed."},
    {kFirmwareNotBuiltIn,
     "The firmware is not built into this program, so it cannot be loaded into the blank FX2 "
     "board."},
    {kFirmwareWriteFailed, "The firmware could not be written into the board."},
    {kFirmwareReadBackFailed, "The firmware could not be read back from the board."},
    {kFirmwareReadBackDiffers, "The firmware read back differs from the one written."},
    {kBoardNotBack, "The board did not come back after the firmware was loaded."},
    {kBoardAccessDenied, "It seems this user may not open the board."},
    {kTransmitTimeout, "The vectors do not finish sending."},
    {kWaitAndPollTimeout, "It seems no chip is inserted."},
    {kNoFileSelected, "It seems no file is selected."},
    {kNotHexFile, "It does not seem to be a HEX file."},
    {kCannotOpenFile, "It seems the file cannot be opened."},
    {kCannotReadFolder, "It seems the folder cannot be read."},
};

// The English meaning of a message box's text; empty for a text that is no message of the system.
constexpr std::string_view EnglishMeaning(std::string_view text) {
    for (const Meaning& meaning : kMeanings) {
        if (text.starts_with(meaning.text)) {
            return meaning.english;
        }
    }
    return {};
}

}  // namespace messages
