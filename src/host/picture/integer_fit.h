// SPDX-License-Identifier: GPL-2.0-or-later
// --scale integer: the picture at whole multiples of the show's pixels only, nx across and
// round(1.2 nx) down (the 5:6 pixel shape as near as whole numbers get it), the largest that fits,
// centred; no pixel is blended. Pure.
#pragma once

#include "host/picture/picture_scaler.h"
#include "host/picture/scale_mode.h"

namespace zkv {

// The rectangle of the picture in a drawable of that size: fitPicture's crisp 4:3 for
// ScaleMode::sharp, whole multiples for ScaleMode::integer (fitPicture where even 320x200 does
// not fit). Called by the presenters at every resize; a few operations.
PixelRect fitPictureFor(ScaleMode mode, int drawable_width, int drawable_height);

}  // namespace zkv
