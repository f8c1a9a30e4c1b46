// The busy-retry policy of the Excel launchers.
#include "launchers/busy_retry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace designopt {

bool isBusyError(std::uint32_t error) {
  return error == kCallRejectedError || error == kRetryLaterError;
}

std::uint32_t stepTimeLimitFromSetting(const char* setting) {
  if (setting == nullptr || *setting == '\0') return kStepTimeLimitMilliseconds;
  // A number of seconds with nothing after it but blanks.
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(setting, &end);
  while (*end == ' ' || *end == '\t') ++end;
  if (end == setting || *end != '\0' || errno != 0 || !std::isfinite(seconds)) {
    return kStepTimeLimitMilliseconds;
  }
  const double milliseconds = std::round(seconds * 1000.0);
  if (milliseconds < kShortestStepTimeLimitMilliseconds ||
      milliseconds > kLongestStepTimeLimitMilliseconds) {
    return kStepTimeLimitMilliseconds;
  }
  return static_cast<std::uint32_t>(milliseconds);
}

long messageFilterRetryDelay(bool retryLater, const StepDeadline& deadline) {
  if (!retryLater || deadline.passed()) return -1;
  // The filter's answer is the pause itself; 100 or more means "wait, then retry".
  return static_cast<long>(kBusyRetryPauseMilliseconds);
}

bool messageFilterCancelsCall(const StepDeadline& deadline) { return deadline.passed(); }

}  // namespace designopt
