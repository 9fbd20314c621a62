#include "launcher/CrashDump.h"

#include "base/TextConversion.h"
#include "launcher/LauncherDirectory.h"
#include "platform/CrashHandler.h"

#include <cstdio>

namespace NexluminaBootStrapper {

String FormatTimeStamp(const std::tm& time)
{
    char text[80];
    std::snprintf(text, sizeof text, "%i.%i.%i-%i.%i.%i", time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                  time.tm_hour, time.tm_min, time.tm_sec);
    return String(text);
}

void MakeTimeStamp(String& out)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    out = FormatTimeStamp(local);
}

String MakeCrashDumpPath()
{
    String stamp;
    MakeTimeStamp(stamp);
    return String(GetLauncherDirectory()) + u"LauncherCrash-" + stamp + u".dmp";
}

bool InstallCrashDump()
{
    return Os::InstallCrashHandler(WideToAnsi(MakeCrashDumpPath().CStr()).Get());
}

} // namespace NexluminaBootStrapper
