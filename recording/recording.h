// Everything of the recording library in one include, for programs that use most of it.
#pragma once

#include "recording/dvr_error.h"
#include "recording/dvr_file_reader.h"
#include "recording/dvr_file_writer.h"
#include "recording/dvr_format.h"
#include "recording/packed_date_time.h"
#include "recording/record_splitter.h"
#include "recording/recording_names.h"
#include "recording/seek.h"
