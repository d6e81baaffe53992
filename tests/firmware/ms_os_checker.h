#pragma once

// A checker of Microsoft OS 2.0 descriptors written from Microsoft's published layout, knowing
// nothing of the firmware's tables: the BOS through GET_DESCRIPTOR, the platform capability found
// by its UUID, then the descriptor set through the vendor code it names. `Host` is anything with
// Control(SetupPacket) answering {acknowledged, in}.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/driver_channel.h"

namespace ms_os {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kBosType = 0x0F;
inline constexpr std::uint8_t kDeviceCapabilityType = 0x10;
inline constexpr std::uint8_t kUsb20Extension = 0x02;
inline constexpr std::uint8_t kPlatformCapability = 0x05;
inline constexpr std::uint32_t kLpmBit = 0x02;
// D8DD60DF-4589-4CC7-9CD2-659D9E648A9F as a GUID goes on the wire (first three fields LE).
inline const Bytes kMsOs20PlatformUuid = {0xDF, 0x60, 0xDD, 0xD8, 0x89, 0x45, 0xC7, 0x4C,
                                          0x9C, 0xD2, 0x65, 0x9D, 0x9E, 0x64, 0x8A, 0x9F};
inline constexpr std::uint32_t kWindows81 = 0x06030000;
inline constexpr std::uint16_t kMsOs20DescriptorIndex = 7;
inline constexpr std::uint16_t kSetHeader = 0x00;
inline constexpr std::uint16_t kFeatureCompatibleId = 0x03;
inline constexpr std::uint16_t kFeatureRegistryProperty = 0x04;
inline constexpr std::uint16_t kRegMultiSz = 7;
inline constexpr std::size_t kEp0Packet = 64;

inline std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(Le16(b, at) | static_cast<std::uint32_t>(Le16(b, at + 2))
                                                        << 16);
}

// UTF-16LE code units as text (the texts here are ASCII); a code unit outside ASCII shows as '?'.
inline std::u16string Utf16(const Bytes& b, std::size_t at, std::size_t bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        text += static_cast<char16_t>(Le16(b, at + i));
    }
    return text;
}

inline std::string Ascii(const std::u16string& text) {
    std::string ascii;
    for (char16_t c : text) {
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return ascii;
}

template <typename Host>
auto GetBos(Host& fx2, std::uint16_t length) {
    return fx2.Control({0x80, 6, kBosType << 8, 0, length});
}

// What Windows takes from the platform capability.
struct SetInformation {
    std::uint16_t totalLength = 0;
    std::uint8_t vendorCode = 0;
};

// Reads the BOS as a host does (its header first, then wTotalLength), checks every capability's
// layout and returns the MS OS 2.0 platform capability's set information.
template <typename Host>
SetInformation ReadBos(Host& fx2) {
    const auto header = GetBos(fx2, 5);
    EXPECT_TRUE(header.acknowledged);
    if (header.in.size() != 5) {
        ADD_FAILURE() << "BOS header of " << header.in.size() << " bytes";
        return {};
    }
    EXPECT_EQ(header.in[0], 5);
    EXPECT_EQ(header.in[1], kBosType);
    const std::uint16_t total = Le16(header.in, 2);
    const Bytes bos = GetBos(fx2, total).in;
    EXPECT_EQ(bos.size(), total);

    int capabilities = 0;
    int usb20Extensions = 0;
    SetInformation found;
    int platforms = 0;
    for (std::size_t at = 5; at < bos.size(); at += bos[at]) {
        const std::size_t length = bos[at];
        if (length < 3 || at + length > bos.size()) {
            ADD_FAILURE() << "capability at " << at << " of length " << length << " overruns";
            break;
        }
        ++capabilities;
        EXPECT_EQ(bos[at + 1], kDeviceCapabilityType) << "at " << at;
        if (bos[at + 2] == kUsb20Extension) {
            ++usb20Extensions;
            EXPECT_EQ(length, 7u);
            EXPECT_EQ(Le32(bos, at + 3) & kLpmBit, 0u) << "link power management announced";
        } else if (bos[at + 2] == kPlatformCapability &&
                   Bytes(bos.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         bos.begin() + static_cast<std::ptrdiff_t>(at + 20)) ==
                       kMsOs20PlatformUuid) {
            ++platforms;
            EXPECT_EQ(length, 28u);
            EXPECT_EQ(bos[at + 3], 0) << "bReserved";
            EXPECT_EQ(Le32(bos, at + 20), kWindows81);
            found.totalLength = Le16(bos, at + 24);
            found.vendorCode = bos[at + 26];
            EXPECT_EQ(bos[at + 27], 0) << "alternate enumeration code";
        }
    }
    EXPECT_EQ(capabilities, bos.empty() ? 0 : bos[4]) << "bNumDeviceCaps";
    EXPECT_EQ(usb20Extensions, 1);
    EXPECT_EQ(platforms, 1);
    return found;
}

template <typename Host>
auto GetSet(Host& fx2, const SetInformation& info, std::uint16_t length,
            std::uint8_t requestType = 0xC0, std::uint16_t index = kMsOs20DescriptorIndex,
            std::uint16_t value = 0) {
    return fx2.Control({requestType, info.vendorCode, value, index, length});
}

// What the set gives Windows for the device.
struct SetContents {
    std::string compatibleId;
    std::string subCompatibleId;
    std::string propertyName;
    std::uint16_t propertyType = 0;
    std::vector<std::string> propertyStrings;
};

inline SetContents ParseSet(const Bytes& set) {
    SetContents contents;
    if (set.size() < 10) {
        ADD_FAILURE() << "set of " << set.size() << " bytes";
        return contents;
    }
    EXPECT_EQ(Le16(set, 0), 10) << "set header wLength";
    EXPECT_EQ(Le16(set, 2), kSetHeader);
    EXPECT_EQ(Le32(set, 4), kWindows81);
    EXPECT_EQ(Le16(set, 8), set.size()) << "wTotalLength";
    for (std::size_t at = 10; at < set.size(); at += Le16(set, at)) {
        const std::size_t length = Le16(set, at);
        if (length < 4 || at + length > set.size()) {
            ADD_FAILURE() << "feature at " << at << " of length " << length << " overruns";
            break;
        }
        const std::uint16_t type = Le16(set, at + 2);
        if (type == kFeatureCompatibleId) {
            EXPECT_EQ(length, 20u);
            const auto text = [&](std::size_t from) {
                std::string id(set.begin() + static_cast<std::ptrdiff_t>(from),
                               set.begin() + static_cast<std::ptrdiff_t>(from + 8));
                return id.substr(0, id.find('\0'));
            };
            contents.compatibleId = text(at + 4);
            contents.subCompatibleId = text(at + 12);
        } else if (type == kFeatureRegistryProperty) {
            contents.propertyType = Le16(set, at + 4);
            const std::size_t nameBytes = Le16(set, at + 6);
            const std::size_t dataAt = at + 8 + nameBytes + 2;
            const std::size_t dataBytes = Le16(set, at + 8 + nameBytes);
            EXPECT_EQ(length, 10 + nameBytes + dataBytes) << "registry property wLength";
            const std::u16string name = Utf16(set, at + 8, nameBytes);
            EXPECT_EQ(name.back(), u'\0') << "property name unterminated";
            contents.propertyName = Ascii(name.substr(0, name.find(u'\0')));
            // REG_MULTI_SZ: strings, each ended by a NUL, then an empty one.
            const std::u16string data = Utf16(set, dataAt, dataBytes);
            EXPECT_GE(data.size(), 2u);
            EXPECT_EQ(data.substr(data.size() - 2), std::u16string(2, u'\0'))
                << "the list does not end in an empty string";
            for (std::size_t from = 0; from < data.size() && data[from] != u'\0';) {
                const std::size_t end = data.find(u'\0', from);
                contents.propertyStrings.push_back(Ascii(data.substr(from, end - from)));
                from = end + 1;
            }
        } else {
            ADD_FAILURE() << "feature of type " << type << " at " << at;
        }
    }
    return contents;
}

}  // namespace ms_os
