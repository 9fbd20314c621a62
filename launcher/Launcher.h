#pragma once

#include "base/String.h"
#include "launcher/FrameRateLimiter.h"
#include "launcher/LauncherApplication.h"
#include "launcher/UiTick.h"

#include <cstdint>
#include <fstream>
#include <memory>

namespace NexluminaBootStrapper {

class ForceRelaunchNowParams;
class LoginChangeParams;
class MethodCallException;
class NexluminaConn;
class RemoteFileSystemInstaller;
class Settings;

// The launcher application: its command-line options and run log, the one platform connection,
// the game file installer driven from the allowed versions to the game's start, and the page's
// mirror of the download's status and progress. Main thread only.
class Launcher : public LauncherApplication {
public:
    static constexpr const char16_t* GameDataFolderName = u"HolWarEvertide";
    static constexpr const char16_t* DefaultProgramName = u"HolWarEvertideLauncher";
    static constexpr const char16_t* WaitingForLogin = u"Waiting for Nexlumina Login...";
    static constexpr int32_t GameMajorVersion = -1;
    static constexpr int32_t LauncherVersion = 5;

    // The launcher of the process, in the executable's folder, with the process's settings.
    Launcher();
    // The same in another folder (given without a trailing separator) with other settings.
    Launcher(const Settings& settings, const String& exeDirectory);
    // Stops the installer's threads, then the connection: the program's end must not leave them
    // running while the process's static objects go.
    ~Launcher() override;
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Starts the web engine's browser while the window opens.
    void Prepare() override;
    // Reads the options, opens the run log in debug mode and creates the connection. False only
    // when the platform cannot be reached at start-up; the user has then been told, unless the
    // program was asked to end meanwhile.
    bool Init(int width, int height, int argc, char** argv) override;
    void InitNexlumina(int width, int height, int argc, char** argv);
    // The frame limiter, the UI tick, the connection's tick and the download's state machine;
    // false once the game has been started.
    bool Update(float dt) override;
    WebBrowsersManager* GetWebBrowsersManager() override;
    NexluminaConn* GetConnection() const { return platformConnection_.get(); }
    RemoteFileSystemInstaller* GetInstaller() const { return installer_.get(); }

    // The connection's tick; a MethodCallException from it is logged and the frame goes on.
    bool TickConnection(float dt);
    // From the allowed versions to the minimum to play and the game's start; false once the game
    // has been started.
    bool UpdateDownload();
    void LaunchGame();
    // Hooks around every start of the game, whether it starts or not; they do nothing here.
    virtual void OnBeforeLaunchGame() {}
    virtual void OnAfterLaunchGame() {}

    static void OnLoginChange(LoginChangeParams* params, void* launcher);
    static void OnForceRelaunchNow(ForceRelaunchNowParams* params, void* launcher);

    // The page's mirror: a changed status at once, and on UI ticks the status again, the byte
    // counts and a changed progress.
    void SetStatusText(const String& text);
    void SetProgressBytes(int64_t total, int64_t done);
    void SetProgress(float fraction);
    void SetLaunchIsGo(bool go);
    bool IsLaunchGo() const;
    void ReadyLaunchButton();

    // One run-log line in debug mode; the same text object as the line before is not written again.
    void Log(const char* text);
    // The launcher's folder, "\" and the name.
    String JoinPath(const String& name) const;

    bool IsDebugEnabled() const { return debugEnabled_; }
    const String& GetShownStatus() const { return shownStatus_; }
    // The arguments passed on to the game, each after one space and quoted where the game's
    // command line would split it.
    const String& GetExtraGameArgs() const { return extraGameArgs_; }
    bool IsUiTick() const { return uiTick_.IsTick(); }
    // The game's start was refused: the launcher stays open and says so.
    bool GameStartFailed() const { return gameStartFailed_; }

private:
    // The connection could not start: the run log, the debug output and a message box say so.
    void ReportUnreachablePlatform(const MethodCallException& error);
    void ReadOptions(int argc, char** argv, String& tokenText, String& processPath);
    void SignInWithToken(const String& tokenText);
    void CreateInstallerWhenReady();
    void StartDownloadWhenAllowed();
    void MirrorInstaller(int32_t state);
    void ReportPlayable(int32_t state);
    String BuildGameArguments() const;
    // The game data folder: the launcher's folder, "\HolWarEvertide\".
    String GameDataFolder() const;

    const Settings& settings_;
    const String exeDirectory_;
    std::ofstream runLog_;
    bool debugEnabled_ = false;
    const char* lastLoggedText_ = nullptr;
    // The connection outlives the installer, which works on the connection's file system.
    std::unique_ptr<NexluminaConn> platformConnection_;
    std::unique_ptr<RemoteFileSystemInstaller> installer_;
    bool versionsWanted_ = false;
    bool downloadStarted_ = false;
    bool minimumReported_ = false;
    // The launch button has been readied for the complete install.
    bool completeReported_ = false;
    String shownStatus_;
    String extraGameArgs_;
    float shownProgress_ = -1.0f;
    bool minimumFlag_ = false;
    int64_t shownBytesDone_ = 0;
    int64_t shownBytesTotal_ = 0;
    bool gameStartFailed_ = false;
    FrameRateLimiter frameRateLimiter_;
    UiTick uiTick_;
};

// The program to restart after a forced relaunch, from the "-PROCESSPATH=" value: its file name
// without ".exe"; the default name when the value has no folder.
String ProgramNameFromProcessPath(const String& processPath);

} // namespace NexluminaBootStrapper
