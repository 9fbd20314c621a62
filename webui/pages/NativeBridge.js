function ShouldUseIOSStyleCallbacks() {
  var platform = navigator.platform;
  return platform === "iPad" || platform === "iPod" || platform === "iPhone";
}

function SendFunctionCallToNative(functionName, paramsArr, fallbackCall) {
  var params = typeof paramsArr === "undefined" ? null : paramsArr;
  if (params === null) {
    params = [];
  } else if (!Array.isArray(params)) {
    params = [params];
  }
  var json = JSON.stringify(params);
  if (typeof nativeInterface !== "undefined" && nativeInterface !== null) {
    nativeInterface.SendFunctionCallToNativeJSON(functionName, json);
  } else if (ShouldUseIOSStyleCallbacks()) {
    window.location = "js-call:" + functionName + ":" + json;
  } else if (!(typeof IsWeb === "function" && IsWeb())) {
    SendCallbackMessage(functionName, json);
  }
}

var viewIndex = -1;
var parentUrl = "";

function SetViewIndexAndParentURL(_viewIndex, _parentUrl) {
  viewIndex = _viewIndex;
  parentUrl = _parentUrl;
}

function getURLParameter(name) {
  return getURLParameterFrom(location.search, name);
}

function getURLParameterFrom(queryString, name) {
  var escaped = name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  var match = new RegExp(escaped + "=(.*?)(&|$)").exec(queryString);
  if (!match) {
    return "null";
  }
  try {
    return decodeURI(match[1]);
  } catch (e) {
    return match[1];
  }
}

function ShowNavButtons(shouldShowNavButtons) {
  var ids = ["forwardButton", "refreshButton", "backButton"];
  for (var i = 0; i < ids.length; ++i) {
    var button = document.getElementById(ids[i]);
    if (button) {
      button.style.display = shouldShowNavButtons ? "block" : "none";
    }
  }
}

// Only the origin that the launcher gave the page may call page functions: the one its address,
// referrer or fields name is the page's own say. An opaque origin is nobody's.
function IsTrustedOrigin(origin) {
  var trusted = typeof nativeInterface === "object" && nativeInterface !== null ? nativeInterface.trustedOrigin : null;
  return typeof trusted === "string" && trusted !== "" && origin !== "null" && origin === trusted;
}

function receiveMessage(e) {
  if (!IsTrustedOrigin(e.origin)) {
    return;
  }
  var data = e.data;
  if (typeof data !== "string" || data.length <= 2 || data.charAt(0) !== "{") {
    return;
  }
  var message;
  try {
    message = JSON.parse(data);
  } catch (error) {
    return;
  }
  if (message && message.IframeId === "Overlay" + viewIndex) {
    var target = window[message.FuncName];
    if (typeof target === "function") {
      target();
    }
  }
}

function ReferrerQuery() {
  var referrer = document.referrer;
  var start = referrer.indexOf("?");
  return start < 0 ? "" : referrer.substring(start);
}

// The value of an element of the page, else of the page's address, else of its referrer's; what
// came from the referrer is noted in fromReferrer so the address can carry it.
function PageSetting(elementId, parameter, fromReferrer) {
  var element = document.getElementById(elementId);
  if (element) {
    return element.value;
  }
  var value = getURLParameter(parameter);
  if (value !== "null") {
    return value;
  }
  value = getURLParameterFrom(ReferrerQuery(), parameter);
  if (value !== "null") {
    fromReferrer.push(parameter + "=" + encodeURI(value));
    return value;
  }
  return null;
}

function LayOutNavButtons() {
  var close = document.getElementById("closeButton");
  if (!close || window.innerWidth === 0) {
    return;
  }
  var width = parseFloat(close.style.height) * window.innerHeight / window.innerWidth;
  if (isNaN(width)) {
    return;
  }
  var places = { closeButton: null, forwardButton: width, refreshButton: 2 * width, backButton: 0 };
  for (var id in places) {
    var button = document.getElementById(id);
    if (button) {
      button.style.width = width + "%";
      if (places[id] !== null) {
        button.style.left = places[id] + "%";
      }
    }
  }
}

function OnBridgeDocumentReady() {
  var fromReferrer = [];
  var index = PageSetting("viewIndex", "viewIndex", fromReferrer);
  if (index !== null) {
    viewIndex = parseInt(index, 10);
  }
  var url = PageSetting("parentUrl", "mainpageurl", fromReferrer);
  if (url !== null) {
    parentUrl = url;
  }
  if (fromReferrer.length > 0) {
    var address = location.href.split("#")[0];
    location.href = address + (address.indexOf("?") < 0 ? "?" : "&") + fromReferrer.join("&") + "#";
    return;
  }
  LayOutNavButtons();
  window.addEventListener("message", receiveMessage, false);
}

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", OnBridgeDocumentReady);
} else {
  OnBridgeDocumentReady();
}

function GoBack() {
  window.history.back();
}

function GoForward() {
  window.history.forward();
}

function SendCallbackMessage(MessageName, params) {
  try {
    $.postMessage('{ "FuncName": "' + MessageName + '", "viewIndex":' + viewIndex + ', "params":' + params + '}',
                  parentUrl, parent);
  } catch (e) {
    console.log("Native does not seem to exist.");
  }
}
