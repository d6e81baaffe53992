// The FX2 model's endpoints without AUTOOUT and AUTOIN, as the fast mode's CPU drives them:
// register accesses played straight into the model, a sound sequence against each fault the
// model must refuse (docs/dev/fx2-model.md, "Fast mode").

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/engine/gpif_engine.h"
#include "sim/engine/psoc1_target.h"
#include "sim/fx2/fx2_model.h"
#include "sim/fx2/fx2_registers.h"
#include "support/case_name.h"
#include "support/wire_host.h"

namespace {

using namespace fx2;

constexpr std::uint8_t kManualWordWide = 0x01;
constexpr std::uint8_t kSkip = kPktEndSkip;

// One FX2 with the board's chip behind it, the endpoints manual and reset as fast mode has them:
// both EP2 buffers the CPU's, EP6 empty, the send and read waveforms loaded.
class Fx2Rig {
public:
    explicit Fx2Rig(bool clocked) : clock(Settings(clocked)) {
        Synced(kRevctl, 0x03);
        Synced(kIfconfig, 0xCA);
        Synced(kEp2FifoCfg, kManualWordWide);
        Synced(kEp6FifoCfg, kManualWordWide);
        for (const std::uint8_t step :
             {std::uint8_t{0x80}, std::uint8_t{0x82}, std::uint8_t{0x86}, std::uint8_t{0x00}}) {
            Synced(kFifoReset, step);
        }
        LoadSlot(1, Descriptor(kSlot1Rows));
        LoadSlot(0, Descriptor(kSlot0Rows));
    }

    static BoardClockSettings Settings(bool clocked) {
        BoardClockSettings s;
        s.on = clocked;
        return s;
    }
    void LoadSlot(int slot, const std::array<std::uint8_t, 32>& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            model.Write(
                static_cast<std::uint16_t>(kWaveData + 32 * static_cast<std::size_t>(slot) + i),
                bytes[i]);
        }
    }
    void Synced(std::uint16_t address, std::uint8_t value) {
        model.Write(address, value);
        model.SyncDelay();
    }
    // `bytes` bytes into the EP2 buffer the CPU holds.
    void Fill(std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            model.Write(static_cast<std::uint16_t>(kEp2FifoBuf + i), i % 2 == 0 ? 1 : 0);
        }
    }
    void Commit(std::uint8_t bytes, bool delayed = true) {
        model.Write(kEp2Bch, 0);
        if (delayed) {
            model.SyncDelay();
        }
        Synced(kEp2Bcl, bytes);
    }
    void Trigger(std::uint8_t trigger, std::uint8_t words) {
        Synced(kGpifTcb0, words);
        model.WriteSfr(kSfrGpifTrig, trigger);
    }
    void Read12() { Trigger(0x06, 12); }
    // Both EP2 buffers armed for the host: the CPU holds none.
    void ArmBoth() {
        Synced(kOutPktEnd, kSkip | 2);
        Synced(kOutPktEnd, kSkip | 2);
    }

    VirtualBoardSettings settings;
    VirtualBoardFaults faults;
    VirtualBoardCounts counts;
    BoardClock clock;
    Psoc1Target target{settings, faults, counts, clock};
    GpifEngine gpif{target, counts, std::nullopt, clock, GpifFifos::kEndpoints};
    Fx2Model model{gpif, target, true};
};

struct ManualCase {
    const char* name;
    bool clocked;
    std::function<void(Fx2Rig&)> play;
    bool refused;
};

class Fx2ManualFifos : public testing::TestWithParam<ManualCase> {};

TEST_P(Fx2ManualFifos, RefuseWhatTheChipWould) {
    const ManualCase& row = GetParam();
    Fx2Rig rig(row.clocked);
    ASSERT_EQ(rig.model.Complaints(), 0u) << "the set-up itself";
    row.play(rig);
    EXPECT_EQ(rig.model.Complaints() != 0, row.refused) << rig.model.Complaints();
}

INSTANTIATE_TEST_SUITE_P(
    Fx2Board, Fx2ManualFifos,
    testing::Values(ManualCase{"source_commit_and_write", false,
                               [](Fx2Rig& r) {
                                   r.Fill(4);
                                   r.Commit(4);
                                   r.Trigger(0x00, 2);
                                   EXPECT_TRUE(r.gpif.Done());
                                   EXPECT_EQ(r.counts.clockEdges, 2u);
                               },
                               false},
                    ManualCase{"write_with_nothing_committed", false,
                               [](Fx2Rig& r) {
                                   r.Fill(4);
                                   r.Trigger(0x00, 2);
                               },
                               true},
                    ManualCase{"write_a_buffer_armed_for_the_host", false,
                               [](Fx2Rig& r) {
                                   r.ArmBoth();
                                   r.Fill(2);
                               },
                               true},
                    ManualCase{"commit_with_no_buffer_held", false,
                               [](Fx2Rig& r) {
                                   r.ArmBoth();
                                   r.Commit(2);
                               },
                               true},
                    ManualCase{"arm_a_buffer_the_cpu_does_not_hold", false,
                               [](Fx2Rig& r) {
                                   r.ArmBoth();
                                   r.Synced(kOutPktEnd, kSkip | 2);
                               },
                               true},
                    ManualCase{"commit_more_than_written", false,
                               [](Fx2Rig& r) {
                                   r.Fill(4);
                                   r.Commit(6);
                               },
                               true},
                    ManualCase{"commit_half_a_word", false,
                               [](Fx2Rig& r) {
                                   r.Fill(4);
                                   r.Commit(3);
                               },
                               true},
                    ManualCase{"commit_without_the_sync_delay", false,
                               [](Fx2Rig& r) {
                                   r.Fill(4);
                                   r.Commit(4, false);
                               },
                               true},
                    ManualCase{
                        "third_buffer_while_the_gpif_holds_two", true,
                        [](Fx2Rig& r) {
                            r.Fill(64);
                            r.Commit(64);
                            r.Trigger(0x00, 64);
                            r.Fill(64);
                            r.Commit(64);
                            r.Fill(2);  // both buffers with the GPIF, which clocks them for 0.5 ms
                        },
                        true},
                    ManualCase{"read_after_the_gpif_is_done_then_skip", true,
                               [](Fx2Rig& r) {
                                   r.Read12();
                                   r.clock.HostWait(1'000'000);
                                   EXPECT_EQ(r.model.Read(kEp6FifoBuf + 4) & 0xFE, 0);
                                   r.Synced(kInPktEnd, kSkip | 6);
                                   EXPECT_EQ(r.gpif.InputBytes(), 0u);
                               },
                               false},
                    ManualCase{"read_before_the_gpif_is_done", true,
                               [](Fx2Rig& r) {
                                   r.Read12();
                                   r.model.Read(kEp6FifoBuf + 4);
                               },
                               true},
                    ManualCase{"skip_with_nothing_read", false,
                               [](Fx2Rig& r) { r.Synced(kInPktEnd, kSkip | 6); }, true},
                    ManualCase{"source_into_a_full_endpoint", false,
                               [](Fx2Rig& r) {
                                   for (int packet = 0; packet < 2; ++packet) {
                                       r.model.Write(kEp6FifoBuf, 0x11);
                                       r.Synced(kEp6Bch, 0);
                                       r.Synced(kEp6Bcl, 1);
                                   }
                                   EXPECT_EQ(r.model.Complaints(), 0u) << "two packets fit";
                                   r.model.Write(kEp6FifoBuf, 0x22);
                               },
                               true},
                    ManualCase{"source_over_the_gpif_words", false,
                               [](Fx2Rig& r) {
                                   r.model.Write(kEp6FifoBuf, 0x11);
                                   r.Synced(kEp6Bch, 0);
                                   r.Synced(kEp6Bcl, 1);
                                   r.Read12();  // its words hold the other buffer
                                   r.Synced(kEp6Bch, 0);
                                   r.Synced(kEp6Bcl, 1);
                               },
                               true}),
    RowName<ManualCase>);

}  // namespace
