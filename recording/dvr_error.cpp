/*
 * Maps each DvrError value to the fixed one-line English text shown for it.
 */
#include "recording/dvr_error.h"

namespace dvr {

const char* DvrErrorText(DvrError e) {
  switch (e) {
    case DvrError::None: return "no error";
    case DvrError::OpenFailed: return "cannot open file";
    case DvrError::NotAFile: return "cannot open: not a regular file";
    case DvrError::AlreadyExists: return "file already exists";
    case DvrError::NotARecording: return "not a recording: shorter than its head and index";
    case DvrError::EndOfRecords: return "end of records";
    case DvrError::TruncatedRecord: return "record runs past the end of the file";
    case DvrError::CorruptRecord: return "corrupt record: payload length beyond any real record";
    case DvrError::ReadFailed: return "read failed";
    case DvrError::WriteFailed: return "write failed";
    case DvrError::PayloadTooLong: return "payload too long for the record layout";
    case DvrError::NotOpen: return "file not open";
  }
  // Reached only for a value outside the named enumerators, such as an integer cast to DvrError.
  return "unknown error";
}

}  // namespace dvr
