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

}  // namespace messages
