// Save BMP and Print: the player is paused for the still and restored after the dialog; the file or
// the printer's pages are written by the StillWriter's thread, and a failure comes back as a
// message.
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "display/picture_output.h"
#include "display/snapshot_image.h"
#include "player/app/player_window.h"

namespace dvr::player {

// Saves the play state and speed, and pauses only when the player is playing or in fast or slow
// mode. In any other state both flags stay false, so ResumeAfterStill does nothing. With no
// player, the Resume is left at its defaults.
PlayerWindow::Resume PlayerWindow::PauseForStill() {
  Resume r;
  if (!player_) return r;
  r.wasPlaying = player_->state() == PlayerState::Playing;
  r.wasFast = player_->state() == PlayerState::FastOrSlow;
  r.speed = player_->speed();
  if (r.wasPlaying || r.wasFast) player_->Pause();
  return r;
}

void PlayerWindow::ResumeAfterStill(const Resume& r) {
  // If the player is no longer paused after the dialog, its new state is left alone. Otherwise
  // normal play restarts, or the saved speed is put back.
  if (!player_ || player_->state() != PlayerState::Paused) return;
  if (r.wasPlaying) player_->StartPlaying();
  else if (r.wasFast) player_->SetSpeed(r.speed);
}

std::optional<BgrImage> PlayerWindow::TakeStillImage(const Resume& resume, const QString& noPicture) {
  StillPicture still;
  std::optional<BgrImage> image;
  if (latest_.CopyTo(still)) image = MakeSnapshotImage(still.yuy2.data(), still.yuy2.size(), still.width, still.height);
  // On failure this shows the message and resumes the player itself, so the callers only need to
  // return.
  if (!image) {
    ShowMessage(noPicture);
    ResumeAfterStill(resume);
  }
  return image;
}

void PlayerWindow::OnSaveBmp() {
  if (!player_) return;
  const Resume resume = PauseForStill();
  std::optional<BgrImage> image = TakeStillImage(resume, "There is no picture to save yet.");
  if (!image) return;
  const QString folder = QString::fromStdString(setup_.snapshotFolder.string());
  const QString chosen = chooseSnapshotFile
                             ? chooseSnapshotFile(folder)
                             : QFileDialog::getSaveFileName(nullptr, QString(), folder, "*.bmp");
  // A cancelled dialog gives an empty name, so nothing is written, but the player is still resumed
  // below.
  if (!chosen.isEmpty()) {
    const std::filesystem::path file = SnapshotFileName(chosen.toStdString());
    // The image is moved into the job. The job returns an empty string on success or the message
    // text on failure.
    stills_->Post([file, image = std::move(*image)] {
      const auto why = SaveSnapshotBmp(file, image);
      return why ? "The picture was not saved: " + *why : std::string();
    });
  }
  ResumeAfterStill(resume);
}

void PlayerWindow::OnPrint() {
  if (!player_) return;
  const Resume resume = PauseForStill();
  std::optional<BgrImage> image = TakeStillImage(resume, "There is no picture to print yet.");
  if (!image) return;
  // The printer is shared so that it stays alive for the stills thread after this function
  // returns.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setCopyCount(1);
  // The still is a single page, so copies and the page range are fixed to 1.
  printer->setFromTo(1, 1);
  bool confirmed;
  // When confirmPrint is set, it replaces the print dialog and decides whether to print.
  if (confirmPrint) {
    confirmed = confirmPrint(*printer);
  } else {
    QPrintDialog dialog(printer.get(), this);
    dialog.setMinMax(1, 1);
    confirmed = dialog.exec() == QDialog::Accepted;
  }
  if (confirmed) {
    stills_->Post([printer, image = std::move(*image)] {
      return PrintCurrentFrame(*printer, image) ? std::string() : std::string("The printer could not start.");
    });
  }
  ResumeAfterStill(resume);
}

}  // namespace dvr::player
