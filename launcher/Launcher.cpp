#include "launcher/Launcher.h"

#include "base/DebugLog.h"
#include "base/Exception.h"
#include "base/LaunchProcess.h"
#include "base/TextConversion.h"
#include "connection/NexluminaConn.h"
#include "connection/Overlay.h"
#include "connection/SavedLoginStore.h"
#include "connection/Settings.h"
#include "files/LocalFileManager.h"
#include "installer/RemoteFileSystem.h"
#include "installer/RemoteFileSystemInfo.h"
#include "installer/RemoteFileSystemInstaller.h"
#include "launcher/LauncherDirectory.h"
#include "launcher/SingleInstance.h"
#include "net/WebClientFactoryCURL.h"
#include "platform/EndSignals.h"
#include "platform/HeldSecrets.h"
#include "platform/MessageBox.h"
#include "proxies/ImmediateMessagesProxy.h"
#include "webui/WebBrowsersManager.h"
#include "webui/WebBrowsersManagerEngine.h"

#include <algorithm>
#include <limits>

namespace NexluminaBootStrapper {
namespace {

constexpr char16_t debugOption[] = u"-NXBSDEBUG=";
constexpr char16_t tokenOption[] = u"-NEXLUMINAAUTHTOKEN=";
constexpr char16_t processPathOption[] = u"-PROCESSPATH=";
constexpr char16_t noVersions[] = u"No versions available for you!";
constexpr char16_t gameStartFailed[] = u"The game could not be started.";

// The text after the option when the argument begins with it, ignoring case.
bool OptionValue(const String& argument, const char16_t* option, String& value)
{
    const String prefix(option);
    if (argument.Length() < prefix.Length() || !argument.StartsWith(prefix)) {
        return false;
    }
    value = argument.Mid(prefix.Length(), argument.Length() - prefix.Length());
    return true;
}

bool IsPlayable(int32_t state)
{
    return state == RemoteFileSystemInstaller::DownloadingRemainingFiles ||
           state == RemoteFileSystemInstaller::InitialFilesDone || state == RemoteFileSystemInstaller::Complete;
}

// One argument of the game's command line after one space, quoted where the command line would
// split it, whatever it holds.
String SpacedArgument(const String& argument)
{
    return String(u" ") + QuoteArgument(argument);
}

// The installer's getters take the last value shown as a 32-bit count.
int32_t AsLastShown(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

} // namespace

String ProgramNameFromProcessPath(const String& processPath)
{
    // Both separators: a path given on this platform uses "/".
    const int32_t backslash = processPath.Find(u"\\", true);
    const int32_t slash = processPath.Find(u"/", true);
    const int32_t separator = std::max(backslash, slash);
    if (separator <= 0) {
        return String(Launcher::DefaultProgramName);
    }
    String name = processPath.Mid(static_cast<uint32_t>(separator + 1),
                                  processPath.Length() - static_cast<uint32_t>(separator + 1));
    if (name.EndsWith(String(u".exe"))) {
        name = name.Left(static_cast<int32_t>(name.Length()) - 4);
    }
    return name;
}

Launcher::Launcher() : Launcher(Settings::Instance(), GetExeDirectoryCached()) {}

Launcher::Launcher(const Settings& settings, const String& exeDirectory)
    : settings_(settings), exeDirectory_(exeDirectory)
{
}

Launcher::~Launcher()
{
    installer_.reset();
    platformConnection_.reset();
}

void Launcher::Prepare()
{
    WebBrowsersManagerEngine::PrepareEngine();
}

bool Launcher::Init(int width, int height, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        String value;
        if (OptionValue(String(argv[i]), debugOption, value)) {
            debugEnabled_ = value == String(u"true");
        }
    }
    if (debugEnabled_) {
        runLog_.open(WideToAnsi(JoinPath(String(u"runlog.log")).Replace(u"\\", u"/", false).CStr()).Get(),
                     std::ios::out | std::ios::trunc | std::ios::binary);
        Log("--LAUNCHER CREATED--");
    }
    try {
        InitNexlumina(width, height, argc, argv);
    } catch (const MethodCallException& error) {
        // Asked to end meanwhile, the launcher only ends: the platform was not what went wrong.
        if (!Os::EndRequested()) {
            ReportUnreachablePlatform(error);
        }
        return false;
    }
    SetStatusText(String(WaitingForLogin));
    Log("--LAUNCHER INITIALIZED--");
    return true;
}

void Launcher::ReportUnreachablePlatform(const MethodCallException& error)
{
    // Without the platform there is no page to show anything on: the user is told here, first in
    // plain words, then what the request itself reported.
    const std::string address = WideToAnsi(settings_.GetWebServiceUrl().CStr()).Get();
    const std::string problem = "The Nexlumina platform could not be reached at " + address + ".";
    const std::string details = WideToAnsi(error.GetMessage().CStr()).Get();
    Log(problem.c_str());
    Log(details.c_str());
    DebugLog("%s %s", problem.c_str(), details.c_str());
    Os::ShowWarningMessageBox(WideToAnsi(GetLauncherExeName().CStr()).Get(),
                              problem + " The launcher cannot start without it: check the network connection, "
                                        "then start the launcher again.\n\nDetails: " +
                                  details);
}

void Launcher::InitNexlumina(int width, int height, int argc, char** argv)
{
    Log("Init nexlumina");
    const String gameDataFolder = GameDataFolder();
    SetSavedLoginFolder(gameDataFolder);
    platformConnection_ = std::make_unique<NexluminaConn>(
        std::make_unique<WebClientFactoryCURL>(), settings_.GetRsaModulus(), settings_.GetRsaExponent(),
        settings_.GetClientKey(), settings_.GetGameId(), GameMajorVersion, LauncherVersion, settings_);
    platformConnection_->GetWebBrowsersManager()->SetScreenSize(width, height);
    platformConnection_->AddLoginChangeListener(&Launcher::OnLoginChange, this);
    platformConnection_->SetGameDataFolder(gameDataFolder);
    platformConnection_->GetImmediateMessagesProxy()->AddForceRelaunchNowListener(&Launcher::OnForceRelaunchNow, this);
    RemoteFileSystem* fileSystem = platformConnection_->GetRemoteFileSystem();
    fileSystem->SetLocalPath(gameDataFolder);
    fileSystem->SetDefaultLauncherName(String(DefaultProgramName));

    String tokenText;
    String processPath;
    ReadOptions(argc, argv, tokenText, processPath);
    if (!tokenText.IsEmpty()) {
        SignInWithToken(tokenText);
    }
    fileSystem->SetProcessName(ProgramNameFromProcessPath(processPath));
    fileSystem->SetRelaunchFolder(exeDirectory_ + u"\\" + u".." + u"\\");
    fileSystem->GetInfo()->Initialize();
}

void Launcher::ReadOptions(int argc, char** argv, String& tokenText, String& processPath)
{
    for (int i = 1; i < argc; ++i) {
        const String argument(argv[i]);
        if (!OptionValue(argument, tokenOption, tokenText) && !OptionValue(argument, processPathOption, processPath)) {
            extraGameArgs_ += SpacedArgument(argument);
        }
    }
}

void Launcher::SignInWithToken(const String& tokenText)
{
    try {
        platformConnection_->LoginWithAuthToken(Uuid(tokenText));
    } catch (const InvalidArgumentException&) {
        // The value is a secret even when malformed: neither line names it.
        Log("The auth token given is not valid; it is ignored.");
        DebugLog("Launcher: the auth token given is not valid; it is ignored");
    }
}

bool Launcher::Update(float dt)
{
    frameRateLimiter_.LimitFrameRate();
    uiTick_.Advance(dt);
    TickConnection(dt);
    return UpdateDownload();
}

WebBrowsersManager* Launcher::GetWebBrowsersManager()
{
    return platformConnection_ != nullptr ? platformConnection_->GetWebBrowsersManager() : nullptr;
}

bool Launcher::TickConnection(float dt)
{
    try {
        platformConnection_->Tick(dt);
    } catch (const MethodCallException& error) {
        const std::string message = WideToAnsi(error.GetMessage().CStr()).Get();
        Log("Exception from Nexlumina:");
        Log(message.c_str());
        DebugLog("Nexlumina Exception Thrown: ");
        DebugLog("%s", message.c_str());
    }
    return true;
}

void Launcher::OnLoginChange(LoginChangeParams* params, void* userData)
{
    auto& launcher = *static_cast<Launcher*>(userData);
    if (params->LoggedIn) {
        launcher.Log("Logged in. Waiting for nexlumina!");
        launcher.versionsWanted_ = true;
        launcher.SetStatusText(String(WaitingForLogin));
        return;
    }
    launcher.Log("Not logged in. Canceling download if necessary.");
    if (launcher.installer_ != nullptr) {
        launcher.installer_->CancelDownload();
    }
    launcher.SetStatusText(String(WaitingForLogin));
    launcher.versionsWanted_ = false;
    launcher.downloadStarted_ = false;
}

void Launcher::OnForceRelaunchNow(ForceRelaunchNowParams*, void* userData)
{
    auto& launcher = *static_cast<Launcher*>(userData);
    launcher.Log("Forced relaunch");
    if (launcher.installer_ == nullptr) {
        return;
    }
    launcher.Log("Shutting down download...");
    launcher.installer_->CancelDownload();
    launcher.SetStatusText(String(WaitingForLogin));
    launcher.versionsWanted_ = true;
    launcher.downloadStarted_ = false;
}

bool Launcher::UpdateDownload()
{
    CreateInstallerWhenReady();
    if (versionsWanted_ && installer_ != nullptr) {
        versionsWanted_ = false;
        Log("Getting allowed version...");
        platformConnection_->GetRemoteFileSystem()->GetInfo()->RequestBootstrapperVersions();
    }
    StartDownloadWhenAllowed();
    if (installer_ == nullptr) {
        return true;
    }
    installer_->Tick();
    const int32_t state = installer_->GetState();
    MirrorInstaller(state);
    if (!IsPlayable(state)) {
        SetLaunchIsGo(false);
        return true;
    }
    ReportPlayable(state);
    if (!IsLaunchGo()) {
        return true;
    }
    Log("Launch is a go.");
    LaunchGame();
    return gameStartFailed_;
}

void Launcher::CreateInstallerWhenReady()
{
    if (installer_ != nullptr || !platformConnection_->GetRemoteFileSystem()->IsReady()) {
        return;
    }
    SetStatusText(String(u"Checking for latest version..."));
    Log("Checking for latest version...");
    installer_ = std::make_unique<RemoteFileSystemInstaller>(platformConnection_->GetRemoteFileSystem());
    // This launcher never has to fetch a newer launcher before the game, whatever the platform
    // record says of launchers.
    platformConnection_->GetOverlay()->SetBootStrapperUpdate(false, LauncherVersion);
    // A sign-in reported before the platform record arrived keeps its version request: it is made
    // now that there is an installer.
}

void Launcher::StartDownloadWhenAllowed()
{
    if (downloadStarted_ || installer_ == nullptr ||
        !platformConnection_->GetRemoteFileSystem()->GetInfo()->HasAllowedVersions()) {
        return;
    }
    downloadStarted_ = true;
    gameStartFailed_ = false;
    minimumFlag_ = false;
    Log("Starting download...");
    SetLaunchIsGo(false);
    minimumReported_ = false;
    completeReported_ = false;
    installer_->DownloadLastestRevision();
    if (installer_->GetState() == RemoteFileSystemInstaller::Stopped) {
        Log("No versions available to download!");
        SetStatusText(String(noVersions));
    }
}

void Launcher::MirrorInstaller(int32_t state)
{
    const String status = installer_->GetStatusText();
    // A refused game start stays on the status line until the next download or launch. A complete
    // install shows its own line: the installer's would reach the page only to be replaced in the
    // same frame, twice a frame for as long as the launcher stays open.
    if (!status.IsEmpty() && !gameStartFailed_ && state != RemoteFileSystemInstaller::Complete) {
        SetStatusText(status);
    }
    const String version = installer_->GetVersionText();
    if (!version.IsEmpty()) {
        platformConnection_->GetOverlay()->SetGameVersionText(version);
    }
    SetProgressBytes(installer_->GetBytesTotal(AsLastShown(shownBytesTotal_)),
                     installer_->GetBytesDone(AsLastShown(shownBytesDone_)));
    SetProgress(installer_->GetProgressFraction(shownProgress_));
}

void Launcher::ReportPlayable(int32_t state)
{
    bool readied = false;
    if (!minimumReported_) {
        ReadyLaunchButton();
        readied = true;
        Log("Minimal download complete.");
        SetStatusText(String(u"Minimum to play Complete!"));
        minimumFlag_ = true;
        minimumReported_ = true;
    }
    if (state == RemoteFileSystemInstaller::Complete) {
        // Readied once when the install completes and again on UI ticks, which brings the button
        // back on a page loaded anew; a page call every frame would only repeat it.
        if (!readied && (!completeReported_ || uiTick_.IsTick())) {
            ReadyLaunchButton();
        }
        completeReported_ = true;
        Log("Full download complete");
        SetStatusText(String(gameStartFailed_ ? gameStartFailed : u"Complete!"));
        SetProgressBytes(0, 0);
    }
}

void Launcher::LaunchGame()
{
    LocalFileManager::WriteFile(installer_->StartRelaunch(true), GameDataFolder() + u"LauncherPath");
    const String exe = installer_->ReadPrimaryBinaryPath();
    OnBeforeLaunchGame();
    const bool started = !exe.IsEmpty() && LaunchProcess(exe, BuildGameArguments());
    OnAfterLaunchGame();
    gameStartFailed_ = !started;
    if (started) {
        return;
    }
    // The launcher stays: the user sees why nothing happened and may press the button again.
    Log("The game could not be started.");
    DebugLog("Launcher: the game could not be started");
    SetLaunchIsGo(false);
    SetStatusText(String(gameStartFailed));
    ReadyLaunchButton();
}

String Launcher::BuildGameArguments() const
{
    return SpacedArgument(String(tokenOption) + platformConnection_->GetAuthToken().ToString()) +
           SpacedArgument(String(u"-NEXLUMINAMAJORVERSION=") + IntToString(installer_->GetMajorVersion())) +
           SpacedArgument(String(u"-NEXLUMINAMINORVERSION=") + IntToString(installer_->GetMinorVersion())) +
           extraGameArgs_;
}

void Launcher::SetStatusText(const String& text)
{
    if (text.IsEmpty() || (!uiTick_.IsTick() && text == shownStatus_)) {
        return;
    }
    shownStatus_ = text;
    platformConnection_->GetOverlay()->SetStatusText(shownStatus_, false);
}

void Launcher::SetProgressBytes(int64_t total, int64_t done)
{
    shownBytesTotal_ = total;
    shownBytesDone_ = done;
    if (uiTick_.IsTick()) {
        platformConnection_->GetOverlay()->SetProgressBytes(static_cast<uint64_t>(shownBytesTotal_),
                                                            static_cast<uint64_t>(shownBytesDone_));
    }
}

void Launcher::SetProgress(float fraction)
{
    if (fraction != shownProgress_ && uiTick_.IsTick()) {
        shownProgress_ = fraction;
        platformConnection_->GetOverlay()->SetProgress(shownProgress_, minimumFlag_);
    }
}

void Launcher::SetLaunchIsGo(bool go)
{
    platformConnection_->GetOverlay()->SetLaunchIsGo(go);
}

bool Launcher::IsLaunchGo() const
{
    return platformConnection_->GetOverlay()->IsLaunchGo();
}

void Launcher::ReadyLaunchButton()
{
    platformConnection_->GetOverlay()->ReadyLaunchButton();
}

void Launcher::Log(const char* text)
{
    if (!debugEnabled_ || text == lastLoggedText_ || !runLog_.is_open()) {
        return;
    }
    lastLoggedText_ = text;
    runLog_ << Os::HideHeldSecrets(text) << '\n';
    runLog_.flush();
}

String Launcher::JoinPath(const String& name) const
{
    return exeDirectory_ + u"\\" + name;
}

String Launcher::GameDataFolder() const
{
    return JoinPath(String(GameDataFolderName)) + u"\\";
}

} // namespace NexluminaBootStrapper
