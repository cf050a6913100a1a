/*
 * Runs still jobs in order on a job thread and hands their failures and notes to callbacks kept in
 * a shared Report. The destructor empties that Report under its mutex, so a job left running after
 * the writer is gone calls nothing.
 */
#include "display/still_writer.h"

namespace dvr {

StillWriter::StillWriter(std::function<void(const std::string& why)> failed,
                         std::function<void(const std::string& note)> noted, std::chrono::milliseconds exitWait)
    : thread_(std::make_unique<platform::JobThread>("still-writer", exitWait)) {
  report_->failed = std::move(failed);
  report_->noted = std::move(noted);
}

StillWriter::~StillWriter() {
  // The thread goes first, letting queued jobs finish, or waiting only exitWait, while the
  // callbacks still work.
  thread_.reset();
  std::lock_guard lock(report_->mutex);
  report_->failed = nullptr;
  report_->noted = nullptr;
}

void StillWriter::Post(Job job) {
  // The job holds its own share of the Report, so it can still lock it after the writer is gone.
  thread_->Post([report = report_, job = std::move(job)]() mutable {
    const StillResult result = job();
    // The job (and what it holds, a printer say) goes on this thread.
    job = nullptr;
    std::lock_guard lock(report->mutex);
    if (!result.failure.empty() && report->failed) report->failed(result.failure);
    if (!result.note.empty() && report->noted) report->noted(result.note);
  });
}

}  // namespace dvr
