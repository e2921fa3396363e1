// Reports each blocked popup to the Vantrel popup shield, which watches the window titles
// of the desktop: the marker stands at the start of the browser window's title for about
// a second and is then taken away, so the shield counts each popup once.
//
// Firefox puts it there with windows.update(id, {titlePreface}); Chromium's window title
// is the active tab's title, so there the opener tab's document title is prefixed while
// that tab is the active one. Marks of one window follow each other with a pause between
// them: a marker set again while still shown would not change the title and so would not
// be seen.
"use strict";
const api = globalThis.browser ?? globalThis.chrome;

const MARKER = "VantrelCatchAnotherPopup";
const MARK_MS = 1000;
const PAUSE_MS = 300;
const usesTitlePreface = typeof api.runtime.getBrowserInfo === "function";

const markChains = new Map();  // window id -> promise of the marks queued for it
const waitingTabs = new Map();  // tab id -> marks owed to a tab that was not active

api.runtime.onMessage.addListener((message, sender) => {
  if (message?.type !== "popup-blocked" || !sender.tab) return undefined;
  queueMark(sender.tab);
  return undefined;
});

api.tabs.onActivated.addListener(({ tabId }) => {
  const owed = waitingTabs.get(tabId);
  if (!owed) return;
  waitingTabs.delete(tabId);
  api.tabs.get(tabId).then((tab) => {
    for (let i = 0; i < owed; ++i) queueMark(tab);
  }).catch(() => {});
});

api.tabs.onRemoved.addListener((tabId) => waitingTabs.delete(tabId));

function queueMark(tab) {
  const previous = markChains.get(tab.windowId) ?? Promise.resolve();
  const next = previous.then(() => markOnce(tab)).catch(() => {});
  markChains.set(tab.windowId, next);
}

function sleep(milliseconds) {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

async function markOnce(tab) {
  if (usesTitlePreface) {
    await api.windows.update(tab.windowId, { titlePreface: MARKER });
    await sleep(MARK_MS);
    await api.windows.update(tab.windowId, { titlePreface: "" });
  } else {
    const current = await api.tabs.get(tab.id);
    if (!current.active) {
      waitingTabs.set(tab.id, (waitingTabs.get(tab.id) ?? 0) + 1);
      return;
    }
    await api.tabs.sendMessage(tab.id, { type: "mark-title", marker: MARKER, milliseconds: MARK_MS });
  }
  await sleep(PAUSE_MS);
}
