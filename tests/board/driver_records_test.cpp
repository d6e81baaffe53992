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

const VendorRecordCase kVendorRecordCases[] = {
    {.what = "OperatingMode",
     .direction = 1,
     .recipient = 0,
     .request = 0,
     .value = 0x8955,
     .index = 0,
     .expected = {1, 2, 0, 0, 0, 0, 0x55, 0x89, 0, 0}},
    {.what = "PioWrite",
     .direction = 1,
     .recipient = 0,
     .request = 2,
     .value = 0x08,
     .index = 0,
     .expected = {1, 2, 0, 0, 2, 0, 0x08, 0, 0, 0}},
    {.what = "WaveformSlot3",
     .direction = 0,
     .recipient = 0,
     .request = 5,
     .value = 0,
     .index = 3,
     .expected = {0, 2, 0, 0, 5, 0, 0, 0, 3, 0}},
    {.what = "IndexLowByteFirst",
     .direction = 1,
     .recipient = 0,
     .request = 0x12,
     .value = 0x00C8,
     .index = 0x1234,
     .expected = {1, 2, 0, 0, 0x12, 0, 0xC8, 0, 0x34, 0x12}},
    {.what = "WideValueAndIndexKeepLow16",
     .direction = 1,
     .recipient = 0,
     .request = 0x10,
     .value = 0x1000C,
     .index = 0x7FFF0005,
     .expected = {1, 2, 0, 0, 0x10, 0, 0x0C, 0, 0x05, 0}},
    {.what = "NegativeValueAndIndex",
     .direction = 1,
     .recipient = 0,
     .request = 0x10,
     .value = -1,
     .index = -2,
     .expected = {1, 2, 0, 0, 0x10, 0, 0xFF, 0xFF, 0xFE, 0xFF}},
    {.what = "WideBytesKeepLow8",
     .direction = 0x101,
     .recipient = 0x2A3,
     .request = 0x1F08,
     .value = 0,
     .index = 0,
     .expected = {1, 2, 0xA3, 0, 0x08, 0, 0, 0, 0, 0}},
    {.what = "NegativeBytes",
     .direction = -1,
     .recipient = -2,
     .request = -3,
     .value = 0,
     .index = 0,
     .expected = {0xFF, 2, 0xFE, 0, 0xFD, 0, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Records, VendorRequestRecordTest, testing::ValuesIn(kVendorRecordCases),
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
