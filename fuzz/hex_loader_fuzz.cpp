// Fuzzes the Intel HEX loader twice over: ParseHexLine on the input's lines split in memory, and
// LoadHexFile on the input written to a file, which runs the loader's own line reading. Both must
// give the same result and the same image; any crash, sanitizer report or differing outcome is a
// finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "image/hex_loader.h"
#include "platform/messages.h"

namespace {

class FuzzHost : public Host {
public:
    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        if (caption != messages::kAppCaption) {
            std::abort();
        }
        ++messageCount;
        lastText = text;
    }
    void Pause(int) override {}
    void WaitMicroseconds(int) override {}
    [[noreturn]] void EndProgram(int) override { std::abort(); }

    int messageCount = 0;
    std::string lastText;
};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The lines as the loader reads them: LF, CR and CR LF end a line; a last line may have no end.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            if (!visit(text.substr(start, i - start))) {
                return;
            }
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        visit(text.substr(start));
    }
}

// One file per fuzzing process, removed when the process ends normally.
struct InputFile {
    InputFile()
        : path(std::filesystem::temp_directory_path() /
               ("averlin-hex-fuzz-" + std::to_string(getpid()) + ".hex")) {}
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    const std::filesystem::path path;
};

const std::filesystem::path& InputPath() {
    static const InputFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    TargetImage expectedImage;
    expectedImage.fill(0x30);
    bool expectedEnded = false;
    std::int32_t expectedLast = -7;
    int expectedResult = 0;
    ForEachLine(input, [&](std::string_view line) {
        const std::int16_t r = ParseHexLine(line, {expectedImage, expectedEnded, expectedLast});
        Require(r >= -1 && r <= 255);
        Require(r != -1 || line.empty() || line.front() != ':' || !expectedEnded);
        expectedLast = r;
        if (r < 0) {
            expectedResult = -1;
            return false;
        }
        return true;
    });

    {
        std::ofstream file(InputPath(), std::ios::binary | std::ios::trunc);
        file.write(input.data(), static_cast<std::streamsize>(input.size()));
        Require(file.good());
    }
    TargetImage image;
    image.fill(0xAA);
    bool ended = true;
    std::int32_t last = -7;
    FuzzHost host;
    const std::int16_t result = LoadHexFile("fuzz.hex", InputPath(), {image, ended, last}, host);

    Require(result == expectedResult);
    Require(image == expectedImage);
    Require(ended == expectedEnded);
    Require(last == expectedLast);
    Require(host.messageCount == (result == 0 ? 0 : 1));
    Require(result == 0 || host.lastText == messages::kNotHexFile);
    return 0;
}
