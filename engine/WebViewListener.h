#pragma once

#include "engine/JSValue.h"
#include "engine/WebFileChooserInfo.h"
#include "engine/WebPopupMenuInfo.h"
#include "engine/WebString.h"

#include <cstdint>

namespace NexluminaBootStrapper::Engine {

class WebView;

// Mouse cursors a page asks for, numbered as Chromium numbers its cursor types.
enum class Cursor : int32_t {
    Pointer = 0, Cross = 1, Hand = 2, IBeam = 3, Wait = 4, Help = 5,
    EastResize = 6, NorthResize = 7, NorthEastResize = 8, NorthWestResize = 9, SouthResize = 10,
    SouthEastResize = 11, SouthWestResize = 12, WestResize = 13, NorthSouthResize = 14,
    EastWestResize = 15, NorthEastSouthWestResize = 16, NorthWestSouthEastResize = 17,
    ColumnResize = 18, RowResize = 19, MiddlePanning = 20,
    Move = 29, VerticalText = 30, Cell = 31, ContextMenu = 32, Alias = 33, Progress = 34,
    NoDrop = 35, Copy = 36, None = 37, NotAllowed = 38, ZoomIn = 39, ZoomOut = 40, Grab = 41,
    Grabbing = 42,
};

// What kind of page element has the keyboard focus.
enum class FocusedElementType : int32_t {
    None = 0, Text = 1, Link = 2, Input = 3, TextInput = 4, EditableContent = 5, Plugin = 6, Other = 7,
};

enum class TerminationStatus : int32_t {
    // The view's page went away for another reason (its target was closed from outside).
    Abnormal = 1,
    // The browser ended.
    Killed = 2,
    // The page's renderer ended: it crashed, was killed or ran out of memory.
    Crashed = 3,
};

// The notices of a view. The engine calls them on the main thread from inside WebCore::Update.
namespace WebViewListener {

class View {
public:
    virtual ~View() = default;
    // The main frame's address changed.
    virtual void OnChangeAddressBar(WebView* caller, const WebURL& url) = 0;
    virtual void OnChangeCursor(WebView* caller, Cursor cursor) = 0;
    virtual void OnChangeFocus(WebView* caller, FocusedElementType focusedType) = 0;
    // Console output and uncaught script errors of the page; lines count from 1.
    virtual void OnAddConsoleMessage(WebView* caller, const WebString& message, int32_t lineNumber,
                                     const WebString& source) = 0;
    // The page asked for a new window; the engine has closed it.
    virtual void OnShowCreatedWebView(WebView* caller, const WebURL& openerURL, const WebURL& targetURL,
                                      bool isPopup) = 0;
};

class Load {
public:
    virtual ~Load() = default;
    // A frame's document was committed; an error page stands for a load that failed.
    virtual void OnBeginLoadingFrame(WebView* caller, int64_t frameId, bool isMainFrame, const WebURL& url,
                                     bool isErrorPage) = 0;
    // errorCode is Chromium's network error number (-3 aborted, -105 name not resolved, ...).
    virtual void OnFailLoadingFrame(WebView* caller, int64_t frameId, bool isMainFrame, const WebURL& url,
                                    int32_t errorCode, const WebString& errorDescription) = 0;
    virtual void OnFinishLoadingFrame(WebView* caller, int64_t frameId, bool isMainFrame, const WebURL& url) = 0;
    virtual void OnDocumentReady(WebView* caller, const WebURL& url) = 0;
};

class Process {
public:
    virtual ~Process() = default;
    virtual void OnCrashed(WebView* caller, TerminationStatus status) = 0;
};

class Dialog {
public:
    virtual ~Dialog() = default;
    virtual void OnShowFileChooser(WebView* caller, const WebFileChooserInfo& info) = 0;
};

class Menu {
public:
    virtual ~Menu() = default;
    virtual void OnShowPopupMenu(WebView* caller, const WebPopupMenuInfo& info) = 0;
};

} // namespace WebViewListener

// A document of a view, as the engine knew it at the time: the one in which a page's call was
// made, or the top-level one the view shows.
struct CallingDocument {
    // The engine's number of the document's frame; 0 when the frame is not known.
    int64_t frameId = 0;
    // It is the view's top-level document, the one the view shows now.
    bool isMainFrame = false;
    // "scheme://host", with ":port" unless it is the scheme's own; "null" for an opaque origin.
    WebString origin = WebString(u"null");
    // The engine's number of the document itself, never given to another document of the view;
    // 0 when the document is not known.
    int64_t documentId = 0;
};

// Receives the calls of the custom methods of a view's global objects.
class JSMethodHandler {
public:
    virtual ~JSMethodHandler() = default;
    virtual void OnMethodCall(WebView* caller, uint32_t remoteObjectId, const WebString& methodName,
                              const JSArray& arguments, const CallingDocument& document) = 0;
};

} // namespace NexluminaBootStrapper::Engine
