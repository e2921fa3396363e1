// The extension's side of each page: tells the page-world blocker whether the site is on
// the allow list, passes each blocked popup on to the background, and marks the tab's
// title when the background asks for it (browsers whose window title follows the active
// tab's document title).
(() => {
  "use strict";
  // A second copy (a browser may inject into a page that is just loading when the
  // extension is installed) would report every popup twice.
  if (globalThis.__vantrelRelay) return;
  globalThis.__vantrelRelay = true;
  const api = globalThis.browser ?? globalThis.chrome;

  api.storage.local.get({ allowedSites: [] }).then(({ allowedSites }) => {
    if (globalThis.vantrelSites.siteIsAllowed(location.hostname, allowedSites)) {
      window.dispatchEvent(new CustomEvent("vantrel-allow-site"));
    }
  });

  window.addEventListener("vantrel-popup-blocked", (event) => {
    let detail = {};
    try { detail = JSON.parse(event.detail); } catch (e) { /* a page's own event */ }
    api.runtime.sendMessage({ type: "popup-blocked", kind: detail.kind, url: detail.url })
      .catch(() => {});
  });

  // Only the top frame's title is the tab's title.
  if (window !== window.top) return;
  // The answer comes when the title is restored, so the background's next mark of this
  // tab starts from the page's own title (sendResponse with true: every browser's form).
  api.runtime.onMessage.addListener((message, sender, sendResponse) => {
    if (message?.type !== "mark-title") return false;
    markTitle(message.marker, message.milliseconds).then(sendResponse);
    return true;
  });

  // Puts the marker in front of the title and takes it away again; a title the page
  // changed in between keeps the page's change.
  function markTitle(marker, milliseconds) {
    const original = document.title;
    const marked = marker + original;
    document.title = marked;
    return new Promise((resolve) => {
      setTimeout(() => {
        if (document.title === marked) {
          document.title = original;
        } else if (document.title.startsWith(marker)) {
          document.title = document.title.slice(marker.length);
        }
        resolve(true);
      }, milliseconds);
    });
  }
})();
