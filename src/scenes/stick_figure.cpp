// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its figures and their movements)
// Every figure of the show: a round head, a body, two arms and two legs, sized by its height.
#include "show/show.h"

namespace zkv {

void Show::drawStickFigure() {
  pollEvents();
  headRadius = figHeight / 6.0;
  pollEvents();
  hipY = figY - figHeight / 3.0;
  pollEvents();
  shoulderY = figY - (figHeight * 2.0) / 3.0;
  pollEvents();
  headY = static_cast<double>(shoulderY) - headRadius;
  pollEvents();
  machine.drawCircle(figX, headY, headRadius, roundToInt(figColour));
  pollEvents();
  machine.drawLine(figX, shoulderY, figX, hipY, roundToInt(figColour));
  pollEvents();
  machine.drawLine(figX, shoulderY, static_cast<double>(figX) - headRadius, hipY,
                   roundToInt(figColour));
  pollEvents();
  machine.drawLine(figX, shoulderY, static_cast<double>(figX) + headRadius, hipY,
                   roundToInt(figColour));
  pollEvents();
  machine.drawLine(figX, hipY, static_cast<double>(figX) - headRadius, figY, roundToInt(figColour));
  pollEvents();
  machine.drawLine(figX, hipY, static_cast<double>(figX) + headRadius, figY, roundToInt(figColour));
}

}  // namespace zkv
