// Read requests from submission to completion: the standby buffer, the queued buffers the chip
// fills field by field through their page tables, the interrupt routine, the DPCs and clean-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/grabcore/capture_path.h"
#include "driver/grabcore/chip_context.h"
#include "driver/grabcore/request_ring.h"
#include "driver/grabcore/tests/capture_world.h"

namespace grabcore {
namespace {

using chip::ChipKind;
using chip::LineByte;
using namespace kernel;
using testing::PendingRead;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class Capture : public testing::CaptureWorld {};

// Checks that the buffer holds the fields with the given sequence numbers where the capture
// size puts them: one field from byte 64, or two interleaved line by line from byte 12.
void ExpectPicture(PendingRead& read, ULONG width, ULONG height, ULONG firstField) {
  const ULONG lineBytes = 2 * width;
  const bool interlaced = height > 288;
  const UCHAR* picture = read.buffer.Data() + (interlaced ? 12 : 64);
  for (ULONG line = 0; line < height; ++line) {
    ULONG field = interlaced ? firstField + line % 2 : firstField;
    ULONG fieldLine = interlaced ? line / 2 : line;
    const UCHAR* at = picture + line * lineBytes;
    for (ULONG b : {0u, 1u, 2u, 3u, 17u, lineBytes - 1}) {
      ASSERT_EQ(at[b], LineByte(field, fieldLine, b)) << "line " << line << " byte " << b;
    }
  }
}

struct SizeCase {
  ULONG width, height;
  ULONG base1, base2, pitch;
  ULONG fieldsPerBuffer;
};

class CaptureSizes : public testing::CaptureWorld, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CaptureSizes, QueuedReadsCompleteInOrderWithTheirFieldsAndTimeStamps) {
  const SizeCase& size = GetParam();
  Open();
  const ULONG bytes = testing::VideoBytes(size.width, size.height) + 100;
  PendingRead& standby = SendRead(bytes);
  PendingRead* queued[3] = {&SendRead(bytes), &SendRead(bytes), &SendRead(bytes)};
  ASSERT_EQ(Command(CAPTURE_CMD_SET_SIZE, static_cast<LONG>(size.width), static_cast<LONG>(size.height)).status,
            STATUS_SUCCESS);
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);

  // The first queued read is armed at once.
  chip::DmaChannelState channel = Chip().Channel(0);
  EXPECT_EQ(channel.baseAddress1, size.base1);
  EXPECT_EQ(channel.baseAddress2, size.base2);
  EXPECT_EQ(channel.pitch, size.pitch);
  EXPECT_TRUE(channel.mmuEnabled);
  EXPECT_EQ(channel.pageTable, Extension()->videoPageTableAddresses[0]);

  ULONG field = 0;
  for (PendingRead* read : queued) {
    for (ULONG f = 0; f < size.fieldsPerBuffer; ++f) {
      EXPECT_FALSE(read->Finished());
      ASSERT_TRUE(Field());
    }
    ASSERT_TRUE(read->Finished());
    EXPECT_EQ(read->Status().Status, STATUS_SUCCESS);
    EXPECT_EQ(read->Status().Information, bytes);
    EXPECT_EQ(read->TimeStamp(), kernel_.InterruptTime());
    ExpectPicture(*read, size.width, size.height, field);
    field += size.fieldsPerBuffer;
  }
  // Nothing left: the chip writes into the standby buffer, which is never handed back.
  channel = Chip().Channel(0);
  EXPECT_EQ(channel.baseAddress1, 64u);
  EXPECT_EQ(channel.baseAddress2, 64u);
  EXPECT_EQ(channel.pageTable, Extension()->videoPageTableAddresses[kStandbyPageTable]);
  ASSERT_TRUE(Field());
  ASSERT_TRUE(Field());
  EXPECT_FALSE(standby.Finished());
  EXPECT_EQ(standby.buffer.Data()[64], LineByte(field + 1, 0, 0));

  Close();
  EXPECT_EQ(standby.Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(standby.Status().Information, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CaptureSizes,
    ::testing::Values(SizeCase{704, 576, 12, 1420, 2816, 2}, SizeCase{352, 288, 64, 64, 704, 1},
                      SizeCase{176, 120, 64, 64, 352, 1}),
    [](const auto& info) { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

TEST_F(Capture, StartWithOnlyTheStandbyBufferNeverCompletesIt) {
  Open();
  PendingRead& standby = SendRead(testing::VideoBytes(352, 288));
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  EXPECT_EQ(Chip().Channel(0).pageTable, Extension()->videoPageTableAddresses[kStandbyPageTable]);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Field());
  EXPECT_FALSE(standby.Finished());
  EXPECT_EQ(standby.buffer.Data()[64 + 3], LineByte(2, 0, 3));
  Close();
  EXPECT_EQ(standby.Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(standby.Status().Information, 0u);
}

TEST_F(Capture, AStreamWithoutBuffersIsAimedAtTheDriversScratchTable) {
  Open();
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  EXPECT_EQ(Chip().Channel(0).pageTable, Extension()->scratchTableAddress);
  EXPECT_EQ(Chip().Channel(6).pageTable, Extension()->scratchTableAddress);
  ASSERT_TRUE(Field());
  ASSERT_TRUE(Field());
  // A read arriving now is queued; the next DPC aims the chip at it.
  PendingRead& standby = SendRead(testing::VideoBytes(352, 288));
  PendingRead& read = SendRead(testing::VideoBytes(352, 288));
  ASSERT_TRUE(Field());
  EXPECT_FALSE(read.Finished());
  EXPECT_EQ(Chip().Channel(0).pageTable, Extension()->videoPageTableAddresses[0]);
  ASSERT_TRUE(Field());
  EXPECT_TRUE(read.Finished());
  EXPECT_FALSE(standby.Finished());
}

TEST_F(Capture, AudioBlocksCompleteWithoutTimeStampAndOnlyWhenNotInterlaced) {
  Open();
  const UCHAR samples[256] = {1, 2, 3, 4, 5};
  PendingRead& standby = SendRead(4096, false);
  PendingRead& first = SendRead(4096, false);
  PendingRead& second = SendRead(4096, false);
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  chip::DmaChannelState channel = Chip().Channel(6);
  EXPECT_TRUE(channel.mmuEnabled);
  EXPECT_EQ(channel.baseAddress1, 4u);
  EXPECT_EQ(channel.pageTable, Extension()->audioPageTableAddresses[0]);
  kernel_.AdvanceInterruptTime(99);
  ASSERT_TRUE(Chip().CaptureAudioBlock(samples, sizeof samples));
  kernel_.RunDpcs();
  ASSERT_TRUE(first.Finished());
  EXPECT_EQ(first.Status().Information, 4096u);
  EXPECT_EQ(first.buffer.Data()[4], 1);
  EXPECT_EQ(first.buffer.Data()[8], 5);  // sound from byte 4; no time stamp written over it

  // Interlaced capture enables no audio interrupt: the next block stays unreported.
  ASSERT_EQ(Command(CAPTURE_CMD_STOP).status, STATUS_SUCCESS);
  ASSERT_EQ(Command(CAPTURE_CMD_SET_SIZE, 704, 576).status, STATUS_SUCCESS);
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  ASSERT_TRUE(Chip().CaptureAudioBlock(samples, sizeof samples));
  kernel_.RunDpcs();
  EXPECT_FALSE(second.Finished());
  Close();
  EXPECT_EQ(second.Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(second.Status().Information, 4096u);  // it was current
  EXPECT_EQ(standby.Status().Status, STATUS_CANCELLED);
}

// The engine stops capture while the DPC of the last field is still queued: the DPC finds nothing
// more to aim at and capture no longer running, yet hands the filled buffer back. It must aim the
// chip elsewhere first (at the standby buffer), or the engine gets back a buffer the chip can still
// write into.
TEST_F(Capture, AStopBetweenAFieldAndItsDpcLeavesTheChipAimedAwayFromTheFilledBuffer) {
  const struct {
    const char* name;
    bool video;
    int channel;
    ULONG bytes;
  } streams[] = {{"video", true, 0, testing::VideoBytes(352, 288)}, {"audio", false, 6, 4096}};
  const UCHAR samples[64] = {7};
  Bring();
  for (const auto& stream : streams) {
    SCOPED_TRACE(stream.name);
    handle_ = std::make_unique<DeviceHandle>(Pdo());
    ASSERT_EQ(handle_->OpenStatus(), STATUS_SUCCESS);
    PendingRead& standby = SendRead(stream.bytes, stream.video);
    PendingRead& filled = SendRead(stream.bytes, stream.video);
    ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
    ASSERT_TRUE(Chip().AimedAt(filled.buffer.Frames()));
    kernel_.AdvanceInterruptTime(1000);
    // The chip writes and interrupts; the DPC is queued, not run yet.
    ASSERT_TRUE(stream.video ? Chip().CaptureField() : Chip().CaptureAudioBlock(samples, sizeof samples));
    ASSERT_EQ(Command(CAPTURE_CMD_STOP).status, STATUS_SUCCESS);
    ASSERT_FALSE(filled.Finished());
    ASSERT_EQ(kernel_.RunDpcs(), 1u);

    ASSERT_TRUE(filled.Finished());
    EXPECT_EQ(filled.Status().Status, STATUS_SUCCESS);
    EXPECT_EQ(filled.Status().Information, stream.bytes);
    EXPECT_FALSE(Chip().AimedAt(filled.buffer.Frames()));
    const auto& tables = stream.video ? Extension()->videoPageTableAddresses : Extension()->audioPageTableAddresses;
    EXPECT_EQ(Chip().Channel(stream.channel).pageTable, tables[kStandbyPageTable]);
    EXPECT_THAT(kernel_.Faults(), IsEmpty());
    Close();
    EXPECT_EQ(standby.Status().Status, STATUS_CANCELLED);
    reads_.clear();
  }
}

TEST_F(Capture, CleanupCancelsEverythingInItsOrder) {
  Open();
  const ULONG bytes = testing::VideoBytes(352, 288);
  Chip().SetStatusBits(0x10);
  kernel::IssuedRequest wait(handle_->Target(), MJ_DEVICE_CONTROL);
  CaptureCommand command{CAPTURE_CMD_WAIT_VIDEO_LOSS, 0, 0};
  wait.Stack().File = handle_->File();
  wait.UseSystemBuffer(kBufferedCode, &command, sizeof command, 4);
  ASSERT_EQ(wait.Send(), STATUS_PENDING);
  PendingRead& videoStandby = SendRead(bytes);
  PendingRead& audioStandby = SendRead(4096, false);
  PendingRead& video1 = SendRead(bytes);
  PendingRead& video2 = SendRead(bytes);
  PendingRead& video3 = SendRead(bytes);
  PendingRead& audio1 = SendRead(4096, false);
  PendingRead& audio2 = SendRead(4096, false);
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);  // video1 and audio1 current
  Close();
  std::vector<const Request*> finished = kernel_.FinishedRequests();
  auto first = std::find(finished.begin(), finished.end(), wait.Get());
  ASSERT_GE(finished.end() - first, 8);
  EXPECT_THAT(std::vector<const Request*>(first, first + 8),
              ElementsAreArray<const Request*>({wait.Get(), videoStandby.request.Get(), audioStandby.request.Get(),
                                                video2.request.Get(), video3.request.Get(), audio2.request.Get(),
                                                video1.request.Get(), audio1.request.Get()}));
  for (PendingRead* read : {&videoStandby, &audioStandby, &video2, &video3, &audio2})
    EXPECT_EQ(read->Status().Information, 0u);
  EXPECT_EQ(video1.Status().Information, bytes);
  EXPECT_EQ(audio1.Status().Information, 4096u);
  for (PendingRead* read : {&videoStandby, &audioStandby, &video1, &video2, &video3, &audio1, &audio2})
    EXPECT_EQ(read->Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(wait.Status().Status, STATUS_CANCELLED);
  // Capture stopped and nothing the engine owned stays in the chip's reach.
  EXPECT_EQ(Chip().Peek(0x2A8, 4) & 0x41, 0u);
  EXPECT_EQ(Chip().Channel(0).pageTable, Extension()->scratchTableAddress);
  EXPECT_EQ(Chip().Channel(6).pageTable, Extension()->scratchTableAddress);
}

TEST_F(Capture, CleanupRightAfterOpenHasNothingToCancel) {
  Open();
  std::size_t before = kernel_.FinishedRequests().size();
  Close();
  EXPECT_EQ(kernel_.FinishedRequests().size(), before + 2);  // the clean-up and the close themselves
}

// Buffers the chip cannot fill safely are refused at once; what is already queued is untouched.
TEST_F(Capture, UnsafeReadsCompleteAtOnceWithAnError) {
  Open();
  const ULONG bytes = testing::VideoBytes(352, 288);
  PendingRead& standby = SendRead(bytes);
  PendingRead& queued = SendRead(bytes);
  struct Case {
    const char* what;
    ULONG bytes;
    bool video;
    std::vector<ULONG64> frames;
    ULONG offset;
    NTSTATUS status;
  } cases[] = {
      {"not page-aligned", bytes, true, {}, 16, STATUS_INVALID_PARAMETER},
      {"more than 1,024 pages", 1025 * kPageSize, true, {}, 0, STATUS_INVALID_PARAMETER},
      {"no room for the time stamp", 8, true, {}, 0, static_cast<NTSTATUS>(0xC0000023)},
      {"a page above 4 GB", 2 * kPageSize, true, {0x20001, 0x100002}, 0, STATUS_INVALID_PARAMETER},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    PendingRead& read = Read(c.bytes, c.video, c.frames, c.offset);
    EXPECT_EQ(read.Send(), c.status);
    EXPECT_TRUE(read.Finished());
    EXPECT_EQ(read.Status().Information, 0u);
  }
  {
    IssuedRequest noBuffer(handle_->Target(), MJ_READ);
    noBuffer.Stack().File = handle_->File();
    EXPECT_EQ(noBuffer.Send(), STATUS_INVALID_PARAMETER);
  }
  // Three more fit beside the first; a fifth outstanding read finds every table in use.
  SendRead(bytes);
  SendRead(bytes);
  SendRead(bytes);
  PendingRead& fifth = Read(bytes);
  EXPECT_EQ(fifth.Send(), static_cast<NTSTATUS>(0x80000011));
  EXPECT_EQ(Extension()->videoRing->count, 4u);
  // Once the chip fills the first, the ring has room, but the next table is still the first's.
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  EXPECT_EQ(Extension()->videoRing->count, 3u);
  PendingRead& sixth = Read(bytes);
  EXPECT_EQ(sixth.Send(), static_cast<NTSTATUS>(0x80000011));
  EXPECT_EQ(Extension()->videoRing->count, 3u);
  // Tables of queued reads were not touched by the refusals: the first still maps its buffer.
  const auto* table = static_cast<const UCHAR*>(Extension()->videoPageTables[0]);
  EXPECT_EQ(table[0] | table[1] << 8 | table[2] << 16 | ULONG{table[3]} << 24,
            static_cast<ULONG>(queued.buffer.Frames()[0] << kPageShift));
  // Entries past a buffer point at the driver's dummy page, not at nothing.
  ULONG pages = UserBuffer::PagesSpanned(bytes, 0);
  const UCHAR* after = table + 4 * pages;
  EXPECT_EQ(after[0] | after[1] << 8 | after[2] << 16 | ULONG{after[3]} << 24, Extension()->dummyPageAddress);
  EXPECT_FALSE(standby.Finished());
}

// The engine sends its reads before the size, so a buffer is measured when its turn comes.
TEST_F(Capture, AReadTooSmallForTheCaptureSizeIsAnsweredWhenItsTurnComes) {
  Open();
  PendingRead& standby = SendRead(testing::VideoBytes(352, 288) - 1);
  PendingRead& small = SendRead(testing::VideoBytes(352, 288) - 1);
  PendingRead& fitting = SendRead(testing::VideoBytes(352, 288));
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  ASSERT_TRUE(small.Finished());
  EXPECT_EQ(small.Status().Status, static_cast<NTSTATUS>(0xC0000023));
  EXPECT_EQ(small.Status().Information, 0u);
  ASSERT_TRUE(Field());
  EXPECT_TRUE(fitting.Finished());
  // Nor is the chip aimed at a standby buffer too small for a field.
  EXPECT_EQ(Chip().Channel(0).pageTable, Extension()->scratchTableAddress);
  ASSERT_TRUE(Field());
  EXPECT_FALSE(standby.Finished());
}

TEST_F(Capture, AudioReadOnAVideoOnlyCardIsRefused) {
  card_ = std::make_unique<chip::SimulatedCard>(bus_, ChipKind::Saa7130, chip::CardResources{0xE9000000});
  Open();
  PendingRead& audio = Read(4096, false);
  EXPECT_EQ(audio.Send(), STATUS_INVALID_DEVICE_REQUEST);
  PendingRead& video = SendRead(testing::VideoBytes(352, 288));
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  EXPECT_EQ(Chip().Peek(0x2C4, 4), 0x2u);  // video only
  EXPECT_FALSE(video.Finished());
}

TEST_F(Capture, WritesCompleteAtOnceWithAnError) {
  Open();
  IssuedRequest write(handle_->Target(), MJ_WRITE);
  write.Stack().File = handle_->File();
  EXPECT_EQ(write.Send(), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_TRUE(write.Finished());
}

TEST_F(Capture, InterruptsAreClaimedOnlyWhenTheReportHasBits) {
  Open();
  SendRead(testing::VideoBytes(352, 288));
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  EXPECT_FALSE(kernel_.RaiseInterrupt(card_->Assigned().vector));  // report reads 0
  EXPECT_EQ(kernel_.QueuedDpcCount(), 0u);
  // Video done and a status change, no wait pending: only the video DPC.
  EXPECT_TRUE(Chip().Report(0x101));
  EXPECT_EQ(kernel_.QueuedDpcCount(), 1u);
  EXPECT_EQ(Chip().Peek(0x2CC, 4), 0u);  // acknowledged
  kernel_.RunDpcs();
}

TEST_F(Capture, WaitForVideoLossEndsWithTheSignalOrItsSender) {
  Open();
  ASSERT_EQ(Command(CAPTURE_CMD_START).status, STATUS_SUCCESS);
  // No signal: answered at once.
  EXPECT_EQ(Command(CAPTURE_CMD_WAIT_VIDEO_LOSS).status, STATUS_SUCCESS);

  Chip().SetStatusBits(0x30);
  auto wait = [&] {
    auto request = std::make_unique<IssuedRequest>(handle_->Target(), MJ_DEVICE_CONTROL);
    CaptureCommand command{CAPTURE_CMD_WAIT_VIDEO_LOSS, 0, 0};
    request->Stack().File = handle_->File();
    request->UseSystemBuffer(kBufferedCode, &command, sizeof command, 4);
    EXPECT_EQ(request->Send(), STATUS_PENDING);
    return request;
  };
  auto first = wait();
  // A status change while bit 5 is still set does not end it.
  Chip().Report(0x100);
  kernel_.RunDpcs();
  EXPECT_FALSE(first->Finished());
  // A newer wait takes its place; the older one is answered.
  auto second = wait();
  EXPECT_TRUE(first->Finished());
  EXPECT_EQ(first->Status().Status, STATUS_CANCELLED);
  Chip().ClearStatusBits(0x20);
  Chip().Report(0x100);
  EXPECT_FALSE(second->Finished());  // not in the interrupt routine itself
  kernel_.RunDpcs();
  EXPECT_TRUE(second->Finished());
  EXPECT_EQ(second->Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(second->Status().Information, 0u);

  // The sender may cancel its wait; it is completed once.
  Chip().SetStatusBits(0x20);
  auto third = wait();
  EXPECT_TRUE(CancelRequest(third->Get()));
  EXPECT_TRUE(third->Finished());
  EXPECT_EQ(third->Status().Status, STATUS_CANCELLED);
  EXPECT_EQ(Extension()->waitRequest.load(), nullptr);

  // The signal goes while a cancel of the wait is under way (its routine taken out of the request
  // but not yet run): the routine is the one to complete it, not the DPC.
  auto fourth = wait();
  ASSERT_NE(SetCancelRoutine(fourth->Get(), nullptr), nullptr);  // what the cancel has done so far
  Chip().ClearStatusBits(0x20);
  Chip().Report(0x100);
  kernel_.RunDpcs();
  EXPECT_FALSE(fourth->Finished());
  fourth->Get()->IoStatus.Status = STATUS_CANCELLED;  // the routine finishing its work
  CompleteRequest(fourth->Get(), 0);
}

}  // namespace
}  // namespace grabcore
