#pragma once

#include "base/String.h"

// The catalogue of the web service's table and column names, "Table.Column", for the names of
// query expressions; each table's All is "Table.*", every column of it. A table's columns are
// the fields of its record but for its JSON objects and lists.
namespace NexluminaBootStrapper::ColumnNames {

namespace BetaKey {
extern const String All;
extern const String Key;
extern const String GameId;
extern const String UserId;
extern const String RegistrationTime;
extern const String Used;
extern const String GameRoleId;
extern const String RedemptionDate;
extern const String NDASigned;
} // namespace BetaKey

namespace ClientSwarmNode {
extern const String All;
extern const String MachineId;
extern const String Status;
extern const String GameId;
extern const String MessageQueueURL;
extern const String MajorVersion;
extern const String MinorVersion;
extern const String PlatformName;
extern const String CurrentRunningInstances;
extern const String CrashedInstancesCount;
} // namespace ClientSwarmNode

namespace GamePlatform {
extern const String All;
extern const String GameId;
extern const String PlatformName;
extern const String BootstrapperBackgroundURL;
extern const String BootstrapperURL;
extern const String BootstrapperCurrentVersion;
extern const String BootstrapperBGDownloadURL;
extern const String BootstrapperDownloadMessage;
extern const String PublicKey;
extern const String ShowBootstrapper;
extern const String BootstrapperStyleFile;
} // namespace GamePlatform

namespace GameRanking {
extern const String All;
extern const String GameId;
extern const String UserId;
extern const String Rank;
extern const String GamePlayedCount;
extern const String LastUpdateTime;
} // namespace GameRanking

namespace Game {
extern const String All;
extern const String Id;
extern const String OwnerId;
extern const String ReleaseDate;
extern const String RequiresGameHosting;
extern const String IsLive;
extern const String CreationDate;
extern const String HostingInstancesMax;
extern const String HostingInstancesMin;
extern const String AndroidPublicKey;
extern const String FilesSubdomain;
extern const String CrashLogFilesMask;
extern const String WebServiceRSAKeyN;
extern const String WebServiceRSAKeyE;
extern const String WebServiceRSAKeyD;
} // namespace Game

namespace KeyPermissionsForObject {
extern const String All;
extern const String Key;
extern const String PermissionGroupId;
extern const String ObjectId;
} // namespace KeyPermissionsForObject

namespace Platform {
extern const String All;
extern const String PlatformId;
extern const String Name;
extern const String Type;
} // namespace Platform

namespace GameSessionFilter {
extern const String All;
extern const String GameId;
extern const String GameSessionId;
extern const String GameSessionTypeId;
extern const String GameSessionTypeFilterId;
extern const String IntValue;
extern const String StringValue;
extern const String FilterName;
extern const String FilterType;
extern const String FriendlyName;
extern const String DisplayPriority;
extern const String FilterFriendlyName;
} // namespace GameSessionFilter

namespace GameSession {
extern const String All;
extern const String Id;
extern const String IP;
extern const String Port;
extern const String CreationTime;
extern const String SessionStarted;
extern const String GameId;
extern const String IsLocallyEmulated;
extern const String LastUpdateTime;
extern const String Major;
extern const String Minor;
extern const String UsersCount;
extern const String SessionTypeId;
extern const String Status;
extern const String CurrentRanking;
extern const String IsPartySession;
extern const String GameSessionRankRangeMin;
extern const String GameSessionRankRangeMax;
extern const String StartLaunchCountDownTime;
extern const String IsPrivateSession;
extern const String InitiatorUserId;
extern const String IsHosted;
extern const String SessionMetadata;
} // namespace GameSession

namespace TeamInfo {
extern const String All;
extern const String GameId;
extern const String GameSessionTypeId;
extern const String TeamName;
extern const String TeamColor;
extern const String TeamSize;
extern const String TeamId;
extern const String TeamIndex;
} // namespace TeamInfo

namespace GameSessionUser {
extern const String All;
extern const String GameSessionId;
extern const String UserSessionId;
extern const String Status;
extern const String GameId;
extern const String CreationTime;
extern const String GameSessionTeamId;
extern const String UserId;
} // namespace GameSessionUser

namespace GameSessionTeam {
extern const String All;
extern const String GameSessionId;
extern const String TeamCount;
extern const String TeamRank;
extern const String TeamId;
extern const String GameId;
} // namespace GameSessionTeam

namespace GameSessionTypeFilter {
extern const String All;
extern const String Id;
extern const String GameSessionTypeId;
extern const String GameId;
extern const String Name;
extern const String DataType;
extern const String MinVersion;
extern const String MaxVersion;
extern const String DisplayPriority;
extern const String FriendlyName;
} // namespace GameSessionTypeFilter

namespace GameSessionTypeFilterValue {
extern const String All;
extern const String Id;
extern const String GameId;
extern const String GameSessionTypeFilterId;
extern const String StringValue;
extern const String IntValue;
extern const String MinVersion;
extern const String MaxVersion;
extern const String FriendlyName;
} // namespace GameSessionTypeFilterValue

namespace GameSessionTypeRankRange {
extern const String All;
extern const String idGameSessionTypeRankRange;
extern const String GameSessionTypeId;
extern const String TimeFromGameStart;
extern const String GameId;
extern const String RankRange;
} // namespace GameSessionTypeRankRange

namespace GameSessionType {
extern const String All;
extern const String Id;
extern const String GameId;
extern const String CommandLine;
extern const String MinNumPlayers;
extern const String MaxNumPlayers;
extern const String ShowMaxNumPlayers;
extern const String IsGameplayLevel;
extern const String CanMoveGameItems;
extern const String JoinInProgressAllowed;
extern const String RejoiningAllowed;
extern const String PartiesRespected;
extern const String InvitesAllowed;
extern const String CrossRegionInvitesAllowed;
extern const String CrossRegionPartiesAllowed;
extern const String PartyPullOutAllowed;
extern const String FriendlyName;
extern const String Ranked;
extern const String TrialCount;
extern const String DefaultTrialCount;
extern const String DefaultRankRange;
extern const String ShowSessionDialogPeriod;
extern const String EnableLiveStats;
extern const String EnableDisplayPlayers;
extern const String MinAllowedMajorVersion;
extern const String MaxAllowedMajorVersion;
extern const String MinPlayersForCountdown;
extern const String CountDownSeconds;
extern const String LaunchAfterCountdown;
extern const String CanCreatePrivate;
extern const String ComputeUnits;
extern const String PartyRequestTimeout;
extern const String AppearInAvailableList;
extern const String DisplayName;
extern const String PartyRequestSameSessionTypeAllowed;
} // namespace GameSessionType

namespace GameVersion {
extern const String All;
extern const String Id;
extern const String Major;
extern const String Minor;
extern const String GameId;
extern const String HostingConfigurationId;
extern const String Status;
extern const String Obsolete;
extern const String Label;
} // namespace GameVersion

namespace ImmediateMessage {
extern const String All;
extern const String Id;
extern const String Message;
extern const String Enabled;
extern const String Title;
extern const String GameId;
extern const String DisplayTime;
extern const String MajorVersionFrom;
extern const String MajorVersionTo;
extern const String Branch;
extern const String StartTime;
extern const String Duration;
extern const String ExpirationDate;
} // namespace ImmediateMessage

namespace Leaderboard {
extern const String All;
extern const String Id;
extern const String Name;
extern const String DataSource;
extern const String AggregationField;
extern const String AggregationType;
extern const String SortType;
extern const String GameId;
} // namespace Leaderboard

namespace Message {
extern const String All;
extern const String Id;
extern const String FromId;
extern const String ToId;
extern const String SentAt;
extern const String Type;
extern const String Content;
extern const String Read;
extern const String Status;
} // namespace Message

namespace OAuthAccessToken {
extern const String All;
extern const String Id;
extern const String Token;
extern const String ExpirationDate;
extern const String Roles_Serialized;
extern const String Username;
extern const String TokenSecret;
} // namespace OAuthAccessToken

namespace OAuthConsumer {
extern const String All;
extern const String Id;
extern const String Key;
extern const String Secret;
extern const String Callback;
} // namespace OAuthConsumer

namespace OAuthRequestToken {
extern const String All;
extern const String Id;
extern const String Token;
extern const String Callback;
extern const String ConsumerKey;
extern const String ConsumerVersion;
extern const String CreatedOn;
extern const String VerificationCode;
extern const String TokenSecret;
extern const String State;
extern const String Username;
} // namespace OAuthRequestToken

namespace Party {
extern const String All;
extern const String Id;
extern const String Name;
extern const String OwnerId;
extern const String GameSessionId;
extern const String GameId;
extern const String CreationTime;
extern const String CurrentRanking;
extern const String IsInstant;
} // namespace Party

namespace PartyUser {
extern const String All;
extern const String UserId;
extern const String PartyId;
extern const String GameId;
extern const String IsInstant;
extern const String CreationTime;
} // namespace PartyUser

namespace PermissionGroup {
extern const String All;
extern const String Id;
extern const String Name;
extern const String Description;
} // namespace PermissionGroup

namespace PlatformUpdate {
extern const String All;
extern const String Id;
extern const String Platform;
extern const String Major;
extern const String Minor;
extern const String Status;
extern const String GameId;
extern const String Type;
extern const String UpdateGuid;
extern const String RequiredBootstrapperVersion;
extern const String LastUpdateTime;
} // namespace PlatformUpdate

namespace PlaylistParameter {
extern const String All;
extern const String Id;
extern const String PlaylistId;
extern const String GameId;
extern const String Name;
extern const String DataType;
extern const String Value;
extern const String FriendlyName;
extern const String DisplayPriority;
extern const String ParameterFriendlyName;
} // namespace PlaylistParameter

namespace Playlist {
extern const String All;
extern const String Id;
extern const String GameSessionTypeId;
extern const String GameId;
extern const String Name;
} // namespace Playlist

namespace UnlockObject {
extern const String All;
extern const String Id;
extern const String ObjectData;
extern const String Description;
extern const String GameId;
extern const String CanUseMultiple;
extern const String MinGameVersion;
extern const String MaxGameVersion;
extern const String CreditToBeAdded;
} // namespace UnlockObject

namespace ReportCategory {
extern const String All;
extern const String Id;
extern const String Description;
extern const String Points;
} // namespace ReportCategory

namespace ServiceData {
extern const String All;
extern const String Id;
extern const String Tool;
extern const String Url;
extern const String LastUpdateTime;
extern const String CommandLine;
} // namespace ServiceData

namespace SuspendedUser {
extern const String All;
extern const String Id;
extern const String ToId;
extern const String Reason;
extern const String Time;
extern const String Period;
extern const String Obsolete;
extern const String ExpirationTime;
extern const String GameId;
} // namespace SuspendedUser

namespace SuspensionReport {
extern const String All;
extern const String Id;
extern const String FromId;
extern const String ToId;
extern const String SentAt;
extern const String Category;
extern const String Comment;
extern const String GameId;
} // namespace SuspensionReport

namespace UserPermissionsView {
extern const String All;
extern const String UserId;
extern const String GamerName;
extern const String KeyId;
extern const String GameId;
extern const String GameTitle;
extern const String PermissionName;
extern const String GameVersionLabel;
} // namespace UserPermissionsView

namespace UserKey {
extern const String All;
extern const String UserId;
extern const String KeyId;
} // namespace UserKey

namespace UserIdentity {
extern const String All;
extern const String Id;
extern const String Email;
extern const String Password;
extern const String GamerName;
extern const String AutoCreated;
extern const String BirthDate;
extern const String GamerPicture;
extern const String EmailOptIn;
extern const String FacebookLink;
extern const String TwitterAccount;
extern const String SkypeName;
extern const String AttributesShard;
extern const String Credits;
extern const String FirstTimePassword;
extern const String IsBetaUser;
extern const String RegistrationTime;
extern const String ReportingScore;
extern const String NumberOfReports;
extern const String LastLoginTime;
extern const String LastAccessTime;
extern const String LastLoggedinIp;
extern const String ReferralId;
extern const String ValidGamerName;
extern const String ValidPassword;
extern const String TempDisableAutoLogin;
extern const String ServiceAgreementSigned;
extern const String Anonymous;
extern const String AnonymousKeyCode;
extern const String AnonymousGuid;
extern const String IsSteamOnly;
extern const String ExternalGamerName;
extern const String ExternalGamerPicture;
extern const String ExternalEmail;
extern const String AnonymousInfoUpdated;
} // namespace UserIdentity

namespace UserShowNotificationOption {
extern const String All;
extern const String UserId;
extern const String NotificationType;
extern const String Enabled;
} // namespace UserShowNotificationOption

namespace UserTransaction {
extern const String All;
extern const String UserId;
extern const String TransactionType;
extern const String ThirdrdPartyTransactionId;
extern const String TransactionId;
extern const String ThirdrdPartyName;
extern const String CurrencyAmount;
extern const String PackId;
extern const String UserData;
extern const String Description;
extern const String CreationTime;
extern const String CreditAmount;
extern const String Status;
} // namespace UserTransaction

} // namespace NexluminaBootStrapper::ColumnNames
