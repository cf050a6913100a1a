#include "viewer/app/playback/still_writer.h"

namespace dvr::viewer {

StillWriter::StillWriter(std::function<void(const std::string& why)> failed) : failed_(std::move(failed)) {}

void StillWriter::Post(Job job) {
  thread_.Post([this, job = std::move(job)]() mutable {
    const std::string why = job();
    // The job (and what it holds, a printer say) goes on this thread.
    job = nullptr;
    if (!why.empty() && failed_) failed_(why);
  });
}

}  // namespace dvr::viewer
