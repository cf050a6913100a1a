#include "display/still_writer.h"

namespace dvr {

StillWriter::StillWriter(std::function<void(const std::string& why)> failed, std::chrono::milliseconds exitWait)
    : thread_(std::make_unique<platform::JobThread>("still-writer", exitWait)) {
  report_->failed = std::move(failed);
}

StillWriter::~StillWriter() {
  thread_.reset();
  std::lock_guard lock(report_->mutex);
  report_->failed = nullptr;
}

void StillWriter::Post(Job job) {
  thread_->Post([report = report_, job = std::move(job)]() mutable {
    const std::string why = job();
    // The job (and what it holds, a printer say) goes on this thread.
    job = nullptr;
    if (why.empty()) return;
    std::lock_guard lock(report->mutex);
    if (report->failed) report->failed(why);
  });
}

}  // namespace dvr
