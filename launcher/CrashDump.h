#pragma once

#include "base/String.h"

#include <ctime>

namespace NexluminaBootStrapper {

// The time as year.month.day-hour.minute.second, without leading zeros ("2014.3.7-9.5.12").
String FormatTimeStamp(const std::tm& time);
// Sets out to the local time now, formatted as above.
void MakeTimeStamp(String& out);
// "LauncherCrash-" + the local time now + ".dmp" in the launcher's folder.
String MakeCrashDumpPath();
// Arranges for a fatal fault to write one dump at MakeCrashDumpPath's path; false when it cannot.
bool InstallCrashDump();

} // namespace NexluminaBootStrapper
