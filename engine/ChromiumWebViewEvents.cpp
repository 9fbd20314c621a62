/*
 * Turns the browser's DevTools protocol events into changes of the view's state and calls to its
 * listeners. HandleEvent gets a method name with its parameters, handles the short cases in place
 * and hands the longer ones to On... members. The script context events keep contexts_ and
 * mainContextId_ current, and the script bridge relies on both to find the document it talks to.
 * Console calls are flattened to one line of text, while page dialogs get a fixed answer by type.
 */
#include "engine/ChromiumWebView.h"

#include "base/DebugLog.h"
#include "base/LoggedPageText.h"

namespace NexluminaBootStrapper::Engine {
namespace {

// Gives one console argument as text, and the order of the tests matters. A string is returned
// bare, where DumpJson would put quotes around it: the arguments "a", 1 and null become a, 1 and
// null.
std::string ConsoleText(const Json& argument)
{
    const std::string type = StringField(argument, "type");
    const Json& value = Field(argument, "value");
    if (type == "string" && value.is_string()) {
        return value.get<std::string>();
    }
    if (type == "undefined") {
        return "undefined";
    }
    // Tested before plain numbers: NaN has type "number" but carries no value, only this text.
    if (!StringField(argument, "unserializableValue").empty()) {
        return StringField(argument, "unserializableValue");
    }
    if ((type == "number" || type == "boolean") && !value.is_null()) {
        return DumpJson(value);
    }
    // The type of null is "object", so only the subtype tells it from a real object.
    if (StringField(argument, "subtype") == "null") {
        return "null";
    }
    return StringField(argument, "description");
}

} // namespace

void ChromiumWebView::HandleEvent(const std::string& method, const Json& params)
{
    // The blank page that took a stopped one's place draws and has scripts, and is no page of
    // the listeners'.
    if (leftForBlank_ && method != "Page.screencastFrame" && !method.starts_with("Runtime.executionContext")) {
        return;
    }
    if (method == "Page.screencastFrame") {
        OnScreencastFrame(params);
    } else if (method == "Page.frameNavigated") {
        OnFrameNavigated(params);
    } else if (method == "Page.frameStartedLoading") {
        // Frames inside the page start loading too; they must not mark the whole view as loading.
        if (StringField(params, "frameId") == mainFrameId_) {
            loading_ = true;
        }
    } else if (method == "Page.frameStoppedLoading") {
        OnFrameStoppedLoading(params);
    } else if (method == "Page.navigatedWithinDocument") {
        // A move to a fragment or a history entry makes no new document, so the contexts stay and
        // just the address changes.
        if (StringField(params, "frameId") == mainFrameId_) {
            url_ = ReportedURL(StringField(params, "url"));
            if (auto* listener = GetViewListener()) {
                listener->OnChangeAddressBar(this, url_);
            }
        }
    } else if (method == "Page.domContentEventFired") {
        if (auto* listener = GetLoadListener()) {
            listener->OnDocumentReady(this, url_);
        }
    } else if (method == "Runtime.bindingCalled") {
        OnBindingCalled(params);
    } else if (method == "Runtime.consoleAPICalled") {
        OnConsoleCall(params);
    } else if (method == "Runtime.exceptionThrown") {
        // ReportScriptError looks for exceptionDetails under "result", as in a command's reply.
        // The event has it at the top, so it is wrapped to the same shape.
        ReportScriptError({{"result", params}});
    } else if (method == "Runtime.executionContextCreated") {
        OnExecutionContextCreated(params);
    } else if (method == "Runtime.executionContextDestroyed") {
        OnExecutionContextDestroyed(params);
    } else if (method == "Runtime.executionContextsCleared") {
        // With mainContextId_ at 0, calls into the main frame are dropped until its next default
        // context is created.
        contexts_.clear();
        mainContextId_ = 0;
    } else if (method == "Page.frameDetached") {
        OnFrameDetached(params);
    } else if (method == "Page.fileChooserOpened") {
        // Stored before the listener runs, so the node is already in place during that call.
        fileChooserNode_ = IntField(params, "backendNodeId");
        if (auto* listener = GetDialogListener()) {
            WebFileChooserInfo info;
            info.mode = StringField(params, "mode") == "selectMultiple" ? WebFileChooserInfo::Mode::OpenMultiple
                                                                        : WebFileChooserInfo::Mode::Open;
            listener->OnShowFileChooser(this, info);
        }
    } else if (method == "Page.windowOpen") {
        if (auto* listener = GetViewListener()) {
            const Json& features = Field(params, "windowFeatures");
            // The last argument is true when the page passed window features: a plain
            // window.open(url) gives false.
            listener->OnShowCreatedWebView(this, url_, WebURL(WebStringFromUtf8(StringField(params, "url"))),
                                           features.is_array() && !features.empty());
        }
    } else if (method == "Page.javascriptDialogOpening") {
        OnScriptDialog(params);
    } else if (method == "Fetch.requestPaused") {
        OnRequestPaused(params);
    }
}

void ChromiumWebView::OnConsoleCall(const Json& params)
{
    std::string message;
    bool holdsObjects = false;
    const Json& arguments = Field(params, "args");
    if (arguments.is_array()) {
        for (const Json& argument : arguments) {
            if (!message.empty()) {
                message += ' ';
            }
            message += ConsoleText(argument);
            // An argument with an objectId is a handle that keeps the object alive in the page.
            holdsObjects = holdsObjects || !StringField(argument, "objectId").empty();
        }
    }
    if (holdsObjects) {
        // The text has been taken by now, so the handles can go; one command frees the whole
        // group, however many objects were logged. Without it, logged objects would pile up in the
        // page.
        Send("Runtime.releaseObjectGroup", {{"objectGroup", "console"}});
    }
    const Json& frames = Field(Field(params, "stackTrace"), "callFrames");
    // The first call frame is the innermost one, where the console was called.
    const Json& top = frames.is_array() && !frames.empty() ? frames[0] : Field(params, "stackTrace");
    // Scripts written in the document have no address of their own; their source is the document.
    const std::string source = StringField(top, "url");
    if (auto* listener = GetViewListener()) {
        listener->OnAddConsoleMessage(this, WebStringFromUtf8(message),
                                      static_cast<int32_t>(IntField(top, "lineNumber")) + 1,
                                      source.empty() ? url_.Spec() : ReportedURL(source).Spec());
    }
}

void ChromiumWebView::AnswerScriptDialog(const Json& params)
{
    // Nobody answers a page's dialogs; without an answer its scripts would wait forever.
    const std::string type = StringField(params, "type");
    // Accepting "beforeunload" lets the page be left. A confirm or prompt is refused, so its
    // script gets false or null.
    Send("Page.handleJavaScriptDialog", {{"accept", type == "alert" || type == "beforeunload"}});
}

// Just logs the dialog; the reply is sent by AnswerScriptDialog.
void ChromiumWebView::OnScriptDialog(const Json& params)
{
    DebugLog("ChromiumWebView: %s answered: %s", StringField(params, "type").c_str(),
             LoggedPageText(StringField(params, "message")).c_str());
}

} // namespace NexluminaBootStrapper::Engine
