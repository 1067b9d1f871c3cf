// SPDX-License-Identifier: GPL-2.0-or-later
// Every output a run will write, checked before anything is created: what each name is, that
// no two outputs are one file, that none lies inside the frames folder, and that each format
// can go where it is sent. Shared by both hosts through RunOutputs.
#pragma once

#include <optional>
#include <string>

#include "host/files/frames_folder.h"
#include "host/files/output_file.h"
#include "host/run/output_request.h"

namespace zkv {

struct OutputPlan {
  std::optional<OutputTarget> trace;
  std::optional<OutputTarget> wav;
  std::optional<OutputTarget> video;
  std::optional<FramesTarget> frames;
};

// Checks the outputs asked for. Throws OutputError with one line naming the cause;
// creates nothing. Called by RunOutputs before it opens anything.
OutputPlan planOutputs(const OutputRequest& request);

}  // namespace zkv
