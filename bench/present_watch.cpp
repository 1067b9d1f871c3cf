// SPDX-License-Identifier: GPL-2.0-or-later
// Watches a window from outside, through the X DAMAGE extension, and reports when its content
// changes: the realtime host presents only changed frames, so each burst of damage is one
// present. Built and run by bench/realtime_cpu.sh:
//   present_watch WINDOW SECONDS
// prints the number of presents and the spread of the intervals between them.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double frame_ms = 19912.0 * 1000.0 / 1193182.0;  // the show's frame period
constexpr double burst_ms = 4.0;  // damage this close together belongs to one present

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: present_watch WINDOW SECONDS\n");
    return 2;
  }
  const Window window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  const double seconds = std::atof(argv[2]);
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  int event_base = 0;
  int error_base = 0;
  if (!display || !XDamageQueryExtension(display.get(), &event_base, &error_base)) {
    std::fprintf(stderr, "present_watch: no display with the DAMAGE extension\n");
    return 1;
  }
  const Damage damage = XDamageCreate(display.get(), window, XDamageReportNonEmpty);
  XSync(display.get(), False);
  const int fd = ConnectionNumber(display.get());
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<double> presents_ms;
  double last_damage_ms = -1e9;
  while (Clock::now() < end) {
    while (XPending(display.get()) > 0) {
      XEvent event;
      XNextEvent(display.get(), &event);
      if (event.type != event_base + XDamageNotify) continue;
      const double now_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (now_ms - last_damage_ms > burst_ms) presents_ms.push_back(now_ms);
      last_damage_ms = now_ms;
      XDamageSubtract(display.get(), damage, None, None);
    }
    XFlush(display.get());
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    timeval timeout{0, 100000};
    select(fd + 1, &fds, nullptr, nullptr, &timeout);
  }
  std::vector<double> consecutive_ms;  // intervals of one frame
  std::vector<double> off_grid_ms;     // every interval's distance from a whole number of frames
  for (std::size_t i = 1; i < presents_ms.size(); ++i) {
    const double interval = presents_ms[i] - presents_ms[i - 1];
    const double frames = std::max(1.0, std::round(interval / frame_ms));
    off_grid_ms.push_back(std::fabs(interval - frames * frame_ms));
    if (frames == 1) consecutive_ms.push_back(interval);
  }
  double mean = 0;
  for (const double v : consecutive_ms) mean += v;
  mean /= std::max<std::size_t>(1, consecutive_ms.size());
  double variance = 0;
  for (const double v : consecutive_ms) variance += (v - mean) * (v - mean);
  variance /= std::max<std::size_t>(1, consecutive_ms.size());
  std::printf("presents: %zu in %.0f s (%.1f a second; the show's frames come at 59.92)\n",
              presents_ms.size(), seconds, presents_ms.size() / seconds);
  std::printf(
      "one-frame intervals: %zu, mean %.3f ms (frame %.3f ms), std dev %.3f ms, "
      "min %.3f ms, max %.3f ms\n",
      consecutive_ms.size(), mean, frame_ms, std::sqrt(variance), percentile(consecutive_ms, 0),
      percentile(consecutive_ms, 1));
  std::printf(
      "every interval off the frame grid: median %.3f ms, 95%% %.3f ms, 99%% %.3f ms, "
      "max %.3f ms\n",
      percentile(off_grid_ms, 0.5), percentile(off_grid_ms, 0.95), percentile(off_grid_ms, 0.99),
      percentile(off_grid_ms, 1));
  return 0;
}
