// SPDX-License-Identifier: GPL-2.0-or-later
// What a run is asked to write: the files of --frames, --wav, --trace and --record and how each
// is made. The command line fills it; the run's outputs check and open it.
#pragma once

#include <string>

#include "host/video/record_format.h"

namespace zkv {

struct OutputRequest {
  std::string frames_dir;
  unsigned frame_step = 1;
  std::string wav_path;
  std::string trace_path;
  std::string record_path;
  int record_width = 1600;
  int record_height = 1200;
  RecordLossless lossless = RecordLossless::archival;  // --lossless
  int video_threads = 0;       // ZKV_VIDEO_THREADS: the encoders' threads, 0 for one per core
  unsigned frame_threads = 0;  // ZKV_FRAME_THREADS: --frames' PNG workers, 0 for one per core
};

}  // namespace zkv
