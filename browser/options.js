// The options page: the allow list, kept as host names in storage.local "allowedSites".
"use strict";
const api = globalThis.browser ?? globalThis.chrome;

const list = document.getElementById("sites");
const empty = document.getElementById("empty");
const input = document.getElementById("site");
const message = document.getElementById("message");

const { hostOf } = globalThis.vantrelSites;

async function sites() {
  const { allowedSites } = await api.storage.local.get({ allowedSites: [] });
  return allowedSites;
}

async function save(allowedSites) {
  await api.storage.local.set({ allowedSites });
  show(allowedSites);
}

function show(allowedSites) {
  list.replaceChildren(...allowedSites.map((site) => {
    const item = document.createElement("li");
    const name = document.createElement("span");
    name.textContent = site;
    const remove = document.createElement("button");
    remove.textContent = "Remove";
    remove.addEventListener("click", async () => {
      await save((await sites()).filter((s) => s !== site));
    });
    item.append(name, remove);
    return item;
  }));
  empty.hidden = allowedSites.length > 0;
}

document.getElementById("add").addEventListener("submit", async (event) => {
  event.preventDefault();
  const host = hostOf(input.value);
  if (!host) {
    message.textContent = "Not a site name: " + input.value;
    return;
  }
  message.textContent = "";
  const current = await sites();
  if (!current.includes(host)) await save([...current, host].sort());
  input.value = "";
});

sites().then(show);
