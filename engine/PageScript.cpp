/*
 * Builds the JavaScript that ties a view's page to the engine, as text for the caller to run in
 * the page. The helper script sets up one object per top-level document, which posts JSON messages
 * out through the binding and takes calls in: configuration, popup choice and popup cancel. The
 * configuration script calls that object, so it has effect only in a document where the helper ran
 * first. The last function stands apart: it wraps a script that names an object into a function
 * that calls a method of it, without using the helper.
 */
#include "engine/PageScript.h"

namespace NexluminaBootStrapper::Engine {
namespace {

// The helper's state (zoom, cursor, focus type, open popup) lives in its closure and starts anew
// with each document. The last name in a CSS cursor list counts: "url(a.cur), pointer" gives 2. On
// focusout the report waits a turn, since the newly focused element is not active yet. Popup items
// fill four arrays in step, so an item's number also finds its option; groups and separators hold
// null and cannot be chosen. An enabled right-to-left option has the character 48 + 0 + 2 + 1 =
// 51, "3"; a separator 48 + 12 = 60, "<".
constexpr const char* kHelper = R"js((function () {
  'use strict';
  // Only the top-level document gets the view's objects: a frame's calls reach nothing.
  if (window !== window.top) return;
  if (Object.prototype.hasOwnProperty.call(globalThis, '__nxEngineHelper')) return;
  const send = globalThis.__nxEngineSend;
  if (typeof send !== 'function') return;
  const stringify = JSON.stringify;
  const post = (message) => { try { send(stringify(message)); } catch (e) { } };
  const encode = (value) => {
    try { const text = stringify(value); return text === undefined ? null : text; } catch (e) { return 'null'; }
  };
  const helper = {};
  Object.defineProperty(globalThis, '__nxEngineHelper', { value: helper });

  let zoom = 100;
  const applyZoom = () => {
    const root = document.documentElement;
    if (root) root.style.zoom = zoom === 100 ? '' : String(zoom / 100);
  };
  helper.configure = (config) => {
    for (const g of config.globals) {
      let o = globalThis[g.name];
      if (typeof o !== 'object' || o === null) { o = {}; globalThis[g.name] = o; }
      for (const m of g.methods) {
        o[m] = function (...args) { post({ k: 'call', o: g.id, m: m, a: args.map(encode) }); };
      }
      for (const [name, value] of g.properties) o[name] = value;
    }
    if (config.zoom !== zoom) {
      zoom = config.zoom;
      if (document.documentElement) applyZoom(); else document.addEventListener('DOMContentLoaded', applyZoom);
    }
  };

  const cursors = {
    'default': 0, 'crosshair': 1, 'pointer': 2, 'text': 3, 'wait': 4, 'help': 5, 'e-resize': 6,
    'n-resize': 7, 'ne-resize': 8, 'nw-resize': 9, 's-resize': 10, 'se-resize': 11, 'sw-resize': 12,
    'w-resize': 13, 'ns-resize': 14, 'ew-resize': 15, 'nesw-resize': 16, 'nwse-resize': 17,
    'col-resize': 18, 'row-resize': 19, 'all-scroll': 20, 'move': 29, 'vertical-text': 30, 'cell': 31,
    'context-menu': 32, 'alias': 33, 'progress': 34, 'no-drop': 35, 'copy': 36, 'none': 37,
    'not-allowed': 38, 'zoom-in': 39, 'zoom-out': 40, 'grab': 41, 'grabbing': 42
  };
  const isTextField = (e) => e instanceof HTMLTextAreaElement ||
    (e instanceof HTMLInputElement && /^(text|password|email|search|tel|url|number|date|datetime-local|month|time|week)$/.test(e.type));
  const cursorOf = (target) => {
    if (!(target instanceof Element)) return 0;
    const keyword = getComputedStyle(target).cursor.split(',').pop().trim();
    if (keyword === 'auto') return isTextField(target) || target.isContentEditable ? 3 : 0;
    return cursors[keyword] === undefined ? 0 : cursors[keyword];
  };
  let cursor = 0;
  window.addEventListener('mousemove', (event) => {
    const c = cursorOf(event.target);
    if (c !== cursor) { cursor = c; post({ k: 'cursor', c: c }); }
  }, true);

  const focusTypeOf = (e) => {
    if (!e || e === document.body || e === document.documentElement) return 0;
    if ((e instanceof HTMLAnchorElement || e instanceof HTMLAreaElement) && e.hasAttribute('href')) return 2;
    if (isTextField(e)) return 4;
    if (e.isContentEditable) return 5;
    if (e instanceof HTMLInputElement || e instanceof HTMLSelectElement || e instanceof HTMLButtonElement) return 3;
    if (e instanceof HTMLEmbedElement || e instanceof HTMLObjectElement) return 6;
    return 7;
  };
  let focusType = 0;
  const reportFocus = () => {
    const t = focusTypeOf(document.activeElement);
    if (t !== focusType) { focusType = t; post({ k: 'focus', t: t }); }
  };
  post({ k: 'focus', t: 0 });
  window.addEventListener('focusin', reportFocus, true);
  window.addEventListener('focusout', () => setTimeout(reportFocus, 0), true);

  let popup = null;
  const openPopup = (select) => {
    const flags = [];
    const lengths = [];
    const labels = [];
    const options = [];
    let selected = -1;
    const rtl = (e) => getComputedStyle(e).direction === 'rtl';
    const addItem = (type, label, r, e, option) => {
      flags.push(String.fromCharCode(48 + type * 4 + (r ? 2 : 0) + (e ? 1 : 0)));
      lengths.push(label.length);
      labels.push(label);
      options.push(option);
    };
    const addOption = (o, groupDisabled) => {
      if (o.index === select.selectedIndex) selected = options.length;
      addItem(0, o.label, rtl(o), !(o.disabled || groupDisabled), o);
    };
    for (const child of select.children) {
      if (child instanceof HTMLOptGroupElement) {
        addItem(2, child.label, rtl(child), !child.disabled, null);
        for (const o of child.children) if (o instanceof HTMLOptionElement) addOption(o, child.disabled);
      } else if (child instanceof HTMLOptionElement) {
        addOption(child, false);
      } else if (child instanceof HTMLHRElement) {
        addItem(3, '', false, false, null);
      }
    }
    const box = select.getBoundingClientRect();
    const style = getComputedStyle(select);
    const fontSize = parseFloat(style.fontSize) || 13;
    popup = { select: select, options: options };
    post({ k: 'popup', x: Math.round(box.left), y: Math.round(box.top), w: Math.round(box.width),
           h: Math.round(box.height), ih: Math.max(1, Math.round(fontSize * 1.25)), fs: fontSize,
           si: selected, ra: style.direction === 'rtl', f: flags.join(''), n: lengths, l: labels.join('') });
  };
  const isDropDown = (e) => e instanceof HTMLSelectElement && !e.multiple && e.size <= 1 && !e.disabled;
  window.addEventListener('mousedown', (event) => {
    const select = event.target instanceof Element ? event.target.closest('select') : null;
    if (event.button !== 0 || !isDropDown(select)) return;
    event.preventDefault();
    select.focus();
    openPopup(select);
  }, true);
  window.addEventListener('keydown', (event) => {
    const select = event.target;
    const opens = event.key === ' ' || event.key === 'F4' ||
      (event.altKey && (event.key === 'ArrowDown' || event.key === 'ArrowUp'));
    if (!opens || !isDropDown(select)) return;
    event.preventDefault();
    openPopup(select);
  }, true);
  helper.selectPopupItem = (item) => {
    const p = popup;
    popup = null;
    if (!p || !p.select.isConnected) return;
    const option = p.options[item];
    if (!option || option.disabled || p.select.selectedIndex === option.index) return;
    p.select.selectedIndex = option.index;
    p.select.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    p.select.dispatchEvent(new Event('change', { bubbles: true }));
  };
  helper.cancelPopup = () => { popup = null; };
})();
)js";

} // namespace

const std::string& PageHelperScript()
{
    // Made on the first call and kept until the program ends, so the reference that callers get
    // stays valid and the text is copied once.
    static const std::string script = kHelper;
    return script;
}

// May run repeatedly in one document: configure reuses a global object that is there already,
// overwrites the methods and properties named and leaves the others, so leaving a name out does
// not remove it. A zoom of 125 sets the root's style to "1.25", and going back to 100 clears it.
// Bytes that are not valid UTF-8 become the replacement character, where the strict handler would
// throw.
std::string PageConfigurationScript(const Json& config)
{
    // The configuration is the engine's own JSON, written as ASCII, so it stands as a script literal.
    return "(function (config) { const h = globalThis.__nxEngineHelper; if (h) h.configure(config); })(" +
           config.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

// The result is a function's source, not a call: the method's name and the arguments are passed
// when it is called, so they need no quoting here. The object script does go in as source text, in
// parentheses, and so must be one expression such as "app.player"; a statement would keep the
// whole function from parsing, which its try cannot catch.
std::string InvokeNamedObjectFunction(const std::string& objectScript)
{
    // The name is the launcher's script, run as the document's own would be; the line break ends a
    // comment that it may end with. What it names when it throws, or names no object, is not called.
    const std::string object = objectScript.empty() ? "globalThis" : objectScript;
    // In script typeof null is 'object', hence the separate test for null. The method call stands
    // outside the try, so what the method throws goes on to the caller, and it is made through o,
    // which becomes its this.
    return "function (method, ...args) { let o; try { o = (" + object +
           "\n); } catch (e) { return; } if (o !== null && (typeof o === 'object' || typeof o === 'function')) "
           "o[method](...args); }";
}

} // namespace NexluminaBootStrapper::Engine
