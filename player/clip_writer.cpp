/*
 * Cuts clips from the records the reader hands to OnRecord. The first key record seen while the
 * request is on creates a new file named from that record's date and time, and each later record
 * is written with its time counted from that record. A key record seen after the request is
 * withdrawn finishes the file. Each step prints a trace line to stdout. A failure finalises what
 * was written and tells the sink, and no new clip starts until the request is withdrawn.
 */
#include "player/clip_writer.h"

#include <cstdio>
#include <system_error>

#include "recording/recording_names.h"

namespace dvr {
namespace {

void Trace(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// "vcr-...-SS.dvr", then "vcr-...-SS-2.dvr", "-3" ... for the n-th try.
std::string ClipNameTry(std::uint32_t packed, int attempt) {
  std::string name = ClipFileName(packed);
  // The attempt number goes before the last four characters, the ".dvr" ending, so attempt 3 gives
  // "...-SS-3.dvr"; attempt 1 keeps the plain name.
  if (attempt > 1) name.insert(name.size() - 4, "-" + std::to_string(attempt));
  return name;
}

}  // namespace

ClipWriter::ClipWriter(const std::filesystem::path& folder, PlayerSink* sink) : sink_(sink) {
  std::error_code ec;
  // An empty folder means the current one; if making it absolute fails, the folder is kept as
  // given.
  folder_ = std::filesystem::absolute(folder.empty() ? std::filesystem::path(".") : folder, ec);
  if (ec) folder_ = folder;
}

ClipWriter::~ClipWriter() { Finish(); }

DvrError ClipWriter::CreateClipFile(const DvrFileHeader& sourceHead, std::uint32_t packedDateTime) {
  DvrFileHeader head = sourceHead;
  // The clip starts with zero duration, and WriteDvrFile raises it at each key record.
  head.duration = 0;
  DvrError e = DvrError::OpenFailed;
  // Only AlreadyExists moves on to the next name; success or any other error stops at once. After
  // 100 taken names, AlreadyExists is returned and path_ holds the 100th name.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    path_ = folder_ / ClipNameTry(packedDateTime, attempt);
    e = file_.Create(path_, head, DvrFileWriter::CreateMode::New);
    if (e != DvrError::AlreadyExists) break;
  }
  return e;
}

DvrError ClipWriter::WriteDvrHead(bool finish) {
  if (!finish) {
    Trace("WriteDvrHead\n");
    return file_.WriteHeadAndIndex();
  }
  Trace("WriteDvrHead------tail\n");
  return file_.Finalise();
}

DvrError ClipWriter::WriteDvrFile(const DvrRecordHeader& clipHeader, std::span<const std::uint8_t> payload) {
  Trace("WriteDvrFile\n");
  // The offset is read before the append, so the index entry points at the record's start.
  const std::uint64_t at = file_.offset();
  DvrError e = file_.AppendRecord(clipHeader, payload);
  if (e != DvrError::None) return e;
  if (clipHeader.isKey()) {
    // Past 16,000 entries (or 4 GiB) records are still written, only no longer indexed.
    if (at <= UINT32_MAX) file_.AddIndexEntry(static_cast<std::uint32_t>(at), clipHeader.time);
    // The duration is the rebased time of the last key record written.
    file_.SetDuration(clipHeader.time);
  }
  return DvrError::None;
}

void ClipWriter::Fail(const std::string& reason) {
  // The result of Finalise is ignored here; the reason reported is the one that caused the
  // failure.
  if (file_.isOpen()) file_.Finalise();
  failed_ = true;
  if (sink_) sink_->Clip({ClipEventKind::Failed, path_.string(), reason});
}

void ClipWriter::OnRecord(const DvrFileHeader& sourceHead, const DvrRecordHeader& header,
                          std::span<const std::uint8_t> payload, bool requested) {
  // Withdrawing the request clears a failure, so the next request can try again.
  if (!requested) failed_ = false;
  const bool key = header.isKey();
  if (key && requested && !file_.isOpen() && !failed_) {
    const DvrError e = CreateClipFile(sourceHead, header.dateTime);
    if (e != DvrError::None) {
      Fail(std::string("cannot create the clip: ") + file_.ErrorText(e));
      return;
    }
    // If the first key record has time 50,000 ms, a record at 50,400 ms is written at 400 ms.
    timeBase_ = header.time;
    if (const DvrError h = WriteDvrHead(false); h != DvrError::None) {
      Fail("cannot write the clip's head: " + file_.ErrorText(h));
      return;
    }
    if (sink_) sink_->Clip({ClipEventKind::Started, path_.string(), {}});
  } else if (key && !requested && file_.isOpen()) {
    Finish();
    return;
  }
  // This skips records that come before the first key record, and every record after a failure.
  if (!file_.isOpen()) return;
  DvrRecordHeader copy = header;
  copy.time = header.time - timeBase_;
  const DvrError e = WriteDvrFile(copy, payload);
  // After a write error the file is closed and failed_ is set, so later records are skipped.
  if (e != DvrError::None) Fail(std::string("cannot write the clip: ") + file_.ErrorText(e));
}

void ClipWriter::Finish() {
  if (!file_.isOpen()) return;
  const DvrError e = WriteDvrHead(true);
  // Without a sink the file is still finalised, but no event goes out.
  if (!sink_) return;
  if (e == DvrError::None) {
    sink_->Clip({ClipEventKind::Finished, path_.string(), {}});
  } else {
    failed_ = true;
    sink_->Clip({ClipEventKind::Failed, path_.string(), std::string("cannot finish the clip: ") + file_.ErrorText(e)});
  }
}

}  // namespace dvr
