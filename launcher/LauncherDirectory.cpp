#include "launcher/LauncherDirectory.h"

#include "base/TextConversion.h"
#include "platform/ExecutablePath.h"

namespace NexluminaBootStrapper {
namespace {

// The executable's path cut after its last separator, keeping the separator.
String ExecutableFolderWithSeparator()
{
    const String path(AnsiToWide(Os::ExecutablePath().c_str()).Get());
    const std::size_t last = path.View().find_last_of(u"/\\");
    return last == std::u16string_view::npos ? String() : path.Left(static_cast<int32_t>(last + 1));
}

} // namespace

const char16_t* GetLauncherDirectory()
{
    static const String directory = ExecutableFolderWithSeparator();
    return directory.CStr();
}

String GetExeDirectoryCached()
{
    static const String directory = [] {
        const String withSeparator(GetLauncherDirectory());
        return withSeparator.IsEmpty() ? withSeparator : withSeparator.Left(int32_t(withSeparator.Length()) - 1);
    }();
    return directory;
}

} // namespace NexluminaBootStrapper
