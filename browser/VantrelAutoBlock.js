// The popup blocker in the page's own world, where window.open lives.
//
// A popup is let through when the person just acted on the page (a click, a key press: the
// browser's transient user activation) and blocked otherwise: window.open calls, script
// clicks on links that open a new window, and script submits of forms that open one. Each
// blocked popup is announced to relay.js, which runs in the extension's world, by a
// "vantrel-popup-blocked" event on the window. relay.js answers "vantrel-allow-site" when
// the site is on the allow list; until then popups are blocked.
(() => {
  "use strict";
  if (window.__vantrelPopupBlocker) return;
  Object.defineProperty(window, "__vantrelPopupBlocker", { value: true });

  const ACTIVATION_MS = 1000;  // how long a browser without userActivation counts an act
  let siteAllowed = false;
  let lastTrustedInput = -Infinity;

  window.addEventListener("vantrel-allow-site", () => { siteAllowed = true; });

  // Only input the browser itself reports counts, never events a script dispatched.
  for (const type of ["click", "mousedown", "mouseup", "pointerup", "keydown", "keyup", "touchend"]) {
    window.addEventListener(type, (event) => {
      if (event.isTrusted) lastTrustedInput = performance.now();
    }, true);
  }

  function personActed() {
    const activation = navigator.userActivation;
    if (activation) return activation.isActive;
    return performance.now() - lastTrustedInput < ACTIVATION_MS;
  }

  function opensNewWindow(target) {
    const name = String(target || "").toLowerCase();
    return name !== "" && name !== "_self" && name !== "_parent" && name !== "_top";
  }

  function shouldBlock() {
    return !siteAllowed && !personActed();
  }

  function report(kind, url) {
    window.dispatchEvent(new CustomEvent("vantrel-popup-blocked", {
      detail: JSON.stringify({ kind, url: String(url || "") }),
    }));
  }

  const realOpen = window.open;
  const blockingOpen = function open(url, target, features) {
    if (shouldBlock()) {
      report("window.open", url);
      return null;
    }
    return realOpen.apply(this, arguments);
  };
  Object.defineProperty(blockingOpen, "toString", { value: () => realOpen.toString() });
  window.open = blockingOpen;

  // Links with a target that a script clicks (anchor.click() or a dispatched click).
  window.addEventListener("click", (event) => {
    if (event.isTrusted || !shouldBlock()) return;
    const link = event.target instanceof Element ? event.target.closest("a[href], area[href]") : null;
    if (!link || !opensNewWindow(link.target)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    report("link", link.href);
  }, true);

  // Forms that a script submits into a new window.
  const realSubmit = HTMLFormElement.prototype.submit;
  HTMLFormElement.prototype.submit = function submit() {
    if (opensNewWindow(this.target) && shouldBlock()) {
      report("form", this.action);
      return undefined;
    }
    return realSubmit.apply(this, arguments);
  };
})();
