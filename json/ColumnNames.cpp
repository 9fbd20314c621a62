#include "json/ColumnNames.h"

namespace NexluminaBootStrapper::ColumnNames {

namespace BetaKey {
const String All("BetaKey.*");
const String Key("BetaKey.Key");
const String GameId("BetaKey.GameId");
const String UserId("BetaKey.UserId");
const String RegistrationTime("BetaKey.RegistrationTime");
const String Used("BetaKey.Used");
const String GameRoleId("BetaKey.GameRoleId");
const String RedemptionDate("BetaKey.RedemptionDate");
const String NDASigned("BetaKey.NDASigned");
} // namespace BetaKey

namespace ClientSwarmNode {
const String All("ClientSwarmNode.*");
const String MachineId("ClientSwarmNode.MachineId");
const String Status("ClientSwarmNode.Status");
const String GameId("ClientSwarmNode.GameId");
const String MessageQueueURL("ClientSwarmNode.MessageQueueURL");
const String MajorVersion("ClientSwarmNode.MajorVersion");
const String MinorVersion("ClientSwarmNode.MinorVersion");
const String PlatformName("ClientSwarmNode.PlatformName");
const String CurrentRunningInstances("ClientSwarmNode.CurrentRunningInstances");
const String CrashedInstancesCount("ClientSwarmNode.CrashedInstancesCount");
} // namespace ClientSwarmNode

namespace GamePlatform {
const String All("GamePlatform.*");
const String GameId("GamePlatform.GameId");
const String PlatformName("GamePlatform.PlatformName");
const String BootstrapperBackgroundURL("GamePlatform.BootstrapperBackgroundURL");
const String BootstrapperURL("GamePlatform.BootstrapperURL");
const String BootstrapperCurrentVersion("GamePlatform.BootstrapperCurrentVersion");
const String BootstrapperBGDownloadURL("GamePlatform.BootstrapperBGDownloadURL");
const String BootstrapperDownloadMessage("GamePlatform.BootstrapperDownloadMessage");
const String PublicKey("GamePlatform.PublicKey");
const String ShowBootstrapper("GamePlatform.ShowBootstrapper");
const String BootstrapperStyleFile("GamePlatform.BootstrapperStyleFile");
} // namespace GamePlatform

namespace GameRanking {
const String All("GameRanking.*");
const String GameId("GameRanking.GameId");
const String UserId("GameRanking.UserId");
const String Rank("GameRanking.Rank");
const String GamePlayedCount("GameRanking.GamePlayedCount");
const String LastUpdateTime("GameRanking.LastUpdateTime");
} // namespace GameRanking

namespace Game {
const String All("Game.*");
const String Id("Game.Id");
const String OwnerId("Game.OwnerId");
const String ReleaseDate("Game.ReleaseDate");
const String RequiresGameHosting("Game.RequiresGameHosting");
const String IsLive("Game.IsLive");
const String CreationDate("Game.CreationDate");
const String HostingInstancesMax("Game.HostingInstancesMax");
const String HostingInstancesMin("Game.HostingInstancesMin");
const String AndroidPublicKey("Game.AndroidPublicKey");
const String FilesSubdomain("Game.FilesSubdomain");
const String CrashLogFilesMask("Game.CrashLogFilesMask");
const String WebServiceRSAKeyN("Game.WebServiceRSAKeyN");
const String WebServiceRSAKeyE("Game.WebServiceRSAKeyE");
const String WebServiceRSAKeyD("Game.WebServiceRSAKeyD");
} // namespace Game

namespace KeyPermissionsForObject {
const String All("KeyPermissionsForObject.*");
const String Key("KeyPermissionsForObject.Key");
const String PermissionGroupId("KeyPermissionsForObject.PermissionGroupId");
const String ObjectId("KeyPermissionsForObject.ObjectId");
} // namespace KeyPermissionsForObject

namespace Platform {
const String All("Platform.*");
const String PlatformId("Platform.PlatformId");
const String Name("Platform.Name");
const String Type("Platform.Type");
} // namespace Platform

namespace GameSessionFilter {
const String All("GameSessionFilter.*");
const String GameId("GameSessionFilter.GameId");
const String GameSessionId("GameSessionFilter.GameSessionId");
const String GameSessionTypeId("GameSessionFilter.GameSessionTypeId");
const String GameSessionTypeFilterId("GameSessionFilter.GameSessionTypeFilterId");
const String IntValue("GameSessionFilter.IntValue");
const String StringValue("GameSessionFilter.StringValue");
const String FilterName("GameSessionFilter.FilterName");
const String FilterType("GameSessionFilter.FilterType");
const String FriendlyName("GameSessionFilter.FriendlyName");
const String DisplayPriority("GameSessionFilter.DisplayPriority");
const String FilterFriendlyName("GameSessionFilter.FilterFriendlyName");
} // namespace GameSessionFilter

namespace GameSession {
const String All("GameSession.*");
const String Id("GameSession.Id");
const String IP("GameSession.IP");
const String Port("GameSession.Port");
const String CreationTime("GameSession.CreationTime");
const String SessionStarted("GameSession.SessionStarted");
const String GameId("GameSession.GameId");
const String IsLocallyEmulated("GameSession.IsLocallyEmulated");
const String LastUpdateTime("GameSession.LastUpdateTime");
const String Major("GameSession.Major");
const String Minor("GameSession.Minor");
const String UsersCount("GameSession.UsersCount");
const String SessionTypeId("GameSession.SessionTypeId");
const String Status("GameSession.Status");
const String CurrentRanking("GameSession.CurrentRanking");
const String IsPartySession("GameSession.IsPartySession");
const String GameSessionRankRangeMin("GameSession.GameSessionRankRangeMin");
const String GameSessionRankRangeMax("GameSession.GameSessionRankRangeMax");
const String StartLaunchCountDownTime("GameSession.StartLaunchCountDownTime");
const String IsPrivateSession("GameSession.IsPrivateSession");
const String InitiatorUserId("GameSession.InitiatorUserId");
const String IsHosted("GameSession.IsHosted");
const String SessionMetadata("GameSession.SessionMetadata");
} // namespace GameSession

namespace TeamInfo {
const String All("TeamInfo.*");
const String GameId("TeamInfo.GameId");
const String GameSessionTypeId("TeamInfo.GameSessionTypeId");
const String TeamName("TeamInfo.TeamName");
const String TeamColor("TeamInfo.TeamColor");
const String TeamSize("TeamInfo.TeamSize");
const String TeamId("TeamInfo.TeamId");
const String TeamIndex("TeamInfo.TeamIndex");
} // namespace TeamInfo

namespace GameSessionUser {
const String All("GameSessionUser.*");
const String GameSessionId("GameSessionUser.GameSessionId");
const String UserSessionId("GameSessionUser.UserSessionId");
const String Status("GameSessionUser.Status");
const String GameId("GameSessionUser.GameId");
const String CreationTime("GameSessionUser.CreationTime");
const String GameSessionTeamId("GameSessionUser.GameSessionTeamId");
const String UserId("GameSessionUser.UserId");
} // namespace GameSessionUser

namespace GameSessionTeam {
const String All("GameSessionTeam.*");
const String GameSessionId("GameSessionTeam.GameSessionId");
const String TeamCount("GameSessionTeam.TeamCount");
const String TeamRank("GameSessionTeam.TeamRank");
const String TeamId("GameSessionTeam.TeamId");
const String GameId("GameSessionTeam.GameId");
} // namespace GameSessionTeam

namespace GameSessionTypeFilter {
const String All("GameSessionTypeFilter.*");
const String Id("GameSessionTypeFilter.Id");
const String GameSessionTypeId("GameSessionTypeFilter.GameSessionTypeId");
const String GameId("GameSessionTypeFilter.GameId");
const String Name("GameSessionTypeFilter.Name");
const String DataType("GameSessionTypeFilter.DataType");
const String MinVersion("GameSessionTypeFilter.MinVersion");
const String MaxVersion("GameSessionTypeFilter.MaxVersion");
const String DisplayPriority("GameSessionTypeFilter.DisplayPriority");
const String FriendlyName("GameSessionTypeFilter.FriendlyName");
} // namespace GameSessionTypeFilter

namespace GameSessionTypeFilterValue {
const String All("GameSessionTypeFilterValue.*");
const String Id("GameSessionTypeFilterValue.Id");
const String GameId("GameSessionTypeFilterValue.GameId");
const String GameSessionTypeFilterId("GameSessionTypeFilterValue.GameSessionTypeFilterId");
const String StringValue("GameSessionTypeFilterValue.StringValue");
const String IntValue("GameSessionTypeFilterValue.IntValue");
const String MinVersion("GameSessionTypeFilterValue.MinVersion");
const String MaxVersion("GameSessionTypeFilterValue.MaxVersion");
const String FriendlyName("GameSessionTypeFilterValue.FriendlyName");
} // namespace GameSessionTypeFilterValue

namespace GameSessionTypeRankRange {
const String All("GameSessionTypeRankRange.*");
const String idGameSessionTypeRankRange("GameSessionTypeRankRange.idGameSessionTypeRankRange");
const String GameSessionTypeId("GameSessionTypeRankRange.GameSessionTypeId");
const String TimeFromGameStart("GameSessionTypeRankRange.TimeFromGameStart");
const String GameId("GameSessionTypeRankRange.GameId");
const String RankRange("GameSessionTypeRankRange.RankRange");
} // namespace GameSessionTypeRankRange

namespace GameSessionType {
const String All("GameSessionType.*");
const String Id("GameSessionType.Id");
const String GameId("GameSessionType.GameId");
const String CommandLine("GameSessionType.CommandLine");
const String MinNumPlayers("GameSessionType.MinNumPlayers");
const String MaxNumPlayers("GameSessionType.MaxNumPlayers");
const String ShowMaxNumPlayers("GameSessionType.ShowMaxNumPlayers");
const String IsGameplayLevel("GameSessionType.IsGameplayLevel");
const String CanMoveGameItems("GameSessionType.CanMoveGameItems");
const String JoinInProgressAllowed("GameSessionType.JoinInProgressAllowed");
const String RejoiningAllowed("GameSessionType.RejoiningAllowed");
const String PartiesRespected("GameSessionType.PartiesRespected");
const String InvitesAllowed("GameSessionType.InvitesAllowed");
const String CrossRegionInvitesAllowed("GameSessionType.CrossRegionInvitesAllowed");
const String CrossRegionPartiesAllowed("GameSessionType.CrossRegionPartiesAllowed");
const String PartyPullOutAllowed("GameSessionType.PartyPullOutAllowed");
const String FriendlyName("GameSessionType.FriendlyName");
const String Ranked("GameSessionType.Ranked");
const String TrialCount("GameSessionType.TrialCount");
const String DefaultTrialCount("GameSessionType.DefaultTrialCount");
const String DefaultRankRange("GameSessionType.DefaultRankRange");
const String ShowSessionDialogPeriod("GameSessionType.ShowSessionDialogPeriod");
const String EnableLiveStats("GameSessionType.EnableLiveStats");
const String EnableDisplayPlayers("GameSessionType.EnableDisplayPlayers");
const String MinAllowedMajorVersion("GameSessionType.MinAllowedMajorVersion");
const String MaxAllowedMajorVersion("GameSessionType.MaxAllowedMajorVersion");
const String MinPlayersForCountdown("GameSessionType.MinPlayersForCountdown");
const String CountDownSeconds("GameSessionType.CountDownSeconds");
const String LaunchAfterCountdown("GameSessionType.LaunchAfterCountdown");
const String CanCreatePrivate("GameSessionType.CanCreatePrivate");
const String ComputeUnits("GameSessionType.ComputeUnits");
const String PartyRequestTimeout("GameSessionType.PartyRequestTimeout");
const String AppearInAvailableList("GameSessionType.AppearInAvailableList");
const String DisplayName("GameSessionType.DisplayName");
const String PartyRequestSameSessionTypeAllowed("GameSessionType.PartyRequestSameSessionTypeAllowed");
} // namespace GameSessionType

namespace GameVersion {
const String All("GameVersion.*");
const String Id("GameVersion.Id");
const String Major("GameVersion.Major");
const String Minor("GameVersion.Minor");
const String GameId("GameVersion.GameId");
const String HostingConfigurationId("GameVersion.HostingConfigurationId");
const String Status("GameVersion.Status");
const String Obsolete("GameVersion.Obsolete");
const String Label("GameVersion.Label");
} // namespace GameVersion

namespace ImmediateMessage {
const String All("ImmediateMessage.*");
const String Id("ImmediateMessage.Id");
const String Message("ImmediateMessage.Message");
const String Enabled("ImmediateMessage.Enabled");
const String Title("ImmediateMessage.Title");
const String GameId("ImmediateMessage.GameId");
const String DisplayTime("ImmediateMessage.DisplayTime");
const String MajorVersionFrom("ImmediateMessage.MajorVersionFrom");
const String MajorVersionTo("ImmediateMessage.MajorVersionTo");
const String Branch("ImmediateMessage.Branch");
const String StartTime("ImmediateMessage.StartTime");
const String Duration("ImmediateMessage.Duration");
const String ExpirationDate("ImmediateMessage.ExpirationDate");
} // namespace ImmediateMessage

namespace Leaderboard {
const String All("Leaderboard.*");
const String Id("Leaderboard.Id");
const String Name("Leaderboard.Name");
const String DataSource("Leaderboard.DataSource");
const String AggregationField("Leaderboard.AggregationField");
const String AggregationType("Leaderboard.AggregationType");
const String SortType("Leaderboard.SortType");
const String GameId("Leaderboard.GameId");
} // namespace Leaderboard

namespace Message {
const String All("Message.*");
const String Id("Message.Id");
const String FromId("Message.FromId");
const String ToId("Message.ToId");
const String SentAt("Message.SentAt");
const String Type("Message.Type");
const String Content("Message.Content");
const String Read("Message.Read");
const String Status("Message.Status");
} // namespace Message

namespace OAuthAccessToken {
const String All("OAuthAccessToken.*");
const String Id("OAuthAccessToken.Id");
const String Token("OAuthAccessToken.Token");
const String ExpirationDate("OAuthAccessToken.ExpirationDate");
const String Roles_Serialized("OAuthAccessToken.Roles_Serialized");
const String Username("OAuthAccessToken.Username");
const String TokenSecret("OAuthAccessToken.TokenSecret");
} // namespace OAuthAccessToken

namespace OAuthConsumer {
const String All("OAuthConsumer.*");
const String Id("OAuthConsumer.Id");
const String Key("OAuthConsumer.Key");
const String Secret("OAuthConsumer.Secret");
const String Callback("OAuthConsumer.Callback");
} // namespace OAuthConsumer

namespace OAuthRequestToken {
const String All("OAuthRequestToken.*");
const String Id("OAuthRequestToken.Id");
const String Token("OAuthRequestToken.Token");
const String Callback("OAuthRequestToken.Callback");
const String ConsumerKey("OAuthRequestToken.ConsumerKey");
const String ConsumerVersion("OAuthRequestToken.ConsumerVersion");
const String CreatedOn("OAuthRequestToken.CreatedOn");
const String VerificationCode("OAuthRequestToken.VerificationCode");
const String TokenSecret("OAuthRequestToken.TokenSecret");
const String State("OAuthRequestToken.State");
const String Username("OAuthRequestToken.Username");
} // namespace OAuthRequestToken

namespace Party {
const String All("Party.*");
const String Id("Party.Id");
const String Name("Party.Name");
const String OwnerId("Party.OwnerId");
const String GameSessionId("Party.GameSessionId");
const String GameId("Party.GameId");
const String CreationTime("Party.CreationTime");
const String CurrentRanking("Party.CurrentRanking");
const String IsInstant("Party.IsInstant");
} // namespace Party

namespace PartyUser {
const String All("PartyUser.*");
const String UserId("PartyUser.UserId");
const String PartyId("PartyUser.PartyId");
const String GameId("PartyUser.GameId");
const String IsInstant("PartyUser.IsInstant");
const String CreationTime("PartyUser.CreationTime");
} // namespace PartyUser

namespace PermissionGroup {
const String All("PermissionGroup.*");
const String Id("PermissionGroup.Id");
const String Name("PermissionGroup.Name");
const String Description("PermissionGroup.Description");
} // namespace PermissionGroup

namespace PlatformUpdate {
const String All("PlatformUpdate.*");
const String Id("PlatformUpdate.Id");
const String Platform("PlatformUpdate.Platform");
const String Major("PlatformUpdate.Major");
const String Minor("PlatformUpdate.Minor");
const String Status("PlatformUpdate.Status");
const String GameId("PlatformUpdate.GameId");
const String Type("PlatformUpdate.Type");
const String UpdateGuid("PlatformUpdate.UpdateGuid");
const String RequiredBootstrapperVersion("PlatformUpdate.RequiredBootstrapperVersion");
const String LastUpdateTime("PlatformUpdate.LastUpdateTime");
} // namespace PlatformUpdate

namespace PlaylistParameter {
const String All("PlaylistParameter.*");
const String Id("PlaylistParameter.Id");
const String PlaylistId("PlaylistParameter.PlaylistId");
const String GameId("PlaylistParameter.GameId");
const String Name("PlaylistParameter.Name");
const String DataType("PlaylistParameter.DataType");
const String Value("PlaylistParameter.Value");
const String FriendlyName("PlaylistParameter.FriendlyName");
const String DisplayPriority("PlaylistParameter.DisplayPriority");
const String ParameterFriendlyName("PlaylistParameter.ParameterFriendlyName");
} // namespace PlaylistParameter

namespace Playlist {
const String All("Playlist.*");
const String Id("Playlist.Id");
const String GameSessionTypeId("Playlist.GameSessionTypeId");
const String GameId("Playlist.GameId");
const String Name("Playlist.Name");
} // namespace Playlist

namespace UnlockObject {
const String All("UnlockObject.*");
const String Id("UnlockObject.Id");
const String ObjectData("UnlockObject.ObjectData");
const String Description("UnlockObject.Description");
const String GameId("UnlockObject.GameId");
const String CanUseMultiple("UnlockObject.CanUseMultiple");
const String MinGameVersion("UnlockObject.MinGameVersion");
const String MaxGameVersion("UnlockObject.MaxGameVersion");
const String CreditToBeAdded("UnlockObject.CreditToBeAdded");
} // namespace UnlockObject

namespace ReportCategory {
const String All("ReportCategory.*");
const String Id("ReportCategory.Id");
const String Description("ReportCategory.Description");
const String Points("ReportCategory.Points");
} // namespace ReportCategory

namespace ServiceData {
const String All("ServiceData.*");
const String Id("ServiceData.Id");
const String Tool("ServiceData.Tool");
const String Url("ServiceData.Url");
const String LastUpdateTime("ServiceData.LastUpdateTime");
const String CommandLine("ServiceData.CommandLine");
} // namespace ServiceData

namespace SuspendedUser {
const String All("SuspendedUser.*");
const String Id("SuspendedUser.Id");
const String ToId("SuspendedUser.ToId");
const String Reason("SuspendedUser.Reason");
const String Time("SuspendedUser.Time");
const String Period("SuspendedUser.Period");
const String Obsolete("SuspendedUser.Obsolete");
const String ExpirationTime("SuspendedUser.ExpirationTime");
const String GameId("SuspendedUser.GameId");
} // namespace SuspendedUser

namespace SuspensionReport {
const String All("SuspensionReport.*");
const String Id("SuspensionReport.Id");
const String FromId("SuspensionReport.FromId");
const String ToId("SuspensionReport.ToId");
const String SentAt("SuspensionReport.SentAt");
const String Category("SuspensionReport.Category");
const String Comment("SuspensionReport.Comment");
const String GameId("SuspensionReport.GameId");
} // namespace SuspensionReport

namespace UserPermissionsView {
const String All("UserPermissionsView.*");
const String UserId("UserPermissionsView.UserId");
const String GamerName("UserPermissionsView.GamerName");
const String KeyId("UserPermissionsView.KeyId");
const String GameId("UserPermissionsView.GameId");
const String GameTitle("UserPermissionsView.GameTitle");
const String PermissionName("UserPermissionsView.PermissionName");
const String GameVersionLabel("UserPermissionsView.GameVersionLabel");
} // namespace UserPermissionsView

namespace UserKey {
const String All("UserKey.*");
const String UserId("UserKey.UserId");
const String KeyId("UserKey.KeyId");
} // namespace UserKey

namespace UserIdentity {
const String All("UserIdentity.*");
const String Id("UserIdentity.Id");
const String Email("UserIdentity.Email");
const String Password("UserIdentity.Password");
const String GamerName("UserIdentity.GamerName");
const String AutoCreated("UserIdentity.AutoCreated");
const String BirthDate("UserIdentity.BirthDate");
const String GamerPicture("UserIdentity.GamerPicture");
const String EmailOptIn("UserIdentity.EmailOptIn");
const String FacebookLink("UserIdentity.FacebookLink");
const String TwitterAccount("UserIdentity.TwitterAccount");
const String SkypeName("UserIdentity.SkypeName");
const String AttributesShard("UserIdentity.AttributesShard");
const String Credits("UserIdentity.Credits");
const String FirstTimePassword("UserIdentity.FirstTimePassword");
const String IsBetaUser("UserIdentity.IsBetaUser");
const String RegistrationTime("UserIdentity.RegistrationTime");
const String ReportingScore("UserIdentity.ReportingScore");
const String NumberOfReports("UserIdentity.NumberOfReports");
const String LastLoginTime("UserIdentity.LastLoginTime");
const String LastAccessTime("UserIdentity.LastAccessTime");
const String LastLoggedinIp("UserIdentity.LastLoggedinIp");
const String ReferralId("UserIdentity.ReferralId");
const String ValidGamerName("UserIdentity.ValidGamerName");
const String ValidPassword("UserIdentity.ValidPassword");
const String TempDisableAutoLogin("UserIdentity.TempDisableAutoLogin");
const String ServiceAgreementSigned("UserIdentity.ServiceAgreementSigned");
const String Anonymous("UserIdentity.Anonymous");
const String AnonymousKeyCode("UserIdentity.AnonymousKeyCode");
const String AnonymousGuid("UserIdentity.AnonymousGuid");
const String IsSteamOnly("UserIdentity.IsSteamOnly");
const String ExternalGamerName("UserIdentity.ExternalGamerName");
const String ExternalGamerPicture("UserIdentity.ExternalGamerPicture");
const String ExternalEmail("UserIdentity.ExternalEmail");
const String AnonymousInfoUpdated("UserIdentity.AnonymousInfoUpdated");
} // namespace UserIdentity

namespace UserShowNotificationOption {
const String All("UserShowNotificationOption.*");
const String UserId("UserShowNotificationOption.UserId");
const String NotificationType("UserShowNotificationOption.NotificationType");
const String Enabled("UserShowNotificationOption.Enabled");
} // namespace UserShowNotificationOption

namespace UserTransaction {
const String All("UserTransaction.*");
const String UserId("UserTransaction.UserId");
const String TransactionType("UserTransaction.TransactionType");
const String ThirdrdPartyTransactionId("UserTransaction.ThirdrdPartyTransactionId");
const String TransactionId("UserTransaction.TransactionId");
const String ThirdrdPartyName("UserTransaction.ThirdrdPartyName");
const String CurrencyAmount("UserTransaction.CurrencyAmount");
const String PackId("UserTransaction.PackId");
const String UserData("UserTransaction.UserData");
const String Description("UserTransaction.Description");
const String CreationTime("UserTransaction.CreationTime");
const String CreditAmount("UserTransaction.CreditAmount");
const String Status("UserTransaction.Status");
} // namespace UserTransaction

} // namespace NexluminaBootStrapper::ColumnNames
