#include "board/driver_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

struct VendorRecordCase {
    std::string what;
    std::int32_t direction, recipient, request, value, index;
    VendorRequestRecord expected;
};

class VendorRequestRecordTest : public testing::TestWithParam<VendorRecordCase> {};

TEST_P(VendorRequestRecordTest, EncodesTheTenBytes) {
    const VendorRecordCase& c = GetParam();
    EXPECT_EQ(EncodeVendorRequestRecord(c.direction, c.recipient, c.request, c.value, c.index),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, VendorRequestRecordTest,
    testing::Values(
        VendorRecordCase{"OperatingMode", 1, 0, 0, 0x8955, 0, {1, 2, 0, 0, 0, 0, 0x55, 0x89, 0, 0}},
        VendorRecordCase{"PioWrite", 1, 0, 2, 0x08, 0, {1, 2, 0, 0, 2, 0, 0x08, 0, 0, 0}},
        VendorRecordCase{"WaveformSlot3", 0, 0, 5, 0, 3, {0, 2, 0, 0, 5, 0, 0, 0, 3, 0}},
        VendorRecordCase{"IndexLowByteFirst",
                         1,
                         0,
                         0x12,
                         0x00C8,
                         0x1234,
                         {1, 2, 0, 0, 0x12, 0, 0xC8, 0, 0x34, 0x12}},
        VendorRecordCase{"WideValueAndIndexKeepLow16",
                         1,
                         0,
                         0x10,
                         0x1000C,
                         0x7FFF0005,
                         {1, 2, 0, 0, 0x10, 0, 0x0C, 0, 0x05, 0}},
        VendorRecordCase{"NegativeValueAndIndex",
                         1,
                         0,
                         0x10,
                         -1,
                         -2,
                         {1, 2, 0, 0, 0x10, 0, 0xFF, 0xFF, 0xFE, 0xFF}},
        VendorRecordCase{
            "WideBytesKeepLow8", 0x101, 0x2A3, 0x1F08, 0, 0, {1, 2, 0xA3, 0, 0x08, 0, 0, 0, 0, 0}},
        VendorRecordCase{
            "NegativeBytes", -1, -2, -3, 0, 0, {0xFF, 2, 0xFE, 0, 0xFD, 0, 0, 0, 0, 0}}),
    [](const auto& test) { return test.param.what; });

struct PipeRecordCase {
    std::string what;
    std::int16_t pipe;
    PipeRecord expected;
};

class PipeRecordTest : public testing::TestWithParam<PipeRecordCase> {};

TEST_P(PipeRecordTest, SignExtendsTheLittleEndianPipe) {
    EXPECT_EQ(EncodePipeRecord(GetParam().pipe), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Records, PipeRecordTest,
                         testing::Values(PipeRecordCase{"Write", 2, {2, 0, 0, 0}},
                                         PipeRecordCase{"Read", 3, {3, 0, 0, 0}},
                                         PipeRecordCase{"HighByte", 0x1234, {0x34, 0x12, 0, 0}},
                                         PipeRecordCase{"MinusOne", -1, {0xFF, 0xFF, 0xFF, 0xFF}},
                                         PipeRecordCase{"Lowest", -32768, {0, 0x80, 0xFF, 0xFF}},
                                         PipeRecordCase{"Highest", 32767, {0xFF, 0x7F, 0, 0}}),
                         [](const auto& test) { return test.param.what; });

}  // namespace
