// The page script that reports where the focused element is, and the one
// site whose TV pages draw their own focus and get no border. A test build
// sets the site to a local host name.
#include "overlays/focus-border.h"

// Host name of the video-sharing site; its subdomains count too, and the
// comparison ignores case.
#ifndef ZYN_NAV_VIDEO_SITE
#define ZYN_NAV_VIDEO_SITE "youtube.com"
#endif

// Runs in every frame; each frame reports its own focused element in the top
// window's CSS pixels, a frame element's own content being left to the
// script inside it.
const char border_tracker_script[] = R"JS((function () {
if (window.__zynChenar) return;
var site = ")JS" ZYN_NAV_VIDEO_SITE R"JS(".toLowerCase();
var last = null, requested = false, isTop = false;
try { isTop = window === window.top; } catch (e) {}
function send(text) {
  if (text === last) return;
  last = text;
  try { window.webkit.messageHandlers.zynnavchenar.postMessage(text); } catch (e) {}
}
function focused() {
  var e = document.activeElement;
  while (e && e.shadowRoot && e.shadowRoot.activeElement) e = e.shadowRoot.activeElement;
  if (!e || e === document.body || e === document.documentElement) return null;
  return e;
}
function tenth(v) { return String(Math.round(v * 10) / 10); }
function measure() {
  requested = false;
  var e = focused();
  if (!e) {
    if (isTop || document.hasFocus()) send("-");
    return;
  }
  if (e.tagName === "IFRAME" || e.tagName === "FRAME") {
    var inner = null;
    try { inner = e.contentDocument; } catch (err) {}
    if (inner) return;
  }
  var x, y, w, h, vw, vh;
  try {
    var r = e.getBoundingClientRect();
    x = r.left; y = r.top; w = r.width; h = r.height;
    if ((w < 1 || h < 1) && e.firstElementChild) {
      var c = e.firstElementChild.getBoundingClientRect();
      if (c.width >= 1 && c.height >= 1) { x = c.left; y = c.top; w = c.width; h = c.height; }
    }
    var win = window;
    while (win !== win.top) {
      var f = win.frameElement;
      if (!f) return;
      var fr = f.getBoundingClientRect();
      var style = win.parent.getComputedStyle(f);
      x += fr.left + f.clientLeft + (parseFloat(style.paddingLeft) || 0);
      y += fr.top + f.clientTop + (parseFloat(style.paddingTop) || 0);
      win = win.parent;
    }
    vw = window.top.innerWidth; vh = window.top.innerHeight;
  } catch (err) { return; }
  if (w < 1 || h < 1 || x + w <= 0 || y + h <= 0 || x >= vw || y >= vh) { send("-"); return; }
  send([x, y, w, h, vw].map(tenth).join(" "));
}
function request() {
  if (requested) return;
  requested = true;
  requestAnimationFrame(measure);
}
function exempt() {
  var host = location.hostname.toLowerCase(), path = location.pathname;
  var onSite = host === site || host.slice(-site.length - 1) === "." + site;
  return onSite && (path === "/tv" || path.indexOf("/tv/") === 0);
}
if (!exempt()) {
  window.__zynChenar = function () { last = null; request(); };
  document.addEventListener("focusin", function () { last = null; request(); }, true);
  document.addEventListener("focusout", function () { setTimeout(request, 0); }, true);
  document.addEventListener("scroll", request, true);
  window.addEventListener("resize", request);
  setInterval(function () { if (focused()) request(); }, 300);
}
// Spatial navigation does not leave a shadow tree by itself: arrows hand
// the focus back to the tree's host.
window.addEventListener("keydown", function (ev) {
  if (ev.key !== "ArrowUp" && ev.key !== "ArrowDown" && ev.key !== "ArrowLeft" &&
      ev.key !== "ArrowRight") return;
  try {
    var host = document.activeElement, root = host && host.shadowRoot;
    if (!root || !root.activeElement) return;
    if (root.delegatesFocus) {
      root.activeElement.blur();
    } else {
      if (!host.hasAttribute("tabindex")) host.tabIndex = -1;
      host.focus();
    }
  } catch (e) {}
}, true);
})();)JS";
