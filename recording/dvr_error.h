// The error values of the recording library. Every reader and writer returns one of these
// instead of throwing; a program's edge turns it into the text the user sees.
#pragma once

namespace dvr {

enum class DvrError {
  None = 0,
  OpenFailed,       // the file could not be opened or created
  NotAFile,         // a folder, a FIFO or a device where a recording file was expected
  AlreadyExists,    // create-new found a file of that name
  NotARecording,    // shorter than its head and index
  EndOfRecords,     // no bytes left after the last whole record
  TruncatedRecord,  // a record (header or payload) runs past the end
  CorruptRecord,    // a payload length no real record has (above kMaxRecordPayload)
  ReadFailed,
  WriteFailed,
  PayloadTooLong,   // a writer was given a payload its record layout cannot hold
  NotOpen,
};

// A short English reason, one line, no trailing newline.
const char* DvrErrorText(DvrError e);

}  // namespace dvr
