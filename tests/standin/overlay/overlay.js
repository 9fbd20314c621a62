// The overlay page: signs the user in against the web service and reports it to the launcher
// through the bridge, then shows what the launcher reports and offers its launch button. The
// launcher calls the page's functions by name on the global object; the names are its contract.

var nextWebMethodId = 0;
var shownEvents = 8;
// The arguments of the sign-in last reported to the launcher; null before the first.
var reportedSignIn = null;

function Field(id) {
  return document.getElementById(id);
}

function ShowMessage(text) {
  Field("signInMessage").textContent = text;
}

// A Uuid's text form ("shard-32 hexadecimal digits") as the web service takes it, or null.
function UuidJson(text) {
  var match = /^([0-9]{1,3})-([0-9a-fA-F]{32})$/.exec(text);
  return match ? { Shard: parseInt(match[1], 10), Id: match[2] } : null;
}

// One call of a web method of the service beside this site; gives its "Result", or fails with a
// message for the user.
function CallWebMethod(webObject, method, params) {
  var body = JSON.stringify({ webObject: webObject, clientKey: getURLParameter("clientKey"), method: method,
                              params: params, id: nextWebMethodId++ });
  return fetch("../../WebObjects.ashx?CompEncInBody=1",
               { method: "POST", headers: { "Content-Type": "application/json" }, body: body })
    .then(function (reply) {
      if (!reply.ok) {
        throw new Error("The web service answered with status " + reply.status + ".");
      }
      return reply.arrayBuffer();
    })
    .then(function (buffer) {
      // Two flag bytes (compressed, encrypted) come before the JSON text.
      var bytes = new Uint8Array(buffer);
      if (bytes.length < 2 || bytes[0] !== 0 || bytes[1] !== 0) {
        throw new Error("The web service's reply is not plain JSON.");
      }
      var reply = JSON.parse(new TextDecoder().decode(bytes.subarray(2)));
      if (reply.Error) {
        throw new Error(reply.Error.Message || reply.Error.Name || "The web service refused the sign-in.");
      }
      return reply.Result;
    });
}

function SetSigningIn(busy) {
  Field("signInButton").disabled = busy;
}

// Tells the launcher who signed in: the flag, user id, user session id, token, e-mail, gamer name
// and the game-administrator flag.
function ReportSignIn(userId, userSessionId, authToken, email, gamerName, isGameAdmin) {
  if (!authToken) {
    ShowMessage("The web service gave no session.");
    return;
  }
  Field("gamerName").textContent = "Signed in as " + (gamerName || "");
  ShowMessage("Signed in. Waiting for the launcher...");
  reportedSignIn = [true, userId || "", userSessionId || "", authToken, email || "", gamerName || "",
                    isGameAdmin === true];
  SendFunctionCallToNative("onLoginChange", reportedSignIn);
}

function SignIn(event) {
  event.preventDefault();
  var name = Field("userName").value;
  var password = Field("password").value;
  if (!name || !password) {
    ShowMessage("Enter your user name and password.");
    return;
  }
  SetSigningIn(true);
  ShowMessage("Signing in...");
  CallWebMethod("UserIdentities", "Authenticate", [name, password])
    .then(function (session) {
      session = session || {};
      ReportSignIn(session.UserIdentityId, session.UserSessionId, session.AuthenticationToken, session.Email,
                   session.GamerName, session.IsGameAdmin);
    }, function (error) {
      ShowMessage(error.message);
    })
    .finally(function () {
      SetSigningIn(false);
    });
}

// The launcher reloads the page with "authToken" in its address when it was started with a token.
function SignInWithToken(text) {
  var token = UuidJson(text);
  if (!token) {
    ShowMessage("The sign-in token in the page's address is not valid.");
    return;
  }
  ShowMessage("Signing in...");
  CallWebMethod("UserIdentities", "GetByAuthToken", [token]).then(function (user) {
    user = user || {};
    ReportSignIn(user.UserId, user.UserSessionId, user.AuthenticationToken, "", user.GamerName, false);
  }, function (error) {
    ShowMessage(error.message);
  });
}

function Launch() {
  SendFunctionCallToNative("Bootstrapper_SetLaunchIsGo", [true]);
}

// Asks the launcher to check the installed files, then has it install again: the launcher starts an
// install at each sign-in, so the page reports a sign-out and the same sign-in once more. That
// install waits for the check and fetches every file that it finds damaged, cut short or missing.
function CheckFiles() {
  SendFunctionCallToNative("BootstrapperVerifyCache", []);
  if (reportedSignIn) {
    Field("launchButton").disabled = true;
    SendFunctionCallToNative("onLoginChange", [false]);
    SendFunctionCallToNative("onLoginChange", reportedSignIn);
  }
}

function AddEventLine(text) {
  var list = Field("events");
  var line = document.createElement("li");
  line.textContent = text;
  list.insertBefore(line, list.firstChild);
  while (list.children.length > shownEvents) {
    list.removeChild(list.lastChild);
  }
}

function ShowLauncher() {
  Field("signInForm").hidden = true;
  Field("launcher").hidden = false;
}

// --- Page functions that the launcher calls ---

function ShowBootStrapperUI(bootStrapperVersion) {
  ShowLauncher();
}

// Called after a load while a user is signed in.
function ClientBrowserFinishedLoading() {
  ShowLauncher();
}

function SetBootStrapperVersion(bootStrapperVersion) {
  Field("launcherVersion").textContent = "Launcher version " + bootStrapperVersion;
}

function OnBootStrapperStatusChanged(text) {
  Field("status").textContent = text;
}

// The installer's progress comes as a percent, 0 to 100.
function BootStrapperProgressChanged(percent, minimumInstalled) {
  var shown = isFinite(percent) ? Math.min(Math.max(percent, 0), 100) : 0;
  Field("progressBar").style.width = shown + "%";
  Field("progressText").textContent = Math.floor(shown) + " %";
}

// The total comes as the low 32 bits of the byte count, the done count as its decimal text.
function BootStrapperProgressByteChanged(total, done) {
  var totalBytes = total >>> 0;
  Field("bytes").textContent = totalBytes === 0 && done === "0" ? "" : done + " of " + totalBytes + " bytes";
}

function BootStrapperGameVersion(text) {
  Field("gameVersion").textContent = "Game version " + text;
}

function ReadyLaunchButton() {
  Field("launchButton").disabled = false;
}

function OnNexluminaEvent(event) {
  AddEventLine(event.ParametersTypeName + " " + JSON.stringify(event.Parameters));
}

function OnNexluminaEventFailure(name) {
  AddEventLine("Failure: " + name);
}

// The launcher also tells the page of its open state, of each sign-in, of a remembered sign-in and
// of the platform identity for an external sign-in; this page has nothing to show for them (it
// signs in by name or token only).
function checkForWarning() {}

function RequestCloseOverlayFromNative() {}

function ShowOverlay() {}

function HideOverlay() {}

function ExternalAuthentication(failed, time, block, accountId, accountId2, displayName, displayName2, accountType,
                                extra1, extra2) {}

function LoginData(userName, password, autoLogin, first, second) {}

function OnOverlayPageReady() {
  Field("signInForm").addEventListener("submit", SignIn);
  Field("launchButton").addEventListener("click", Launch);
  Field("checkFilesButton").addEventListener("click", CheckFiles);
  var token = getURLParameter("authToken");
  if (token !== "null") {
    SignInWithToken(token);
  }
}

document.addEventListener("DOMContentLoaded", OnOverlayPageReady);
