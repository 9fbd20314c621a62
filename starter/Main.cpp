#include "starter/GameStarter.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t* commandLine, int) {
    return static_cast<int>(NexluminaBootStrapper::RunGameStarter(instance, commandLine));
}
