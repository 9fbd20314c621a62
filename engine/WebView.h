#pragma once

#include "engine/JSValue.h"
#include "engine/Surface.h"
#include "engine/WebKeyboardEvent.h"
#include "engine/WebString.h"
#include "engine/WebViewListener.h"

#include <cstdint>

namespace NexluminaBootStrapper::Engine {

enum class MouseButton : int32_t { Left = 0, Middle = 1, Right = 2 };

// One off-screen page. Everything is called on the main thread; notices come from inside
// WebCore::Update. A view lives until Destroy.
class WebView {
public:
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // A "javascript:" address is not loaded: script runs only in the document it is given to.
    virtual void LoadURL(const WebURL& url) = 0;
    virtual void Stop() = 0;
    virtual bool IsLoading() const = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Reload(bool ignoreCache) = 0;
    // The address last asked for, or the main frame's since it committed.
    virtual WebURL GetURL() const = 0;

    virtual void Resize(int32_t width, int32_t height) = 0;
    // A transparent view paints what its page leaves uncovered with alpha 0, else white.
    virtual void SetTransparent(bool transparent) = 0;
    // In percent; 100 is the page's own size.
    virtual void SetZoom(int32_t percent) = 0;
    // A paused view paints nothing; once resumed it paints the whole of its surface again.
    virtual void PauseRendering() = 0;
    virtual void ResumeRendering() = 0;
    // Made by the core's surface factory; null until then.
    virtual Surface* GetSurface() const = 0;

    virtual void Focus() = 0;
    // In the view's pixels.
    virtual void InjectMouseMove(int32_t x, int32_t y) = 0;
    virtual void InjectMouseDown(MouseButton button) = 0;
    virtual void InjectMouseUp(MouseButton button) = 0;
    // Pixels to scroll; positive amounts scroll up and left.
    virtual void InjectMouseWheel(int32_t vertical, int32_t horizontal) = 0;
    virtual void InjectKeyboardEvent(const WebKeyboardEvent& event) = 0;

    // A global object of that name in the view's top-level document, now and after each load (a
    // frame's document has none); its custom methods reach the view's method handler, with the
    // document that called. Undefined when the view cannot make it.
    virtual JSValue CreateGlobalJavascriptObject(const WebString& name) = 0;
    // The top-level document the view shows, as far as the engine has heard; its documentId is 0
    // while the view shows none.
    virtual CallingDocument TopLevelDocument() const = 0;
    // Runs the script in the top-level document of that number and waits for its value: objects
    // come back as remote objects (whose calls run in that document too), arrays and other values
    // by value, and errors or a time-out as undefined. Nothing runs, and the value is undefined,
    // once the view shows another document, also when the engine has not heard of it yet.
    virtual JSValue ExecuteJavascriptWithResult(const WebString& script, int64_t documentId) = 0;
    // The same without waiting: the script is sent at once and its value dropped; an error it
    // throws reaches the view listener as a console message. What is sent to a view runs in the
    // order sent.
    virtual void ExecuteJavascript(const WebString& script, int64_t documentId) = 0;
    // Calls the function of the object that the script names (the global object when it is
    // empty), with the arguments, in the top-level document of that number, without waiting as
    // ExecuteJavascript does. Nothing is called when the object is no object.
    virtual void CallJavascriptFunction(const WebString& objectName, const WebString& functionName,
                                        const JSArray& arguments, int64_t documentId) = 0;

    // Answers a file chooser notice: the input's files become these; none means cancelled.
    virtual void DidChooseFiles(const WebStringArray& files) = 0;
    // Answers a popup menu notice with an index into its items.
    virtual void DidSelectPopupMenuItem(int32_t itemIndex) = 0;
    virtual void DidCancelPopupMenu() = 0;

    // Ends the view; the pointer is not used afterwards.
    virtual void Destroy() = 0;

    // Listeners are not owned; null detaches.
    void SetViewListener(WebViewListener::View* listener) { viewListener_ = listener; }
    void SetLoadListener(WebViewListener::Load* listener) { loadListener_ = listener; }
    void SetProcessListener(WebViewListener::Process* listener) { processListener_ = listener; }
    void SetDialogListener(WebViewListener::Dialog* listener) { dialogListener_ = listener; }
    void SetMenuListener(WebViewListener::Menu* listener) { menuListener_ = listener; }
    void SetJSMethodHandler(JSMethodHandler* handler) { methodHandler_ = handler; }

    WebViewListener::View* GetViewListener() const { return viewListener_; }
    WebViewListener::Load* GetLoadListener() const { return loadListener_; }
    WebViewListener::Process* GetProcessListener() const { return processListener_; }
    WebViewListener::Dialog* GetDialogListener() const { return dialogListener_; }
    WebViewListener::Menu* GetMenuListener() const { return menuListener_; }
    JSMethodHandler* GetJSMethodHandler() const { return methodHandler_; }

protected:
    WebView() = default;
    virtual ~WebView() = default;

private:
    WebViewListener::View* viewListener_ = nullptr;
    WebViewListener::Load* loadListener_ = nullptr;
    WebViewListener::Process* processListener_ = nullptr;
    WebViewListener::Dialog* dialogListener_ = nullptr;
    WebViewListener::Menu* menuListener_ = nullptr;
    JSMethodHandler* methodHandler_ = nullptr;
};

} // namespace NexluminaBootStrapper::Engine
